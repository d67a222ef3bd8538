#include "integration/error_text.hpp"

#include <array>
#include <filesystem>
#include <optional>
#include <string_view>
#include <system_error>

#include "core/paths.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Which path of a failure its reason concerns. A copy names its source first and its target
// second: opening and reading fail on the source, creating and writing on the target. A
// failure that was given one path only shows that one.
enum class Shown { first, second, both };

struct Operation {
    std::string_view what;   // the what_arg the failure was made with
    std::string_view words;  // how the window says it
    Shown shown;
    bool with_reason;  // false where the code is this program's own pick, not the system's
};

// Every what_arg of the Core and its platform files, and those of the std::filesystem calls
// the Core makes; libstdc++'s names stay as it spells them, on Windows too.
constexpr std::array OPERATIONS = {
    // The Core's platform calls.
    Operation{"not a regular file", "不是普通文件，无法拷贝", Shown::first, false},
    Operation{"cannot open file", "无法打开文件", Shown::first, true},
    Operation{"cannot read file", "无法读取文件", Shown::first, true},
    Operation{"cannot read file status", "无法读取文件信息", Shown::first, true},
    Operation{"cannot create file", "无法创建文件", Shown::second, true},
    Operation{"cannot write file", "无法写入文件", Shown::second, true},
    Operation{"cannot set permissions", "无法设置权限", Shown::second, true},
    Operation{"cannot set file times", "无法设置文件时间", Shown::second, true},
    Operation{"cannot copy file", "无法拷贝文件", Shown::both, true},
    Operation{"cannot copy a file onto itself", "不能把文件拷贝到它自身", Shown::both, false},
    Operation{"cannot open folder", "无法打开目录", Shown::first, true},
    Operation{"cannot read folder", "无法读取目录", Shown::first, true},
    Operation{"cannot create folder", "无法创建目录", Shown::first, true},
    Operation{"cannot test name", "无法读取路径信息", Shown::first, true},
    Operation{"cannot move", "无法移动", Shown::both, true},
    Operation{"cannot read free space", "无法查询可用空间", Shown::first, true},
    // A file written whole goes through a temporary file beside it, whose name means nothing
    // to the user: the file meant is named instead.
    Operation{"cannot create a temporary file", "无法写入文件", Shown::first, true},
    Operation{"cannot set the permissions of a temporary file", "无法写入文件", Shown::first, true},
    // The Core's own refusals: these say what is wrong, the code adds nothing.
    Operation{"the run id is taken by another run", "运行编号已被另一次运行占用", Shown::first,
              false},
    Operation{"destination lies outside the staging folder", "目标路径不在暂存目录内", Shown::both,
              false},
    Operation{"staging folder is not a staging folder of the output folder",
              "暂存目录不属于输出目录", Shown::both, false},
    Operation{"name would place a copy outside the staging folder",
              "文件名会把副本放到暂存目录之外", Shown::both, false},
    // std::filesystem.
    Operation{"cannot create directories", "无法创建目录", Shown::first, true},
    Operation{"cannot create directory", "无法创建目录", Shown::first, true},
    Operation{"cannot remove", "无法删除", Shown::first, true},
    Operation{"cannot remove all", "无法删除", Shown::first, true},
    Operation{"cannot rename", "无法重命名", Shown::both, true},
    Operation{"cannot copy", "无法拷贝", Shown::both, true},
    Operation{"status", "无法读取路径信息", Shown::first, true},
    Operation{"symlink_status", "无法读取路径信息", Shown::first, true},
    Operation{"read_symlink", "无法读取链接", Shown::first, true},
    Operation{"directory iterator cannot open directory", "无法打开目录", Shown::first, true},
    Operation{"directory iterator cannot advance", "无法读取目录", Shown::first, true},
    Operation{"recursive directory iterator cannot open directory", "无法打开目录", Shown::first,
              true},
    Operation{"cannot increment recursive directory iterator", "无法读取目录", Shown::first, true},
    Operation{"cannot get free space", "无法查询可用空间", Shown::first, true},
    Operation{"cannot get file size", "无法读取文件大小", Shown::first, true},
    Operation{"cannot get file time", "无法读取文件时间", Shown::first, true},
    Operation{"cannot set file time", "无法设置文件时间", Shown::first, true},
    Operation{"cannot get current path", "无法读取当前目录", Shown::first, true},
    Operation{"cannot make absolute path", "无法确定绝对路径", Shown::first, true},
    Operation{"cannot make canonical path", "无法确定规范路径", Shown::first, true},
};

constexpr std::string_view PREFIX = "filesystem error: ";

// The what_arg `error` was made with. libstdc++ keeps no copy of it: what() is
// "filesystem error: " + what_arg + ": " + code().message(), followed by " [path1]" and
// " [path2]" for the paths it was given. Nothing when what() has any other shape.
std::optional<std::string_view> what_arg_of(std::string_view what, const std::string& reason) {
    if (!what.starts_with(PREFIX)) return std::nullopt;
    what.remove_prefix(PREFIX.size());
    const std::string before_reason = ": " + reason;
    for (std::size_t at = what.find(before_reason); at != std::string_view::npos;
         at = what.find(before_reason, at + 1)) {
        const std::string_view tail = what.substr(at + before_reason.size());
        if (tail.empty() || (tail.starts_with(" [") && tail.ends_with(']'))) {
            if (at == 0) return std::nullopt;
            return what.substr(0, at);
        }
    }
    return std::nullopt;
}

// Windows' own messages end in ".\r\n", which has no place inside the parentheses.
std::string trimmed(std::string reason) {
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

std::string filesystem_text(const fs::filesystem_error& error) {
    const std::string message = error.code().message();
    const std::optional<std::string_view> what_arg = what_arg_of(error.what(), message);
    if (!what_arg) return error.what();

    Operation operation{*what_arg, *what_arg, Shown::both, true};
    for (const Operation& known : OPERATIONS) {
        if (known.what == *what_arg) operation = known;
    }
    const std::string first = path_text(error.path1());
    const std::string second = path_text(error.path2());
    std::string where = first.empty() ? second : first;
    if (!first.empty() && !second.empty()) {
        if (operation.shown == Shown::second) where = second;
        if (operation.shown == Shown::both) where = first + " → " + second;
    }

    std::string text(operation.words);
    if (!where.empty()) text += "：" + where;
    const std::string reason = trimmed(message);
    if (operation.with_reason && !reason.empty()) text += "（" + reason + "）";
    return text;
}

}  // namespace

std::string error_text(const std::exception& error) {
    const auto* failure = dynamic_cast<const fs::filesystem_error*>(&error);
    if (failure == nullptr) return error.what();
    try {
        return filesystem_text(*failure);
    } catch (...) {
        // Out of memory while wording it: the library's own text still says what failed.
        return error.what();
    }
}

}  // namespace quelvar
