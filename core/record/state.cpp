#include "core/record/state.hpp"

#include <nlohmann/json.hpp>

#include <optional>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "core/local_time.hpp"
#include "core/option_fields.hpp"
#include "core/output_links.hpp"
#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/file.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/platform.hpp"
#include "core/record/atomic_file.hpp"
#include "core/run_layout.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;
using Json = nlohmann::ordered_json;

namespace quelvar {
namespace {

// Names that are not valid UTF-8 (possible on POSIX) must not fail a run whose files were
// already copied; they are written with replacement characters.
Json text(std::string_view value) {
    return to_valid_utf8(value);
}

// Two-space indent, keys in insertion order, non-ASCII as itself, "[]" for an empty array
// and no line end after the closing brace; lines end as text files do on the platform.
std::string json_file_text(const Json& value) {
    std::string out = value.dump(2, ' ', false, Json::error_handler_t::strict);
    const std::string_view line_end = platform::text_line_end();
    if (line_end == "\n") return out;
    std::string converted;
    converted.reserve(out.size() + out.size() / 16);
    for (const char c : out) {
        if (c == '\n') {
            converted.append(line_end);
        } else {
            converted.push_back(c);
        }
    }
    return converted;
}

std::string format_timestamp(std::time_t moment) {
    return format_local_time(moment, "%Y-%m-%dT%H:%M:%S");
}

Json options_record(const Options& options) {
    const Options defaults;
    Json record = Json::object();
    for (const OptionField& field : OPTION_FIELDS) {
        if (field.text != nullptr) {
            if (field.always_recorded || options.*field.text != defaults.*field.text) {
                record[std::string(field.key)] = text(options.*field.text);
            }
        } else if (field.always_recorded || options.*field.flag != defaults.*field.flag) {
            record[std::string(field.key)] = options.*field.flag;
        }
    }
    return record;
}

Json summary_record(const std::string& run_id, std::time_t now, const DiffResult& diff,
                    const std::optional<RunVerification>& verified) {
    Json scanned = Json::array();
    for (const std::string& name : diff.scanned_folders) scanned.push_back(text(name));
    Json record = Json::object();
    record["run_id"] = text(run_id);
    record["timestamp"] = format_timestamp(now);
    record["compare_mode"] = text(diff.compare_mode);
    record["parent_dir"] = text(diff.parent_dir);
    record["selected_baseline"] = text(diff.selected_baseline);
    record["selected_compare"] = text(diff.selected_compare);
    record["selected_latest"] = text(diff.selected_latest);
    record["scanned_folders"] = std::move(scanned);
    record["total_files"] = diff.total_files;
    record["considered_files"] = diff.considered_files;
    record["candidate_count"] = diff.candidates.size();
    record["manifest_csv"] = "manifest.csv";
    // Only a verified run's summary holds these: any other reads as it always did.
    if (verified) {
        record["verified_files"] = verified->files;
        record["verified_bytes"] = verified->bytes;
        record["checksum_file"] = std::string(CHECKSUM_COPY_FILE_NAME);
    }
    return record;
}

}  // namespace

StateManager::StateManager(fs::path output_dir)
    : StateManager(run_layout(std::move(output_dir), "")) {}

StateManager::StateManager(const RunLayout& layout)
    : output_dir(layout.output_dir), state_dir(layout.state_dir), runs_dir(layout.runs_dir) {}

void StateManager::_ensure_dirs() const {
    static_cast<void>(make_record_folders(""));
}

std::vector<fs::path> StateManager::make_record_folders(const std::string& run_id) const {
    // Level by level and never through a link, so that a link planted in the output folder
    // cannot carry the record elsewhere.
    platform::make_folders(output_dir);
    std::vector<fs::path> created;
    std::optional<platform::Folder> folder = platform::Folder::open(output_dir);
    fs::path path = output_dir;
    std::vector<std::string> names = {std::string(STATE_FOLDER_NAME),
                                      std::string(RUNS_FOLDER_NAME)};
    if (!run_id.empty()) names.push_back(run_folder_name(run_id));
    for (const std::string& name : names) {
        path /= to_path(name);
        if (folder->type_of(name) == platform::EntryType::link) refuse_link_in_output(path);
        if (folder->make_child(name)) created.push_back(path);
        folder = folder->child(name);
    }
    return created;
}

fs::path StateManager::write_run(const std::string& run_id, const Options& options,
                                 const DiffResult& diff, const fs::path& manifest_path,
                                 const Clock& clock,
                                 const std::optional<RunVerification>& verified) const {
    const std::vector<fs::path> created = make_record_folders(run_id);
    const RunLayout layout = run_layout(output_dir, run_id);
    try {
        // Every file goes through a temporary file and a rename: a crash or a full disk
        // leaves the previous version, never a cut-off one. last_run.json comes last, so it
        // only ever names a run folder whose three files are complete.
        write_file_atomically(layout.run_dir / to_path(OPTIONS_FILE_NAME),
                              json_file_text(options_record(options)), run_id);
        const std::time_t now = clock.wall();
        write_file_atomically(layout.run_dir / to_path(SUMMARY_FILE_NAME),
                              json_file_text(summary_record(run_id, now, diff, verified)), run_id);
        copy_file_atomically(manifest_path, layout.run_dir / to_path(MANIFEST_COPY_FILE_NAME),
                             run_id);
        if (verified) {
            copy_file_atomically(verified->checksum_path,
                                 layout.run_dir / to_path(CHECKSUM_COPY_FILE_NAME), run_id);
        }
        Json last_run = Json::object();
        last_run["run_id"] = text(run_id);
        last_run["run_dir"] = text(path_text(layout.run_dir));
        write_file_atomically(layout.last_run_path, json_file_text(last_run), run_id);
    } catch (...) {
        // A record is whole or absent: what this call created goes again, newest first. The
        // run folder is this run's alone; the state and runs folders may have taken another
        // run's record meanwhile, so they go only when empty.
        for (auto it = created.rbegin(); it != created.rend(); ++it) {
            std::error_code ignored;
            if (*it == layout.run_dir) {
                platform::remove_tree(*it);
            } else {
                platform::remove_entry(*it, ignored);
            }
        }
        throw;
    }
    return layout.run_dir;
}

std::string last_recorded_run_id(const fs::path& output_dir) noexcept {
    try {
        const RunLayout layout = run_layout(output_dir, "");
        const std::optional<std::string> content = platform::read_file(layout.last_run_path);
        if (!content) return {};
        const Json record = Json::parse(*content, nullptr, false);
        const auto id = record.find("run_id");
        if (record.is_discarded() || id == record.end() || !id->is_string()) return {};
        return id->get<std::string>();
    } catch (...) {
        return {};
    }
}

}  // namespace quelvar
