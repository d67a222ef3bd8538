#pragma once
// A file that another program holds open and shares with nobody, as an editor or a backup
// tool may on Windows. Windows only: POSIX has no sharing modes.

#include <filesystem>

namespace quelvar::testing {

class HeldFile {
public:
    /// Opens `path` for reading with no sharing; throws std::system_error when it cannot.
    explicit HeldFile(const std::filesystem::path& path);
    ~HeldFile();
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;

private:
    void* handle_;
};

}  // namespace quelvar::testing
