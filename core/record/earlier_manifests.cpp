#include "core/record/earlier_manifests.hpp"

#include <algorithm>
#include <functional>
#include <limits>
#include <new>
#include <set>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/name_key.hpp"
#include "core/paths.hpp"
#include "core/platform/directory.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/file.hpp"
#include "core/platform/paths.hpp"
#include "core/platform/platform.hpp"
#include "core/record/csv.hpp"
#include "core/run_layout.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// What a manifest holds in place of a name that was not UTF-8: such a row stands for a name
// it no longer spells.
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
// The candidates by the text their source path is looked up by: an open-addressed table of
// hashes beside their candidates, since most rows of a million name a file that some slot's
// hash tells apart without reading the candidate's text.
class CandidateIndex {
public:
    explicit CandidateIndex(const std::vector<Candidate>& candidates)
        : candidates_(candidates), fold_case_(!entry_key_is_text()) {
        if (fold_case_) {
            folded_.reserve(candidates.size());
            for (const Candidate& candidate : candidates) {
                folded_.push_back(entry_key(candidate.source_path));
            }
        }
        std::size_t capacity = 16;
        while (capacity < candidates.size() * 2) capacity *= 2;
        slots_.assign(capacity, Slot{});
        mask_ = capacity - 1;
        for (std::size_t i = 0; i < candidates.size(); ++i) {
            const std::size_t hash = std::hash<std::string_view>{}(key(i));
            std::size_t at = hash & mask_;
            while (slots_[at].candidate != EMPTY) at = (at + 1) & mask_;
            slots_[at] = {tag_of(hash), static_cast<std::uint32_t>(i)};
        }
    }

    /// The index of the candidate whose source is `path`, or none.
    const std::uint32_t* find(std::string_view path) {
        if (fold_case_) {
            lowered_ = entry_key(path);
            path = lowered_;
        }
        const std::size_t hash = std::hash<std::string_view>{}(path);
        const std::uint32_t tag = tag_of(hash);
        for (std::size_t at = hash & mask_; slots_[at].candidate != EMPTY; at = (at + 1) & mask_) {
            if (slots_[at].tag == tag && key(slots_[at].candidate) == path) {
                return &slots_[at].candidate;
            }
        }
        return nullptr;
    }

private:
    static constexpr std::uint32_t EMPTY = std::numeric_limits<std::uint32_t>::max();
    // Eight bytes, so that the table of a million candidates stays within a processor's
    // cache; the tag is the hash's high half, which the slot's place does not tell.
    struct Slot {
        std::uint32_t tag = 0;
        std::uint32_t candidate = EMPTY;
    };

    static std::uint32_t tag_of(std::size_t hash) {
        return static_cast<std::uint32_t>(static_cast<std::uint64_t>(hash) >> 32U);
    }

    std::string_view key(std::size_t i) const {
        return fold_case_ ? folded_[i] : candidates_[i].source_path;
    }

    const std::vector<Candidate>& candidates_;
    bool fold_case_;
    std::vector<std::string> folded_;
    std::vector<Slot> slots_;
    std::size_t mask_ = 0;
    std::string lowered_;
};

// Reads one manifest into `copies`; false when any of it could not be read.
bool read_manifest(const fs::path& manifest, CandidateIndex& index, RecordedCopies& recorded) {
    CsvReader reader;
    std::size_t columns = 0;
    std::size_t source_column = 0;
    std::size_t dest_column = 0;
    bool header_read = false;
    bool whole = true;
    const CsvReader::OnRecord take = [&](const std::vector<std::string_view>& fields, bool bad) {
        if (!header_read) {
            if (bad) return whole = false;
            std::vector<std::string_view> names = fields;
            if (names.front().starts_with(CSV_BYTE_ORDER_MARK)) {
                names.front().remove_prefix(CSV_BYTE_ORDER_MARK.size());
            }
            const auto source = std::find(names.begin(), names.end(), "source_path");
            const auto dest = std::find(names.begin(), names.end(), "dest_path");
            if (source == names.end() || dest == names.end()) return whole = false;
            columns = names.size();
            source_column = static_cast<std::size_t>(source - names.begin());
            dest_column = static_cast<std::size_t>(dest - names.begin());
            header_read = true;
            return true;
        }
        if (bad) {
            whole = false;
            return true;
        }
        if (fields.size() == 1 && fields.front().empty()) return true;  // a blank line
        if (fields.size() != columns) {
            whole = false;
            return true;
        }
        const std::string_view source = fields[source_column];
        const std::string_view dest = fields[dest_column];
        if (source.empty() || dest.empty() || !is_valid_utf8(source) || !is_valid_utf8(dest)) {
            whole = false;
            return true;
        }
        if (source.find(REPLACEMENT_CHARACTER) != std::string_view::npos ||
            dest.find(REPLACEMENT_CHARACTER) != std::string_view::npos) {
            return true;
        }
        if (const std::uint32_t* candidate = index.find(source)) {
            recorded.copies.push_back({*candidate, recorded.texts.store(dest)});
        }
        return true;
    };
    const bool found = platform::read_chunks(
        manifest, [&](std::string_view chunk) { return reader.feed(chunk, take); });
    if (!found) return false;
    reader.finish(take);
    return header_read && whole;
}

// The entries of `folder`; none when it cannot be listed.
std::vector<platform::NamedEntry> entries_of(const fs::path& folder) {
    try {
        return platform::list_folder(folder);
    } catch (const fs::filesystem_error&) {
        return {};
    }
}

// Whether `path` is a file (not a folder, not a link); false when that cannot be told.
bool is_file(const fs::path& path) {
    std::error_code unknown;
    return platform::entry_type(path, unknown) == platform::EntryType::other;
}

}  // namespace

std::vector<fs::path> earlier_manifests(const fs::path& output_dir) {
    const std::vector<platform::NamedEntry> own_entries = entries_of(output_dir);
    // A run whose staging folder or journal is still there has not finished: it is copying
    // now, or it died and the next run takes its copies back. Its rows name no lasting copy.
    std::set<std::string> unfinished_runs;
    for (const platform::NamedEntry& entry : own_entries) {
        std::string name = entry.name;
        if (!name.starts_with(STAGING_PREFIX)) continue;
        if (name.ends_with(JOURNAL_SUFFIX)) name.resize(name.size() - JOURNAL_SUFFIX.size());
        unfinished_runs.insert(name.substr(STAGING_PREFIX.size()));
    }
    std::vector<fs::path> records;
    std::set<std::string> recorded_runs;
    const RunLayout layout = run_layout(output_dir, "");
    for (const platform::NamedEntry& entry : entries_of(layout.runs_dir)) {
        const std::string& name = entry.name;
        if (!name.starts_with(RUN_FOLDER_PREFIX)) continue;
        std::string run_id = name.substr(RUN_FOLDER_PREFIX.size());
        fs::path manifest = layout.runs_dir / to_path(name) / to_path(MANIFEST_COPY_FILE_NAME);
        if (unfinished_runs.contains(run_id) || !is_file(manifest)) continue;
        records.push_back(std::move(manifest));
        recorded_runs.insert(std::move(run_id));
    }
    std::vector<fs::path> own;
    for (const platform::NamedEntry& entry : own_entries) {
        const std::string& name = entry.name;
        // The prefix ends in "_" and the extension begins with ".": they never overlap.
        if (!name.starts_with(MANIFEST_PREFIX) || !name.ends_with(MANIFEST_EXTENSION)) continue;
        // A recorded run's manifest holds the same rows as its record's copy, which nobody
        // edits.
        const std::string run_id =
            name.substr(MANIFEST_PREFIX.size(),
                        name.size() - MANIFEST_PREFIX.size() - MANIFEST_EXTENSION.size());
        fs::path manifest = output_dir / to_path(name);
        if (recorded_runs.contains(run_id) || unfinished_runs.contains(run_id) ||
            !is_file(manifest)) {
            continue;
        }
        own.push_back(std::move(manifest));
    }
    std::sort(records.begin(), records.end());
    std::sort(own.begin(), own.end());
    records.insert(records.end(), own.begin(), own.end());
    return records;
}

RecordedCopies read_recorded_copies(const std::vector<fs::path>& manifests,
                                    const std::vector<Candidate>& candidates) {
    RecordedCopies result;
    if (manifests.empty() || candidates.empty()) return result;
    CandidateIndex index(candidates);
    for (const fs::path& manifest : manifests) {
        bool whole = false;
        try {
            whole = read_manifest(manifest, index, result);
        } catch (const std::bad_alloc&) {
            throw;
        } catch (...) {
            // A file that fails to read mid-way gave what it could.
        }
        if (!whole) ++result.unreadable_manifests;
    }
    return result;
}

}  // namespace quelvar
