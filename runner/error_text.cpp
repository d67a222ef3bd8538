/*
 * Words a caught exception for the user according to its dynamic type. error_text writes the
 * sentence for a failed copy check itself and hands a FileError or a JobFileError to a function of
 * its own; other exceptions keep their what(). For a FileError, wording_of picks the phrase, which
 * of the two paths to show and whether the system's reason is added, and file_error_text joins
 * these. Nothing is remembered between calls.
 */
#include "runner/error_text.hpp"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/copy/verified_copy.hpp"
#include "core/paths.hpp"
#include "core/platform/file_error.hpp"
#include "core/record/job_file.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Which path of a failure its reason concerns. A copy names its source first and its target
// second: opening and reading fail on the source, creating and writing on the target. A
// failure that was given one path only shows that one.
enum class Shown { first, second, both };

// words is a view and owns nothing, so a new row needs text that outlives wording_of, such as a
// string literal; a std::string built inside a case would be gone before file_error_text copies
// it.
struct Wording {
    std::string_view words;  // how the window says the operation
    Shown shown;
    bool with_reason;  // false where the code is this program's own pick, not the system's
};

Wording wording_of(FileOperation operation) {
    switch (operation) {
        case FileOperation::open_file:
            return {"无法打开文件", Shown::first, true};
        case FileOperation::read_file:
            return {"无法读取文件", Shown::first, true};
        case FileOperation::read_file_status:
            return {"无法读取文件信息", Shown::first, true};
        case FileOperation::not_regular_file:
            return {"不是普通文件，无法拷贝", Shown::first, false};
        case FileOperation::read_not_regular_file:
            return {"不是普通文件，无法读取内容", Shown::first, false};
        case FileOperation::create_file:
            return {"无法创建文件", Shown::second, true};
        case FileOperation::write_file:
            return {"无法写入文件", Shown::second, true};
        case FileOperation::set_permissions:
            return {"无法设置权限", Shown::second, true};
        case FileOperation::set_file_times:
            return {"无法设置文件时间", Shown::second, true};
        case FileOperation::copy_file:
            return {"无法拷贝文件", Shown::both, true};
        case FileOperation::copy_onto_itself:
            return {"不能把文件拷贝到它自身", Shown::both, false};
        // A file written whole goes through a temporary file beside it, whose name means
        // nothing to the user: the file meant is named instead.
        case FileOperation::create_temporary_file:
        // Same phrase as write_file but with the first path shown, so a change to either wording
        // has to be made in both places.
        case FileOperation::set_temporary_permissions:
            return {"无法写入文件", Shown::first, true};
        case FileOperation::open_folder:
            return {"无法打开目录", Shown::first, true};
        case FileOperation::read_folder:
            return {"无法读取目录", Shown::first, true};
        case FileOperation::create_folder:
            return {"无法创建目录", Shown::first, true};
        case FileOperation::test_name:
            return {"无法读取路径信息", Shown::first, true};
        case FileOperation::move:
            return {"无法移动", Shown::both, true};
        case FileOperation::rename:
            return {"无法重命名", Shown::both, true};
        case FileOperation::remove:
            return {"无法删除", Shown::first, true};
        case FileOperation::read_link:
            return {"无法读取链接", Shown::first, true};
        case FileOperation::read_free_space:
            return {"无法查询可用空间", Shown::first, true};
        case FileOperation::read_current_folder:
            return {"无法读取当前目录", Shown::first, true};
        case FileOperation::make_absolute:
            return {"无法确定绝对路径", Shown::first, true};
        // The Core's own refusals: these say what is wrong, the code adds nothing.
        case FileOperation::run_id_taken:
            return {"运行编号已被另一次运行占用", Shown::first, false};
        case FileOperation::outside_staging:
            return {"目标路径不在暂存目录内", Shown::both, false};
        case FileOperation::staging_not_of_output:
            return {"暂存目录不属于输出目录", Shown::both, false};
        case FileOperation::name_outside_staging:
            return {"文件名会把副本放到暂存目录之外", Shown::both, false};
    }
    // Reached by an operation that has no case above. It is shown under its operation_name with
    // both paths and the reason, so that a new operation still gives a full message until it has
    // wording of its own.
    return {operation_name(operation), Shown::both, true};
}

// Windows' own messages end in ".\r\n", which has no place inside the parentheses.
std::string trimmed(std::string reason) {
    // Drops characters until another one is met, so "Access denied.\r\n" becomes "Access denied".
    // A reason made up of these characters alone ends up empty, and file_error_text then leaves
    // the parentheses out.
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == '\r' ||
                               reason.back() == ' ' || reason.back() == '.')) {
        reason.pop_back();
    }
    return reason;
}

std::string file_error_text(const FileError& error) {
    const Wording wording = wording_of(error.operation());
    const std::string first = path_text(error.path1());
    const std::string second = path_text(error.path2());
    // Starts from whichever path is there. wording.shown decides only when both are: Shown::second
    // with an empty second path still names the first.
    std::string where = first.empty() ? second : first;
    if (!first.empty() && !second.empty()) {
        if (wording.shown == Shown::second) where = second;
        if (wording.shown == Shown::both) where = first + " → " + second;
    }

    std::string text(wording.words);
    // With neither path known the colon goes too, leaving the phrase and perhaps its reason.
    if (!where.empty()) text += "：" + where;
    const std::string reason = trimmed(error.code().message());
    if (wording.with_reason && !reason.empty()) text += "（" + reason + "）";
    return text;
}

// "a、b 或 c"
std::string choices_text(const std::vector<std::string>& choices) {
    std::string text;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        // The separator goes before each choice except the first. Of three choices, i = 1 gets the
        // comma and i = 2, the last, gets the word for "or"; one choice stands alone, and an empty
        // list gives an empty text.
        if (i > 0) text += i + 1 == choices.size() ? " 或 " : "、";
        text += choices[i];
    }
    return text;
}

std::string job_file_error_text(const JobFileError& error) {
    const JobFileFault& fault = error.fault();
    // Put together for each kind of fault, though not_json and not_an_object leave it out because
    // they concern the whole file and not one key.
    const std::string key = "“" + to_valid_utf8(fault.key) + "”";
    std::string what;
    // The switch has no default, so a new kind of fault needs a case here; without one, what stays
    // empty and the message ends in empty parentheses.
    switch (fault.kind) {
        case JobFileFault::Kind::not_json:
            what = "不是有效的 JSON，第 " + std::to_string(fault.line) + " 行有误";
            break;
        case JobFileFault::Kind::not_an_object:
            what = "内容应为一个 JSON 对象";
            break;
        case JobFileFault::Kind::not_a_text:
            what = key + "的值应为文本";
            break;
        case JobFileFault::Kind::not_a_switch:
            what = key + "的值应为 true 或 false";
            break;
        case JobFileFault::Kind::not_a_choice:
            what = key + "的值“" + to_valid_utf8(fault.value) + "”无效，应为 " +
                   choices_text(fault.choices);
            break;
        case JobFileFault::Kind::bad_version:
            what = key + "的值应为从 1 起的整数";
            break;
        case JobFileFault::Kind::newer_version:
            what = "由较新版本的程序保存（version " + fault.value + "），本程序只能读取 version " +
                   std::to_string(JOB_FILE_VERSION) + " 及以前的任务文件";
            break;
    }
    const std::string path = to_valid_utf8(path_text(error.path()));
    return "任务文件无法使用" + (path.empty() ? std::string() : "：" + path) + "（" + what + "）";
}

}  // namespace

std::string error_text(const std::exception& error) {
    // A dynamic_cast of a pointer gives null when the type does not fit, where a cast to a
    // reference would throw, so the types can be tried one after another.
    if (const auto* mismatch = dynamic_cast<const CopyMismatchError*>(&error)) {
        return "拷贝校验失败：" + to_valid_utf8(path_text(mismatch->source())) +
               " 的拷贝从磁盘读回后与源文件不符，重新拷贝后仍不符（目标 " +
               to_valid_utf8(path_text(mismatch->destination())) + "）；输出目录未做任何改动";
    }
    const auto* failure = dynamic_cast<const FileError*>(&error);
    const auto* job_file = dynamic_cast<const JobFileError*>(&error);
    if (failure == nullptr && job_file == nullptr) return error.what();
    try {
        // The test above has ruled out that both pointers are null, so job_file can be
        // dereferenced whenever failure is null.
        return failure != nullptr ? file_error_text(*failure) : job_file_error_text(*job_file);
    } catch (...) {
        // Out of memory while wording it: the English text still says what failed.
        return error.what();
    }
}

}  // namespace quelvar
