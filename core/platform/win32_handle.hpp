#pragma once
// A Windows handle that closes when it goes. Included by the Windows implementation files only.

#include <windows.h>

#include <utility>

namespace quelvar::platform {

/// One open handle of the system; INVALID_HANDLE_VALUE when none.
class Handle {
public:
    explicit Handle(HANDLE handle) noexcept : handle_(handle) {}
    ~Handle() {
        if (is_open()) ::CloseHandle(handle_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    bool is_open() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const noexcept { return handle_; }
    /// Closes now, so that a late write error is seen; false on failure.
    bool close() noexcept {
        return ::CloseHandle(std::exchange(handle_, INVALID_HANDLE_VALUE)) != 0;
    }

private:
    HANDLE handle_;
};

}  // namespace quelvar::platform
