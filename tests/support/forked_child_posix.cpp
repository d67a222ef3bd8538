/*
 * Runs a callback in a forked child and carries its text back through a pipe, while the exit
 * status tells whether that text is complete. The child prepares itself, calls the body, writes
 * the result and leaves; the parent reads to the end, then reaps it. run_unprivileged builds on
 * this by giving up root in the preparation step.
 */
#include "tests/support/forked_child.hpp"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace fs = std::filesystem;

namespace quelvar::testing {

void open_for_everyone(const fs::path& path) {
    std::error_code ec;
    for (fs::path p = path; !p.empty(); p = p.parent_path()) {
        // The error code is never read: a folder whose mode this user may not change is passed
        // over and the climb goes on.
        fs::permissions(p, fs::perms::others_exec | fs::perms::others_read, fs::perm_options::add,
                        ec);
        // "/" is its own parent, so without this test an absolute path would loop forever; a
        // relative "a/b" goes to "a" and then ends on the empty path.
        if (p == p.parent_path()) break;
    }
}

std::string run_in_child(const std::function<bool()>& prepare,
                         const std::function<std::string()>& body) {
    int fds[2];
    if (::pipe(fds) != 0) throw std::system_error(errno, std::generic_category(), "pipe");
    const pid_t child = ::fork();
    if (child < 0) throw std::system_error(errno, std::generic_category(), "fork");
    if (child == 0) {
        ::close(fds[0]);
        // _exit leaves without running the exit handlers and stream flushes inherited from the
        // parent, which would otherwise happen twice. Codes 3 and 4 tell a failed preparation from
        // a failed write.
        if (!prepare()) ::_exit(3);
        std::string out;
        try {
            out = body();
        } catch (const std::exception& e) {
            out = std::string("<exception: ") + e.what() + ">";
        }
        const char* data = out.data();
        std::size_t left = out.size();
        // write may take only part of the text, so the loop goes on from where it stopped.
        while (left > 0) {
            const ssize_t n = ::write(fds[1], data, left);
            if (n <= 0) ::_exit(4);
            data += n;
            left -= static_cast<std::size_t>(n);
        }
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string out;
    char buffer[4096];
    ssize_t n = 0;
    // Reading ends when the child's write end closes, and has to come before waitpid: a child with
    // more text than the pipe holds would block in write and never exit.
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // The number shown is the raw wait status, not the exit code: on Linux, exit code 3 reads as
    // 768.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        return "<child failed: status " + std::to_string(status) + ">";
    }
    return out;
}

std::string run_unprivileged(const std::function<std::string()>& body) {
    if (::geteuid() != 0) return body();
    return run_in_child(
        [] {
            constexpr uid_t NOBODY = 65534;
            // The user goes last: once setuid has given up root, the process may no longer change
            // its groups.
            return ::setgroups(0, nullptr) == 0 && ::setgid(NOBODY) == 0 && ::setuid(NOBODY) == 0;
        },
        body);
}

}  // namespace quelvar::testing
