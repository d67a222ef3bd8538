#pragma once
// A job kept for later: the options of a run in a small JSON file (*.quelvar-job), which the
// window saves and opens and quelvar-cli --job runs.

#include <cstddef>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.hpp"

namespace quelvar {

/// The version of the job files written here, and the newest one read.
inline constexpr int JOB_FILE_VERSION = 1;

/// What the name of a job file ends in.
inline constexpr std::string_view JOB_FILE_SUFFIX = ".quelvar-job";

/// What is wrong with a job file that cannot be read as a job.
struct JobFileFault {
    enum class Kind {
        not_json,       ///< the text is no JSON; `line` says where it stops making sense
        not_an_object,  ///< JSON, but not one object
        not_a_text,     ///< the value of `key` is no text
        not_a_switch,   ///< the value of `key` is neither true nor false
        not_a_choice,   ///< the value of `key` is `value`, none of `choices`
        bad_version,    ///< "version" is no whole number from 1
        newer_version,  ///< "version" is `value`, newer than JOB_FILE_VERSION
    };
    Kind kind = Kind::not_json;
    std::string key{};
    std::string value{};
    std::vector<std::string> choices{};
    std::size_t line = 0;  ///< from 1; 0 when not known
};

/// A job file whose content is no job: which file and what is wrong with it. The front ends
/// word it; `what()` says it in English, for logs.
class JobFileError : public std::runtime_error {
public:
    JobFileError(std::filesystem::path path, JobFileFault fault);

    /// The file, or an empty path for a text that came from elsewhere.
    const std::filesystem::path& path() const noexcept { return path_; }
    const JobFileFault& fault() const noexcept { return fault_; }

private:
    std::filesystem::path path_;
    JobFileFault fault_;
};

/// The job file's text of `options`: a JSON object of "version" and every option of the run
/// under the key its run record gives it, in record order.
std::string job_file_text(const Options& options);

/// The options a job file's `text` holds. A missing key (or "version") takes the default of
/// `Options`, which is the window's initial state; an unknown key is ignored; texts are taken
/// as they stand. Throws JobFileError, with an empty path, when the text is no job.
Options parse_job_file_text(std::string_view text);

/// Writes `options` as a job file at `path`, whole or not at all. Throws FileError.
void write_job_file(const std::filesystem::path& path, const Options& options);

/// The options of the job file at `path`. Throws FileError when the file cannot be read (a
/// missing one as `open_file` with "no such file"), JobFileError when it holds no job.
Options read_job_file(const std::filesystem::path& path);

}  // namespace quelvar
