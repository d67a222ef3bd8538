#pragma once
// A program started by a test, with its standard output and error captured.

#include <sys/types.h>

#include <chrono>
#include <string>
#include <string_view>
#include <vector>

namespace quelvar::testing {

/// How a child process ended and what it wrote.
struct ChildResult {
    int exit_code = -1;   ///< the exit status, or -1 when a signal ended it
    int term_signal = 0;  ///< the signal that ended it, or 0
    std::string out;
    std::string err;
};

/// A running program whose standard input is empty and whose standard output and error are
/// read by the test.
class ChildProcess {
public:
    /// Starts `argv[0]` with the arguments that follow; throws when it cannot be started.
    explicit ChildProcess(const std::vector<std::string>& argv);
    ~ChildProcess();
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    /// Reads until standard output holds `needle`; false when the output ends or `timeout`
    /// passes first.
    bool wait_for_output(std::string_view needle, std::chrono::milliseconds timeout);

    /// Sends `signal` to the child.
    void send_signal(int signal) const;

    /// Reads both streams to their end and waits for the child to exit.
    ChildResult wait();

private:
    bool read_some(int timeout_ms);

    pid_t pid_ = -1;
    int out_fd_ = -1;
    int err_fd_ = -1;
    ChildResult result_;
};

/// Runs a program to its end.
ChildResult run_child(const std::vector<std::string>& argv);

}  // namespace quelvar::testing
