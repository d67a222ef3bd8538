/*
 * Checks the one sentence that error_text produces for each kind of exception a run can end with.
 * A single table pairs a ready-made exception with its exact expected text, and a loop hands each
 * one over as a plain std::exception reference, so error_text has to find the concrete type at run
 * time. The two helpers build FileError values with one or two paths; the other rows use job file
 * errors, value errors and standard library exceptions.
 */
#include "runner/error_text.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>

#include "core/options.hpp"
#include "core/paths.hpp"
#include "core/platform/file_error.hpp"
#include "core/record/job_file.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// make_error_code puts the code in the generic category, whose message supplies the English reason
// shown in brackets, such as "Not a directory".
FileError failure(FileOperation operation, std::string_view path, std::errc code) {
    return FileError(operation, to_path(path), std::make_error_code(code));
}

// The source goes first, the target second. Which of them is shown depends on the operation:
// write_file names the target, open_file the source, rename both with an arrow between.
FileError failure(FileOperation operation, std::string_view from, std::string_view to,
                  std::errc code) {
    return FileError(operation, to_path(from), to_path(to), std::make_error_code(code));
}

TEST(ErrorTextTest, PlatformFailuresReadAsOperationPathAndReason) {
    struct Case {
        const char* label;
        // Held by pointer because storing a std::exception by value would slice off the derived
        // type that error_text must recognise.
        std::shared_ptr<const std::exception> error;
        std::string text;
    };
    // Taking the argument by value makes decltype(error) the plain concrete type, so make_shared
    // builds exactly that type before the pointer is converted to the base.
    const auto make = [](auto error) {
        return std::shared_ptr<const std::exception>(
            std::make_shared<decltype(error)>(std::move(error)));
    };
    // The bracketed reason is left out for not_regular_file and run_id_taken, although both carry
    // a code, and an empty path also drops the colon. The last row looks like a filesystem error
    // only in its wording and must come back unchanged.
    const Case cases[] = {
        {"one path",
         make(failure(FileOperation::create_folder, "/x/y", std::errc::not_a_directory)),
         "无法创建目录：/x/y（Not a directory）"},
        {"copy failing at its target",
         make(failure(FileOperation::write_file, "/src/a.jpg", "/out/a.jpg",
                      std::errc::no_space_on_device)),
         "无法写入文件：/out/a.jpg（No space left on device）"},
        {"copy failing at its source",
         make(failure(FileOperation::open_file, "/src/a.jpg", "/out/a.jpg",
                      std::errc::permission_denied)),
         "无法打开文件：/src/a.jpg（Permission denied）"},
        {"both paths",
         make(failure(FileOperation::rename, "/out/.staging/a", "/out/a",
                      std::errc::invalid_argument)),
         "无法重命名：/out/.staging/a → /out/a（Invalid argument）"},
        {"source that is no regular file",
         make(failure(FileOperation::not_regular_file, "/src/pipe", "/out/pipe",
                      std::errc::invalid_argument)),
         "不是普通文件，无法拷贝：/src/pipe"},
        {"path that is not ASCII",
         make(failure(FileOperation::remove, "/数据/旧 [1].txt", std::errc::permission_denied)),
         "无法删除：/数据/旧 [1].txt（Permission denied）"},
        {"no path",
         make(FileError(FileOperation::read_current_folder, fs::path(),
                        std::make_error_code(std::errc::permission_denied))),
         "无法读取当前目录（Permission denied）"},
        {"a refusal of the Core's own, which the code adds nothing to",
         make(failure(FileOperation::run_id_taken, "/out/.staging_20240315_142501",
                      std::errc::file_exists)),
         "运行编号已被另一次运行占用：/out/.staging_20240315_142501"},
        {"the standard library's own error, which the Core never lets out",
         make(fs::filesystem_error("cannot remove", to_path("/x"),
                                   std::make_error_code(std::errc::permission_denied))),
         fs::filesystem_error("cannot remove", to_path("/x"),
                              std::make_error_code(std::errc::permission_denied))
             .what()},
        {"a job that came from no file",
         make(JobFileError({}, {.kind = JobFileFault::Kind::not_a_text, .key = "parent_dir"})),
         "任务文件无法使用（“parent_dir”的值应为文本）"},
        {"a job file",
         make(JobFileError(to_path("/任务/每月.quelvar-job"),
                           {.kind = JobFileFault::Kind::not_an_object})),
         "任务文件无法使用：/任务/每月.quelvar-job（内容应为一个 JSON 对象）"},
        {"this program's own text", make(ValueError("父文件夹不存在或不是目录")),
         "父文件夹不存在或不是目录"},
        {"system error",
         make(std::system_error(std::make_error_code(std::errc::invalid_argument), "thread")),
         "thread: " + std::make_error_code(std::errc::invalid_argument).message()},
        {"other exception shaped like a filesystem error",
         make(std::runtime_error("filesystem error: cannot remove: Busy [/x]")),
         "filesystem error: cannot remove: Busy [/x]"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_text(*c.error), c.text) << c.label;
}

}  // namespace
}  // namespace quelvar
