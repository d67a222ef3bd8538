#pragma once
// A program started by a test, with its standard output and error captured.

#include <chrono>
#include <memory>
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

    /// Sends `signal` to the child (POSIX only).
    void send_signal(int signal) const;

    /// Ends the child at once, as a crash or a kill from outside would.
    void kill() const;

    /// Reads both streams to their end and waits for the child to exit. The streams are read
    /// as text: a Windows program's CR LF line ends come back as LF.
    ChildResult wait();

private:
    // Reads whatever either stream has within `timeout_ms` (-1: no limit); false once both
    // have ended.
    bool read_some(int timeout_ms);

    struct Process;  // the platform's process and pipe handles
    std::unique_ptr<Process> process_;
    ChildResult result_;
};

/// Runs a program to its end.
ChildResult run_child(const std::vector<std::string>& argv);

}  // namespace quelvar::testing
