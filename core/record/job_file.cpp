/*
 * Turns the options of a run into JSON text and back, with one table, `OPTION_FIELDS`, driving
 * both directions, so that writer and reader agree on keys and on which options are texts or
 * switches. Reading parses the text, checks the version and then lays the values found over a
 * default `Options`. Content faults leave through `refuse` as a `JobFileError` without a path, and
 * `read_job_file` throws them again with the path it knows.
 */
#include "core/record/job_file.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <system_error>
#include <utility>

#include "core/option_fields.hpp"
#include "core/platform/file.hpp"
#include "core/platform/file_error.hpp"
#include "core/record/atomic_file.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace quelvar {
namespace {

constexpr std::string_view VERSION_KEY = "version";

std::string english(const JobFileFault& fault) {
    switch (fault.kind) {
        case JobFileFault::Kind::not_json:
            return "job file is not JSON (line " + std::to_string(fault.line) + ")";
        case JobFileFault::Kind::not_an_object:
            return "job file is not a JSON object";
        case JobFileFault::Kind::not_a_text:
            return "job file: " + fault.key + " is not a string";
        case JobFileFault::Kind::not_a_switch:
            return "job file: " + fault.key + " is not true or false";
        case JobFileFault::Kind::not_a_choice:
            return "job file: " + fault.key + " has the unknown value " + fault.value;
        case JobFileFault::Kind::bad_version:
            return "job file: version is not a whole number from 1";
        case JobFileFault::Kind::newer_version:
            return "job file: version " + fault.value + " is newer than this program reads";
    }
    // The switch has no default, so a compiler can warn when a new `Kind` lacks its case; only a
    // value outside the enumerators gets here.
    return "job file cannot be read";
}

[[noreturn]] void refuse(JobFileFault fault) {
    throw JobFileError({}, std::move(fault));
}

// The line of `text` at byte `offset`, counted from 1.
std::size_t line_at(std::string_view text, std::size_t offset) {
    const std::string_view before = text.substr(0, std::min(offset, text.size()));
    return 1 + static_cast<std::size_t>(std::count(before.begin(), before.end(), '\n'));
}

Json parse_object(std::string_view text) {
    Json document;
    try {
        document = Json::parse(text);
    } catch (const Json::parse_error& error) {
        // The parser's offset counts from 1 and points just past the byte it stopped at.
        refuse({.kind = JobFileFault::Kind::not_json,
                .line = line_at(text, error.byte == 0 ? 0 : error.byte - 1)});
    }
    // `find` on an array or a number gives `end()`, so without this check `[]` would pass as a job
    // with every option at its default.
    if (!document.is_object()) refuse({.kind = JobFileFault::Kind::not_an_object});
    return document;
}

void check_version(const Json& document) {
    const auto version = document.find(std::string(VERSION_KEY));
    if (version == document.end()) return;  // a run record's options.json reads as a job too
    // The type is tested first, as `get` on a string would throw the library's own exception
    // instead of a `JobFileError`. 1.0 is held as a floating-point number and is refused, as 0 is.
    if (!version->is_number_integer() || version->get<std::int64_t>() < 1) {
        refuse({.kind = JobFileFault::Kind::bad_version, .key = std::string(VERSION_KEY)});
    }
    if (version->get<std::int64_t>() > JOB_FILE_VERSION) {
        refuse({.kind = JobFileFault::Kind::newer_version,
                .key = std::string(VERSION_KEY),
                .value = std::to_string(version->get<std::int64_t>())});
    }
}

void take_text(const Json& value, const OptionField& field, Options& options) {
    if (!value.is_string()) {
        refuse({.kind = JobFileFault::Kind::not_a_text, .key = std::string(field.key)});
    }
    std::string text = value.get<std::string>();
    // An empty `choices` marks a free text; otherwise the match is exact, letter case included.
    if (!field.choices.empty() &&
        std::find(field.choices.begin(), field.choices.end(), text) == field.choices.end()) {
        refuse({.kind = JobFileFault::Kind::not_a_choice,
                .key = std::string(field.key),
                .value = std::move(text),
                .choices = {field.choices.begin(), field.choices.end()}});
    }
    options.*field.text = std::move(text);
}

}  // namespace

// The base class is initialised first, so `english` reads `fault` before it is moved into the
// member.
JobFileError::JobFileError(fs::path path, JobFileFault fault)
    : std::runtime_error(english(fault)), path_(std::move(path)), fault_(std::move(fault)) {}

std::string job_file_text(const Options& options) {
    Json document = Json::object();
    // Set first because `ordered_json` keeps the order of insertion.
    document[std::string(VERSION_KEY)] = JOB_FILE_VERSION;
    for (const OptionField& field : OPTION_FIELDS) {
        if (field.text != nullptr) {
            // The strict `dump` below throws on invalid UTF-8, so such bytes are replaced here and
            // do not come back on reading.
            document[std::string(field.key)] = to_valid_utf8(options.*field.text);
        } else {
            document[std::string(field.key)] = options.*field.flag;
        }
    }
    return document.dump(2, ' ', false, Json::error_handler_t::strict) + "\n";
}

Options parse_job_file_text(std::string_view text) {
    const Json document = parse_object(text);
    check_version(document);
    Options options;
    // Walks the table and not the document, which is why unknown keys go unnoticed.
    for (const OptionField& field : OPTION_FIELDS) {
        const auto value = document.find(std::string(field.key));
        if (value == document.end()) continue;
        if (field.text != nullptr) {
            take_text(*value, field, options);
        } else if (value->is_boolean()) {
            options.*field.flag = value->get<bool>();
        } else {
            refuse({.kind = JobFileFault::Kind::not_a_switch, .key = std::string(field.key)});
        }
    }
    return options;
}

void write_job_file(const fs::path& path, const Options& options) {
    // The text is complete before the write begins, so a failure in building it leaves an existing
    // file untouched.
    write_file_atomically(path, job_file_text(options));
}

Options read_job_file(const fs::path& path) {
    const std::optional<std::string> content = platform::read_file(path);
    if (!content) {
        throw FileError(FileOperation::open_file, path,
                        std::make_error_code(std::errc::no_such_file_or_directory));
    }
    try {
        return parse_job_file_text(*content);
    } catch (const JobFileError& error) {
        // Builds a new error from the same fault, so `what()` keeps its wording and only the path
        // is added.
        throw JobFileError(path, error.fault());
    }
}

}  // namespace quelvar
