#include "core/scan/against_reference.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/name_key.hpp"
#include "core/ordered_jobs.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar::scan {
namespace {

// The lower-cased relative paths of one folder, and its relative paths themselves when it is
// the folder whose files may become candidates.
struct FolderPaths {
    std::uint64_t files = 0;
    std::vector<std::string_view> keys;
    std::vector<std::string_view> rel_paths;
    TextArena texts;
    Unreadable unreadable;
    FolderRows rows;  // when explaining: every file, with the index of its key
    std::uint64_t filtered_out = 0;
};

FolderPaths walk_paths(const fs::path& folder, std::size_t index, bool keep_paths,
                       const WalkSettings& settings) {
    FolderPaths out;
    std::string key;
    FileWalk walk = settings.walk(folder, index);
    while (const WalkedFile* file = walk.next()) {
        if (settings.explain) {
            const std::string_view rel = out.texts.store(file->rel_path);
            const bool admitted = settings.admits(rel);
            out.rows.rows.push_back(
                {rel, walk.file_status(),
                 admitted ? static_cast<std::uint32_t>(out.keys.size()) : NO_INDEX});
            if (!admitted) {
                ++out.filtered_out;  // the walk, delivering every file, counts none
                continue;
            }
            ++out.files;
            // An explanation keys ASCII paths by the paths themselves, compared ignoring
            // ASCII case (FoldedKey): a second copy of every path would cost it as much
            // memory as the rows.
            out.keys.push_back(is_ascii(rel) ? rel : out.texts.store(name_key(rel)));
            if (keep_paths) out.rel_paths.push_back(rel);
            continue;
        }
        ++out.files;
        // ASCII paths are their own keys, compared ignoring ASCII case (FoldedKey): the run's
        // warnings then find a reference file by its key, with no second copy of its path.
        const std::string_view rel = out.texts.store(file->rel_path);
        if (is_ascii(rel)) {
            out.keys.push_back(rel);
        } else {
            name_key_into(key, rel);
            out.keys.push_back(out.texts.store(key));
        }
        out.rel_paths.push_back(rel);
    }
    out.unreadable = Unreadable::of(walk);
    if (settings.explain) out.rows.end_of(walk);
    out.filtered_out += walk.filtered_out_files();
    return out;
}

// Hashing and equality of keys that are either ASCII paths, compared ignoring ASCII case, or
// lower-cased paths: both compare as their lower-cased forms would, since lower-cased text
// holds no ASCII capital.
struct FoldedKey {
    std::size_t operator()(std::string_view key) const noexcept {
        std::size_t hash = 14695981039346656037ULL;  // FNV-1a
        for (const char c : key) {
            hash ^= static_cast<unsigned char>(ascii_lower(c));
            hash *= 1099511628211ULL;
        }
        return hash;
    }
    bool operator()(std::string_view a, std::string_view b) const noexcept {
        return a.size() == b.size() &&
               std::equal(a.begin(), a.end(), b.begin(),
                          [](char x, char y) { return ascii_lower(x) == ascii_lower(y); });
    }
};

// The reference keys of an explanation, each with the first folder that holds it: a sorted
// list of hashes, each with the file whose relative path is its key, at a quarter of a hash
// table's memory; lookups come only once every reference folder has been added.
class FirstFolders {
public:
    void reserve(std::size_t keys) { entries_.reserve(keys); }

    void add(std::string_view key, std::uint32_t folder, std::uint32_t file) {
        entries_.push_back({hash_of(key), folder, file});
    }

    // Call once after the last `add`, before the first `find`.
    void seal() {
        // Of equal keys the one of the first folder comes first. Sorted in place: a stable
        // sort's buffer would cost as much as the list.
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.hash != b.hash ? a.hash < b.hash : a.folder < b.folder;
        });
    }

    // The file of the first folder that holds `key` (its index among `files`, the
    // explanation's files), or NO_INDEX.
    std::uint32_t find(std::string_view key, const std::vector<ExplainedFile>& files) const {
        const std::uint32_t hash = hash_of(key);
        auto it =
            std::lower_bound(entries_.begin(), entries_.end(), hash,
                             [](const Entry& entry, std::uint32_t h) { return entry.hash < h; });
        for (; it != entries_.end() && it->hash == hash; ++it) {
            const std::string_view rel = files[it->file].rel_path;
            if (is_ascii(rel) ? FoldedKey{}(rel, key) : FoldedKey{}(name_key(rel), key)) {
                return it->file;
            }
        }
        return NO_INDEX;
    }

private:
    static std::uint32_t hash_of(std::string_view key) {
        const std::size_t hash = FoldedKey{}(key);
        return static_cast<std::uint32_t>(hash ^ (hash >> 32));
    }
    struct Entry {
        std::uint32_t hash;
        std::uint32_t folder;
        std::uint32_t file;
    };
    std::vector<Entry> entries_;
};

// A reference file: the reference folder that holds it first, and its relative path there.
struct ReferenceFile {
    std::uint32_t folder;
    std::string_view rel_path;
};

// A file of the target folder left out for its path, with the reference file of that path.
struct LeftOut {
    std::string_view rel_path;
    ReferenceFile reference;
};

// What a run warns of when it leaves out the files `left_out` of the last of `folders`: the
// sizes of each and of its reference file, read on `threads` threads, tell the files that
// most likely changed.
SizeWarnings same_path_warnings(const std::vector<fs::path>& folders,
                                const std::vector<LeftOut>& left_out, unsigned threads,
                                const StopPredicate& should_stop) {
    std::vector<std::string> roots;
    roots.reserve(folders.size());
    for (const fs::path& folder : folders) roots.push_back(path_text(folder));
    const std::size_t target = folders.size() - 1;
    // Each left-out file, then its reference file.
    const std::vector<std::uint64_t> sizes = file_sizes(
        2 * left_out.size(),
        [&](std::size_t i) {
            const LeftOut& file = left_out[i / 2];
            return i % 2 == 0 ? walked_path(roots[target], file.rel_path)
                              : walked_path(roots[file.reference.folder], file.reference.rel_path);
        },
        threads, should_stop);
    SizeWarnings warnings;
    warnings.same_paths_left_out = left_out.size();
    for (std::size_t i = 0; i < left_out.size(); ++i) {
        if (sizes[2 * i] == sizes[2 * i + 1]) continue;
        if (warnings.same_paths_of_other_sizes++ == 0) {
            warnings.same_paths_example = std::string(left_out[i].rel_path);
        }
    }
    return warnings;
}

}  // namespace

Scan scan_against(const std::vector<fs::path>& folders, const WalkSettings& settings,
                  unsigned threads, InOrderLimits limits, AgainstReasons reasons) {
    const std::size_t target = folders.size() - 1;
    // Each reference key with the first folder that holds it and the file's relative path
    // there, for the run's warnings of paths left out whose files differ in size.
    std::unordered_map<std::string_view, ReferenceFile, FoldedKey, FoldedKey> reference_keys;
    std::vector<LeftOut> left_out;
    // When explaining, each reference key with the first folder that holds it.
    FirstFolders first_folder_of;
    Scan scan;
    if (settings.explain) scan.explaining.emplace();
    // Candidates sort by their lower-cased paths, which differ from their keys where the key's
    // normalization changed them.
    TextArena sort_texts;
    const auto sort_key_of = [&sort_texts](std::string_view rel, std::string_view key) {
        if (is_ascii(key)) return key;
        std::string lowered = to_lower(rel);
        return lowered == key ? key : sort_texts.store(lowered);
    };
    run_in_order(
        folders.size(), threads, {},
        [&](std::size_t folder) {
            return walk_paths(folders[folder], folder, folder == target, settings);
        },
        [&](std::size_t folder, FolderPaths paths) {
            scan.files += paths.files;
            scan.filtered_out += paths.filtered_out;
            scan.unreadable.add(std::move(paths.unreadable));
            const auto folder_index = static_cast<std::uint32_t>(folder);
            const std::uint32_t first_file =
                scan.explaining
                    ? scan.explaining->add_rows(folder_index, folders.size(), paths.rows)
                    : 0;
            if (folder != target) {
                if (scan.explaining) {
                    if (folder == 0) first_folder_of.reserve(paths.keys.size() * target * 9 / 8);
                    for (std::size_t i = 0; i < paths.rows.rows.size(); ++i) {
                        const std::uint32_t k = paths.rows.rows[i].key;
                        if (k == NO_INDEX) continue;
                        first_folder_of.add(paths.keys[k], folder_index,
                                            first_file + static_cast<std::uint32_t>(i));
                    }
                    for (std::size_t i = 0; i < paths.rows.rows.size(); ++i) {
                        ExplainedFile& file = scan.explaining->explanation.files[first_file + i];
                        if (file.copied()) {
                            file.reason = reasons.reference_file;
                            file.deciding_folder = static_cast<std::uint32_t>(target);
                        }
                    }
                } else {
                    // Folders of one tree tend to be alike in size: room for all at once
                    // saves growing the table again and again.
                    if (reference_keys.empty()) {
                        reference_keys.reserve(paths.keys.size() * target);
                    }
                    for (std::size_t i = 0; i < paths.keys.size(); ++i) {
                        reference_keys.try_emplace(paths.keys[i],
                                                   ReferenceFile{folder_index, paths.rel_paths[i]});
                    }
                }
            } else if (scan.explaining) {
                first_folder_of.seal();
                for (std::size_t i = 0; i < paths.rows.rows.size(); ++i) {
                    const std::uint32_t k = paths.rows.rows[i].key;
                    if (k == NO_INDEX) continue;  // the filter's
                    ExplainedFile& file = scan.explaining->explanation.files[first_file + i];
                    DiffExplanation& explanation = scan.explaining->explanation;
                    if (const std::uint32_t found =
                            first_folder_of.find(paths.keys[k], explanation.files);
                        found != NO_INDEX) {
                        file.reason = reasons.found_in_reference;
                        file.deciding_folder = explanation.files[found].folder;
                        if (explanation.files[found].size != file.size) {
                            LeftOutFiles& left_out = explanation.same_paths_of_other_sizes;
                            if (left_out.count++ == 0) left_out.first = std::string(file.rel_path);
                        }
                        continue;
                    }
                    scan.picks.push_back({folder, paths.rel_paths[k],
                                          sort_key_of(paths.rel_paths[k], paths.keys[k])});
                    scan.explaining->pick_rows.push_back(first_file +
                                                         static_cast<std::uint32_t>(i));
                }
            } else {
                for (std::size_t i = 0; i < paths.keys.size(); ++i) {
                    if (const auto found = reference_keys.find(paths.keys[i]);
                        found != reference_keys.end()) {
                        left_out.push_back({paths.rel_paths[i], found->second});
                        continue;
                    }
                    scan.picks.push_back({folder, paths.rel_paths[i],
                                          sort_key_of(paths.rel_paths[i], paths.keys[i])});
                }
            }
            scan.texts.push_back(std::move(paths.texts));
        },
        limits);
    scan.texts.push_back(std::move(sort_texts));
    if (!settings.explain) {
        reference_keys = {};
        scan.warnings = same_path_warnings(folders, left_out, threads, settings.should_stop);
    }
    return scan;
}

}  // namespace quelvar::scan
