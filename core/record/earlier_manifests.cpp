#include "core/record/earlier_manifests.hpp"

#include <algorithm>
#include <bit>
#include <cstring>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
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
#include "core/run_layout.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
// What a manifest holds in place of a name that was not UTF-8: such a row stands for a name
// it no longer spells.
constexpr std::string_view REPLACEMENT_CHARACTER = "\xEF\xBF\xBD";
constexpr std::size_t CHUNK = std::size_t{1} << 20;

enum class Parsed { record, bad_record, need_more };

// The first ",", LF or quote in `data` from `from`, or its size. A million rows are some
// 200 MB: eight bytes are tested at once.
std::size_t next_special(std::string_view data, std::size_t from) {
    constexpr std::uint64_t ONES = 0x0101'0101'0101'0101ULL;
    constexpr std::uint64_t HIGHS = 0x8080'8080'8080'8080ULL;
    // The high bit of each byte of `word` that equals `c` (and maybe of bytes above it).
    const auto bytes_equal = [](std::uint64_t word, char c) {
        const std::uint64_t x = word ^ (ONES * static_cast<unsigned char>(c));
        return (x - ONES) & ~x & HIGHS;
    };
    std::size_t i = from;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 8 <= data.size(); i += 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, data.data() + i, sizeof word);
            const std::uint64_t hits =
                bytes_equal(word, ',') | bytes_equal(word, '\n') | bytes_equal(word, '"');
            if (hits != 0) return i + static_cast<std::size_t>(std::countr_zero(hits)) / 8;
        }
    }
    while (i < data.size() && data[i] != ',' && data[i] != '\n' && data[i] != '"') ++i;
    return i;
}

// Splits CSV text into records as the manifest writer writes them (quotes only around fields
// that need them, quotes doubled inside), taking a bare LF as a line end too, as editors
// save it. A record runs to the line end that is not inside quotes.
class RecordParser {
public:
    /// Parses the record at `pos` of `data` and moves `pos` past it (past the line end that
    /// ends a bad record). `at_end`: nothing follows `data`, so a record without its line
    /// end was cut short. Fields stay valid until the next call or until `data` changes.
    Parsed parse(std::string_view data, std::size_t& pos, bool at_end) {
        fields_.clear();
        std::size_t undoubled = 0;
        std::size_t i = pos;
        const auto incomplete = [&] {
            if (!at_end) return Parsed::need_more;
            pos = data.size();
            return Parsed::bad_record;
        };
        const auto bad_from = [&](std::size_t at) {
            const std::size_t line_end = data.find('\n', at);
            if (line_end == std::string_view::npos) return incomplete();
            pos = line_end + 1;
            return Parsed::bad_record;
        };
        for (;;) {
            if (i < data.size() && data[i] == '"') {
                std::size_t from = i + 1;
                bool doubled = false;
                std::size_t quote = 0;
                for (;;) {
                    quote = data.find('"', from);
                    if (quote == std::string_view::npos || quote + 1 == data.size()) {
                        if (quote == std::string_view::npos || !at_end) return incomplete();
                        break;
                    }
                    if (data[quote + 1] != '"') break;
                    doubled = true;
                    from = quote + 2;
                }
                const std::string_view raw = data.substr(i + 1, quote - i - 1);
                fields_.push_back(doubled ? undouble(raw, undoubled++) : raw);
                i = quote + 1;
            } else {
                const std::size_t end = next_special(data, i);
                if (end == data.size()) return incomplete();
                if (data[end] == '"') return bad_from(end);
                std::size_t field_end = end;
                if (data[end] == '\n' && field_end > i && data[field_end - 1] == '\r') --field_end;
                fields_.push_back(data.substr(i, field_end - i));
                i = end;
            }
            if (i == data.size()) return incomplete();
            if (data[i] == ',') {
                ++i;
                continue;
            }
            if (data[i] == '\r' && i + 1 < data.size() && data[i + 1] == '\n') ++i;
            if (data[i] == '\n') {
                pos = i + 1;
                return Parsed::record;
            }
            if (i + 1 == data.size()) return incomplete();
            return bad_from(i);
        }
    }

    const std::vector<std::string_view>& fields() const { return fields_; }

private:
    std::string_view undouble(std::string_view raw, std::size_t slot) {
        if (slot == undoubled_.size()) undoubled_.emplace_back();
        std::string& out = undoubled_[slot];
        out.clear();
        for (std::size_t i = 0; i < raw.size(); ++i) {
            out.push_back(raw[i]);
            if (raw[i] == '"') ++i;  // the second of a doubled quote
        }
        return out;
    }

    std::vector<std::string_view> fields_;
    // A deque, as the fields point into its strings: growing never moves them.
    std::deque<std::string> undoubled_;
};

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
    // Through the platform's own open, which reaches paths the standard streams cannot on
    // Windows.
    std::error_code error;
    platform::File in = platform::File::open_for_reading(manifest, error);
    if (error) return false;
    RecordParser parser;
    // Filled chunk by chunk, a record cut by a chunk's end moved to the front first; never
    // cleared, as that would write as many bytes again as are read.
    std::size_t capacity = 2 * CHUNK;
    auto buffer = std::make_unique_for_overwrite<char[]>(capacity);
    std::size_t size = 0;
    std::size_t pos = 0;
    std::size_t columns = 0;
    std::size_t source_column = 0;
    std::size_t dest_column = 0;
    bool header_read = false;
    bool whole = true;
    bool at_end = false;
    while (!at_end) {
        size -= pos;
        std::memmove(buffer.get(), buffer.get() + pos, size);
        pos = 0;
        if (capacity - size < CHUNK) {
            // One record longer than a chunk, most likely a quote that never closes.
            capacity = 2 * (size + CHUNK);
            auto larger = std::make_unique_for_overwrite<char[]>(capacity);
            std::memcpy(larger.get(), buffer.get(), size);
            buffer = std::move(larger);
        }
        std::size_t read = 0;
        do {
            error.clear();
            read = in.read_some(buffer.get() + size, CHUNK, error);
        } while (error == std::errc::interrupted);
        if (error) return false;
        size += read;
        at_end = read == 0;
        const std::string_view data(buffer.get(), size);
        while (pos < data.size()) {
            const Parsed parsed = parser.parse(data, pos, at_end);
            if (parsed == Parsed::need_more) break;
            const std::vector<std::string_view>& fields = parser.fields();
            if (!header_read) {
                if (parsed != Parsed::record) return false;
                std::vector<std::string_view> names = fields;
                if (names.front().starts_with(BYTE_ORDER_MARK)) {
                    names.front().remove_prefix(BYTE_ORDER_MARK.size());
                }
                const auto source = std::find(names.begin(), names.end(), "source_path");
                const auto dest = std::find(names.begin(), names.end(), "dest_path");
                if (source == names.end() || dest == names.end()) return false;
                columns = names.size();
                source_column = static_cast<std::size_t>(source - names.begin());
                dest_column = static_cast<std::size_t>(dest - names.begin());
                header_read = true;
                continue;
            }
            if (parsed == Parsed::bad_record) {
                whole = false;
                continue;
            }
            if (fields.size() == 1 && fields.front().empty()) continue;  // a blank line
            if (fields.size() != columns) {
                whole = false;
                continue;
            }
            const std::string_view source = fields[source_column];
            const std::string_view dest = fields[dest_column];
            if (source.empty() || dest.empty() || !is_valid_utf8(source) || !is_valid_utf8(dest)) {
                whole = false;
                continue;
            }
            if (source.find(REPLACEMENT_CHARACTER) != std::string_view::npos ||
                dest.find(REPLACEMENT_CHARACTER) != std::string_view::npos) {
                continue;
            }
            if (const std::uint32_t* candidate = index.find(source)) {
                recorded.copies.push_back({*candidate, recorded.texts.store(dest)});
            }
        }
    }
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
