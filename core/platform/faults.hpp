#pragma once
// Making one chosen operating-system call of the Core fail, so that tests can reach the
// failures a real system produces only by chance: a full disk after the commit, a move that
// fails half-way, an in-kernel copy that the file system refuses. Or ending the process just
// before one chosen call, as a kill or a power cut would. Unused, it costs each call of the
// seam one relaxed atomic load.

#include <atomic>

namespace quelvar::platform {

/// The calls of the seam that can be made to fail.
enum class Call {
    create_exclusive,   ///< creating a file that must be new
    write,              ///< writing to an open file
    move_unless_taken,  ///< moving an entry without replacing one
    clone,              ///< sharing a copy's blocks with its source
    copy_range,         ///< copying bytes between files in the kernel
    send_file,          ///< sending a file's bytes to another in the kernel
    open_folder,        ///< opening a folder
    make_folder,        ///< creating a folder
    sync,               ///< waiting until a file's content is on disk
    sync_folder,        ///< making the latest renames in a folder durable (cannot fail)
    /// reading a copy back from the disk: a chosen call reads one byte other than the disk
    /// was given, as a failing disk, cable or write cache returns it
    read_back,
};

/// Makes the `n`-th call of `call` from now on (1: the next one) fail with the error number
/// `error`, once; replaces an earlier choice for `call`.
void fail_nth(Call call, int n, int error) noexcept;

/// Makes the `n`-th call of `call` from now on and every call after it fail with the error
/// number `error`; replaces an earlier choice for `call`.
void fail_from_nth(Call call, int n, int error) noexcept;

/// True when the failure chosen for `call` has happened.
bool fault_happened(Call call) noexcept;

/// Ends the process at once just before the `n`-th call of the seam from now on, whatever
/// the call and on whichever thread: nothing is cleaned up, as after a kill (exit status
/// 137). With `n` at most 0, the calls are only counted. Replaces an earlier choice.
void end_process_at_call(int n) noexcept;

/// The calls of the seam made since the last `end_process_at_call`.
int calls_counted() noexcept;

/// Lets every call go through again.
void clear_faults() noexcept;

/// Clears every chosen failure when it goes, so that none outlives a test.
class FaultScope {
public:
    FaultScope() noexcept = default;
    FaultScope(const FaultScope&) = delete;
    FaultScope& operator=(const FaultScope&) = delete;
    /// Lets every call go through again; never throws.
    ~FaultScope() { clear_faults(); }
};

namespace detail {
inline std::atomic<bool> faults_chosen{false};
int take_fault(Call call) noexcept;
}  // namespace detail

/// The error number with which this call of `call` must fail, or 0 to make it; the seam's
/// implementations ask it before the system call.
inline int injected_error(Call call) noexcept {
    if (!detail::faults_chosen.load(std::memory_order_relaxed)) return 0;
    return detail::take_fault(call);
}

}  // namespace quelvar::platform
