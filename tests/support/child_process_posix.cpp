/*
 * Starts a child with posix_spawn, its output and error each on a pipe, and gathers what it writes
 * in result_. The constructor leaves the read ends in process_; wait_for_output() and wait() both
 * pull data through read_some(), which sets a descriptor to -1 when its stream ends. wait() then
 * reaps the child and resets pid; until that happens the destructor kills and reaps it.
 */
#include "tests/support/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

extern char** environ;

namespace quelvar::testing {

struct ChildProcess::Process {
    pid_t pid = -1;
    int out_fd = -1;
    int err_fd = -1;
};

namespace {

// The posix_spawn functions return their error number instead of setting errno, so rc itself goes
// into the exception.
void check(int rc, const char* what) {
    if (rc != 0) throw std::system_error(rc, std::generic_category(), what);
}

// A pipe whose ends the child does not keep (pipe2 is not everywhere; no other thread of a
// test starts a child meanwhile).
void open_pipe(int ends[2]) {
    if (::pipe(ends) != 0 || ::fcntl(ends[0], F_SETFD, FD_CLOEXEC) != 0 ||
        ::fcntl(ends[1], F_SETFD, FD_CLOEXEC) != 0) {
        throw std::system_error(errno, std::generic_category(), "pipe");
    }
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
    : process_(std::make_unique<Process>()) {
    int out_pipe[2];
    int err_pipe[2];
    open_pipe(out_pipe);
    open_pipe(err_pipe);
    posix_spawn_file_actions_t actions;
    check(posix_spawn_file_actions_init(&actions), "posix_spawn_file_actions_init");
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    // The copies made by dup2 lose close-on-exec and survive into the program; the original pipe
    // ends do not.
    posix_spawn_file_actions_adddup2(&actions, out_pipe[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err_pipe[1], STDERR_FILENO);
    std::vector<char*> args;
    args.reserve(argv.size() + 1);
    for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    const int rc = posix_spawn(&process_->pid, args[0], &actions, nullptr, args.data(), environ);
    // The write ends closed next must not stay open here: a pipe reports its end once no writer is
    // left, so wait() would poll forever.
    posix_spawn_file_actions_destroy(&actions);
    ::close(out_pipe[1]);
    ::close(err_pipe[1]);
    process_->out_fd = out_pipe[0];
    process_->err_fd = err_pipe[0];
    // Checked last, so that a failed start has already released the write ends and the actions.
    check(rc, "posix_spawn");
}

ChildProcess::~ChildProcess() {
    if (process_->pid > 0) {
        ::kill(process_->pid, SIGKILL);
        ::waitpid(process_->pid, nullptr, 0);
    }
    if (process_->out_fd >= 0) ::close(process_->out_fd);
    if (process_->err_fd >= 0) ::close(process_->err_fd);
}

bool ChildProcess::read_some(int timeout_ms) {
    int& out_fd = process_->out_fd;
    int& err_fd = process_->err_fd;
    pollfd fds[2] = {{out_fd, POLLIN, 0}, {err_fd, POLLIN, 0}};
    std::string* sinks[2] = {&result_.out, &result_.err};
    int* owners[2] = {&out_fd, &err_fd};
    if (out_fd < 0 && err_fd < 0) return false;
    // An interrupted poll leaves revents at 0: nothing is read, and the caller gets true and tries
    // again.
    if (::poll(fds, 2, timeout_ms) < 0 && errno != EINTR) return false;
    for (int i = 0; i < 2; ++i) {
        // poll ignores a negative descriptor. A hangup sets revents too, and the read that returns
        // 0 then closes the stream.
        if (fds[i].fd < 0 || fds[i].revents == 0) continue;
        char buffer[4096];
        const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
        if (n > 0) {
            sinks[i]->append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EINTR) {
            ::close(*owners[i]);
            *owners[i] = -1;
        }
    }
    return true;
}

bool ChildProcess::wait_for_output(std::string_view needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (result_.out.find(needle) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || process_->out_fd < 0 ||
            !read_some(static_cast<int>(left.count()))) {
            return result_.out.find(needle) != std::string::npos;
        }
    }
    return true;
}

void ChildProcess::send_signal(int signal) const {
    ::kill(process_->pid, signal);
}

void ChildProcess::kill() const {
    send_signal(SIGKILL);
}

ChildResult ChildProcess::wait() {
    // Draining comes first: a child blocked on a full pipe would not exit.
    while (read_some(-1)) {
    }
    int status = 0;
    ::waitpid(process_->pid, &status, 0);
    // A reaped pid may be given to another process, so the destructor must not signal it.
    process_->pid = -1;
    if (WIFEXITED(status)) result_.exit_code = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) result_.term_signal = WTERMSIG(status);
    return result_;
}

}  // namespace quelvar::testing
