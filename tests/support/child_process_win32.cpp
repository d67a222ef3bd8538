/*
 * Starts a child with CreateProcessW, its output and error each on a pipe, and gathers what it
 * writes in result_. The arguments are converted from UTF-8 and quoted into a single command line.
 * wait_for_output() and wait() pull data through read_some(), which polls both pipes and sets a
 * handle to null when its stream ends. wait() turns line ends into LF after the last read and
 * closes the process handle; until then the destructor terminates the child.
 */
#include "tests/support/child_process.hpp"

#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

namespace quelvar::testing {

struct ChildProcess::Process {
    HANDLE process = nullptr;
    HANDLE out = nullptr;
    HANDLE err = nullptr;
};

namespace {

// Reads the thread's last error, so no other system call may come between the failure and this
// one.
[[noreturn]] void fail(const char* what) {
    throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), what);
}

std::wstring wide(const std::string& text) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    // Otherwise the first call measures and the second converts.
    if (text.empty()) return {};
    const int size =
        ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size);
    return out;
}

// One argument as the C runtime's command-line parser reads it back: quoted when it holds a
// space, a tab or a quote, with the backslashes before a quote doubled.
void append_argument(std::wstring& line, const std::wstring& arg) {
    if (!line.empty()) line.push_back(L' ');
    // An empty argument needs its quotes, or it would vanish from the line.
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line.push_back(L'"');
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special just before a quote: a\"b is written as a\\\"b, 1 * 2 + 1 = 3 of
        // them, while the one in C:\my dir stays single.
        line.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        line.push_back(c);
    }
    line.append(backslashes * 2, L'\\');
    line.push_back(L'"');
}

void close_handle(HANDLE& handle) {
    if (handle != nullptr) ::CloseHandle(handle);
    handle = nullptr;
}

}  // namespace

ChildProcess::ChildProcess(const std::vector<std::string>& argv)
    : process_(std::make_unique<Process>()) {
    SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    HANDLE out_write = nullptr;
    HANDLE err_write = nullptr;
    if (!::CreatePipe(&process_->out, &out_write, &inherited, 0) ||
        !::CreatePipe(&process_->err, &err_write, &inherited, 0)) {
        fail("CreatePipe");
    }
    // Only the child's ends go to the child.
    ::SetHandleInformation(process_->out, HANDLE_FLAG_INHERIT, 0);
    ::SetHandleInformation(process_->err, HANDLE_FLAG_INHERIT, 0);
    HANDLE nothing = ::CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inherited, OPEN_EXISTING, 0, nullptr);

    std::wstring line;
    for (const std::string& arg : argv) append_argument(line, wide(arg));
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = nothing;
    startup.hStdOutput = out_write;
    startup.hStdError = err_write;
    PROCESS_INFORMATION info{};
    const std::wstring program = wide(argv.at(0));
    // CreateProcessW may write to the command line, hence the mutable buffer. Inheritance is on so
    // that the three standard handles reach the child.
    const BOOL started = ::CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE,
                                          CREATE_NO_WINDOW, nullptr, nullptr, &startup, &info);
    // Saved because the CloseHandle calls may overwrite it. The write ends have to be closed here,
    // or the pipes would not report their end when the child exits.
    const DWORD error = ::GetLastError();
    ::CloseHandle(out_write);
    ::CloseHandle(err_write);
    if (nothing != INVALID_HANDLE_VALUE) ::CloseHandle(nothing);
    if (!started) {
        ::SetLastError(error);
        fail("CreateProcessW");
    }
    ::CloseHandle(info.hThread);
    process_->process = info.hProcess;
}

ChildProcess::~ChildProcess() {
    // The handle is null after wait(). Termination is asynchronous, so the wait makes sure the
    // child is gone.
    if (process_->process != nullptr) {
        ::TerminateProcess(process_->process, 1);
        ::WaitForSingleObject(process_->process, INFINITE);
    }
    close_handle(process_->process);
    close_handle(process_->out);
    close_handle(process_->err);
}

// Pipes have no readiness wait that covers both streams: look at each in turn and sleep a
// little while neither has anything.
bool ChildProcess::read_some(int timeout_ms) {
    // For -1 this deadline is already past, but it is consulted only when timeout_ms is 0 or more.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    HANDLE* pipes[2] = {&process_->out, &process_->err};
    std::string* sinks[2] = {&result_.out, &result_.err};
    for (;;) {
        // Set by data and by a stream's end alike, since both are progress for the caller.
        bool got = false;
        for (int i = 0; i < 2; ++i) {
            if (*pipes[i] == nullptr) continue;
            DWORD available = 0;
            if (!::PeekNamedPipe(*pipes[i], nullptr, 0, nullptr, &available, nullptr)) {
                close_handle(*pipes[i]);  // the child's end is closed: this stream has ended
                got = true;
                continue;
            }
            if (available == 0) continue;
            char buffer[4096];
            DWORD n = 0;
            // Asking for no more than is available keeps ReadFile from blocking while the other
            // pipe fills.
            if (!::ReadFile(*pipes[i], buffer, std::min<DWORD>(available, sizeof buffer), &n,
                            nullptr) ||
                n == 0) {
                close_handle(*pipes[i]);
            } else {
                sinks[i]->append(buffer, n);
            }
            got = true;
        }
        // The round that closes the last stream still returns true; the next call returns false.
        if (process_->out == nullptr && process_->err == nullptr) return got;
        if (got) return true;
        // A timeout also returns true, which means the streams are still open; wait_for_output()
        // checks its own deadline.
        if (timeout_ms >= 0 && std::chrono::steady_clock::now() >= deadline) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

bool ChildProcess::wait_for_output(std::string_view needle, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The whole text is searched each time, so a needle split between two reads is found. It still
    // has its CR LF line ends here.
    while (result_.out.find(needle) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0 || process_->out == nullptr ||
            !read_some(static_cast<int>(left.count()))) {
            return result_.out.find(needle) != std::string::npos;
        }
    }
    return true;
}

void ChildProcess::send_signal(int) const {
    throw std::logic_error("Windows programs take no signals");
}

void ChildProcess::kill() const {
    ::TerminateProcess(process_->process, 1);
}

namespace {

// Windows programs write text with CR LF; the tests read it as text, with LF alone.
void drop_carriage_returns(std::string& text) {
    std::string lf;
    lf.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A carriage return goes only when a line feed follows: "a\r\r\nb" becomes "a\r\nb", and a
        // lone one stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        lf.push_back(text[i]);
    }
    text = std::move(lf);
}

}  // namespace

ChildResult ChildProcess::wait() {
    while (read_some(-1)) {
    }
    // Done once both streams have ended, because a read may split a CR LF pair.
    drop_carriage_returns(result_.out);
    drop_carriage_returns(result_.err);
    ::WaitForSingleObject(process_->process, INFINITE);
    DWORD code = 0;
    ::GetExitCodeProcess(process_->process, &code);
    // Codes above the int range turn negative: 0xC0000005 becomes -1073741819. After kill() the
    // code is 1 and term_signal stays 0.
    result_.exit_code = static_cast<int>(code);
    close_handle(process_->process);
    return result_;
}

}  // namespace quelvar::testing
