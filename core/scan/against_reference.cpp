#include "core/scan/against_reference.hpp"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/name_key.hpp"
#include "core/ordered_jobs.hpp"
#include "core/paths.hpp"
#include "core/platform/file_status.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar::scan {
namespace {

// The keys of one folder's relative paths, and the paths themselves when it is the folder
// whose files may become candidates; when explaining, its rows too.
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
    FileWalk walk = settings.walk(folder, index);
    while (const WalkedFile* file = walk.next()) {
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
        // An explanation keys ASCII paths by the paths themselves, compared ignoring ASCII
        // case (FoldedKey): a second copy of every path would cost it as much memory as the
        // rows.
        out.keys.push_back(is_ascii(rel) ? rel : out.texts.store(name_key(rel)));
        if (keep_paths) out.rel_paths.push_back(rel);
    }
    out.unreadable = Unreadable::of(walk);
    out.rows.end_of(walk);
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

// What a candidate sorts by: its lower-cased path, which differs from its key where the key's
// normalization changed it; an ASCII key is its own.
std::string_view sort_key_of(TextArena& sort_texts, std::string_view rel, std::string_view key) {
    if (is_ascii(key)) return key;
    std::string lowered = to_lower(rel);
    return lowered == key ? key : sort_texts.store(lowered);
}

// The target folder's files for a run nobody reviews: their keys and relative paths, in walk
// order.
FolderPaths walk_target(const fs::path& folder, std::size_t index, const WalkSettings& settings) {
    FolderPaths out;
    std::string key;
    FileWalk walk = settings.walk(folder, index);
    while (const WalkedFile* file = walk.next()) {
        ++out.files;
        name_key_into(key, file->rel_path);
        out.keys.push_back(out.texts.store(key));
        out.rel_paths.push_back(out.texts.store(file->rel_path));
    }
    out.unreadable = Unreadable::of(walk);
    out.filtered_out = walk.filtered_out_files();
    return out;
}

// The target's files by key, and for each the first reference folder found to hold it so
// far: lowered by the reference walks as they go, on any thread.
class TargetKeys {
public:
    explicit TargetKeys(const FolderPaths& target)
        : index_of_(target.keys.size()), first_folder_(target.keys.size()) {
        for (std::size_t i = 0; i < target.keys.size(); ++i) {
            index_of_.try_emplace(target.keys[i], static_cast<std::uint32_t>(i));
            first_folder_[i].store(NO_INDEX, std::memory_order_relaxed);
        }
    }

    /// The first target file of `key`, or NO_INDEX.
    std::uint32_t find(std::string_view key) const {
        const auto it = index_of_.find(key);
        return it == index_of_.end() ? NO_INDEX : it->second;
    }

    /// Notes that `folder` holds target file `file`'s key; true when no earlier folder was
    /// found to hold it yet, so that `folder` may be the first.
    bool found_in(std::uint32_t file, std::uint32_t folder) {
        std::uint32_t seen = first_folder_[file].load(std::memory_order_relaxed);
        while (folder < seen) {
            if (first_folder_[file].compare_exchange_weak(seen, folder,
                                                          std::memory_order_relaxed)) {
                return true;
            }
        }
        return false;
    }

private:
    std::unordered_map<std::string_view, std::uint32_t> index_of_;
    std::vector<std::atomic<std::uint32_t>> first_folder_;
};

// The target's keys once its walk has ended, for the reference walks on other threads. (A
// mutex and a condition rather than std::latch: MinGW's library waits on atomics by a pool
// that has been seen to miss a wake-up under Wine.)
class PublishedTargets {
public:
    /// Makes `keys` (none when the target's walk failed) available to every waiting walk.
    void publish(TargetKeys* keys) {
        {
            const std::lock_guard lock(mutex_);
            keys_ = keys;
            ready_.store(true, std::memory_order_release);
        }
        published_.notify_all();
    }
    /// The keys when they are ready, else nullptr (also when the target's walk failed).
    TargetKeys* if_ready() const {
        if (!ready_.load(std::memory_order_acquire)) return nullptr;
        const std::lock_guard lock(mutex_);
        return keys_;
    }
    /// Waits for the target's walk to end; its keys, or nullptr when it failed.
    TargetKeys* wait() const {
        std::unique_lock lock(mutex_);
        published_.wait(lock, [this] { return ready_.load(std::memory_order_relaxed); });
        return keys_;
    }

private:
    mutable std::mutex mutex_;
    mutable std::condition_variable published_;
    std::atomic<bool> ready_{false};
    TargetKeys* keys_ = nullptr;
};

// What the walk of one reference folder found: how many files it walked, and each target
// file whose key it holds with the size of its own file of that key, where it may be the
// first folder to hold it (in walk order). The files walked before the target's keys were
// known have their sizes read later, and only where they are the first folder's.
struct ReferenceHits {
    static constexpr std::uint64_t SIZE_NOT_READ = std::numeric_limits<std::uint64_t>::max();
    struct Hit {
        std::uint32_t target_file;
        std::uint64_t size;         // SIZE_NOT_READ for a file of `not_read`
        std::string_view rel_path;  // where the size is not read yet
    };
    std::uint64_t files = 0;
    std::vector<Hit> hits;
    TextArena texts;
    Unreadable unreadable;
    std::uint64_t filtered_out = 0;
};

// Walks one reference folder, looking each file's key up among the target's as soon as they
// are known; the files walked before that wait with their keys until the target's walk ends.
ReferenceHits walk_reference(const fs::path& folder, std::size_t index,
                             const WalkSettings& settings, const PublishedTargets& targets) {
    ReferenceHits out;
    const auto folder_index = static_cast<std::uint32_t>(index);
    struct Waiting {
        std::string_view key;
        std::string_view rel_path;
    };
    std::vector<Waiting> waiting;
    // Only the first folder's file of a path is compared with the target's, so a folder
    // reads the size of its own only while no earlier folder was found to hold the path.
    const auto claims = [folder_index](TargetKeys& keys, std::string_view key) {
        const std::uint32_t hit = keys.find(key);
        return hit != NO_INDEX && keys.found_in(hit, folder_index) ? hit : NO_INDEX;
    };
    std::string key;
    FileWalk walk = settings.walk(folder, index);
    while (const WalkedFile* file = walk.next()) {
        ++out.files;
        name_key_into(key, file->rel_path);
        if (TargetKeys* keys = targets.if_ready()) {
            if (const std::uint32_t hit = claims(*keys, key); hit != NO_INDEX) {
                out.hits.push_back({hit, walk.file_status().size, {}});
            }
        } else {
            waiting.push_back({out.texts.store(key), out.texts.store(file->rel_path)});
        }
    }
    out.unreadable = Unreadable::of(walk);
    out.filtered_out = walk.filtered_out_files();
    if (waiting.empty()) return out;
    TargetKeys* keys = targets.wait();
    if (keys == nullptr) return out;  // the scan fails
    std::vector<ReferenceHits::Hit> early;
    for (const Waiting& file : waiting) {
        if (const std::uint32_t hit = claims(*keys, file.key); hit != NO_INDEX) {
            early.push_back({hit, ReferenceHits::SIZE_NOT_READ, file.rel_path});
        }
    }
    // Those files came first in walk order.
    early.insert(early.end(), out.hits.begin(), out.hits.end());
    out.hits = std::move(early);
    return out;
}

// The rule against the reference folders for a run: the target's keys are looked up by the
// reference walks as they go, so that no reference key is kept, and each file left out is
// compared in size with the first reference folder's file of its path. The target is walked
// first, beside the first reference folders.
Scan scan_against_by_name(const std::vector<fs::path>& folders, const WalkSettings& settings,
                          unsigned threads, InOrderLimits limits) {
    const std::size_t target = folders.size() - 1;
    Scan scan;
    FolderPaths targets;
    std::optional<TargetKeys> keys;
    PublishedTargets published;
    // A failing target walk is reported only if no reference walk fails: the error a scan
    // reports is always that of the first failing folder in their order.
    std::exception_ptr target_error;
    // Per target file: the first reference folder's file of its key, its size once read.
    struct FirstReference {
        bool found = false;
        std::uint64_t size = ReferenceHits::SIZE_NOT_READ;
        std::uint32_t folder = 0;
        std::string_view rel_path;  // while its size is not read
    };
    std::vector<FirstReference> first_reference;
    std::vector<TextArena> reference_texts;
    // Item 0 is the target, item i the reference folder i - 1.
    run_in_order(
        folders.size(), threads, {},
        [&](std::size_t item) {
            if (item > 0) return walk_reference(folders[item - 1], item - 1, settings, published);
            try {
                targets = walk_target(folders[target], target, settings);
                keys.emplace(targets);
                published.publish(&*keys);
            } catch (...) {
                target_error = std::current_exception();
                published.publish(nullptr);
            }
            return ReferenceHits{};
        },
        [&](std::size_t item, ReferenceHits found) {
            if (item == 0) {
                first_reference.resize(targets.keys.size());
                return;
            }
            scan.files += found.files;
            scan.filtered_out += found.filtered_out;
            scan.unreadable.add(std::move(found.unreadable));
            // Folders come in their order, each folder's hits in walk order: the first hit
            // taken is the first folder's.
            bool keeps_texts = false;
            for (const ReferenceHits::Hit& hit : found.hits) {
                FirstReference& first = first_reference[hit.target_file];
                if (first.found) continue;
                first = {true, hit.size, static_cast<std::uint32_t>(item - 1), hit.rel_path};
                keeps_texts = keeps_texts || hit.size == ReferenceHits::SIZE_NOT_READ;
            }
            if (keeps_texts) reference_texts.push_back(std::move(found.texts));
        },
        limits);
    if (target_error) std::rethrow_exception(target_error);
    scan.files += targets.files;
    scan.filtered_out += targets.filtered_out;
    scan.unreadable.add(std::move(targets.unreadable));

    // A key found in a reference folder leaves out every target file that has it; each file
    // left out goes with the first target file of its key, which holds its first reference.
    struct LeftOut {
        std::uint32_t file;
        std::uint32_t first;
    };
    std::vector<LeftOut> left_out;
    TextArena sort_texts;
    for (std::size_t i = 0; i < targets.keys.size(); ++i) {
        if (const std::uint32_t first = keys->find(targets.keys[i]); first_reference[first].found) {
            left_out.push_back({static_cast<std::uint32_t>(i), first});
            continue;
        }
        scan.picks.push_back({target, targets.rel_paths[i],
                              sort_key_of(sort_texts, targets.rel_paths[i], targets.keys[i])});
    }
    // The sizes still to read: each file left out, and the first reference file of its path
    // where that folder was walked before the target's keys were known.
    const std::vector<std::string> roots = native_paths(folders);
    std::vector<std::uint32_t> unread_references;
    for (const LeftOut& file : left_out) {
        if (first_reference[file.first].size == ReferenceHits::SIZE_NOT_READ) {
            unread_references.push_back(file.first);
        }
    }
    std::sort(unread_references.begin(), unread_references.end());
    unread_references.erase(std::unique(unread_references.begin(), unread_references.end()),
                            unread_references.end());
    const std::vector<std::uint64_t> sizes = file_sizes(
        left_out.size() + unread_references.size(),
        [&](std::size_t i) {
            if (i < left_out.size())
                return walked_path(roots[target], targets.rel_paths[left_out[i].file]);
            const FirstReference& first = first_reference[unread_references[i - left_out.size()]];
            return walked_path(roots[first.folder], first.rel_path);
        },
        threads, settings.should_stop);
    for (std::size_t i = 0; i < unread_references.size(); ++i) {
        first_reference[unread_references[i]].size = sizes[left_out.size() + i];
    }
    SizeWarnings& warnings = scan.warnings;
    warnings.same_paths_left_out = left_out.size();
    for (std::size_t i = 0; i < left_out.size(); ++i) {
        if (sizes[i] == first_reference[left_out[i].first].size) continue;
        if (warnings.same_paths_of_other_sizes++ == 0) {
            warnings.same_paths_example = std::string(targets.rel_paths[left_out[i].file]);
        }
    }
    scan.texts.push_back(std::move(targets.texts));
    scan.texts.push_back(std::move(sort_texts));
    return scan;
}

}  // namespace

Scan scan_against(const std::vector<fs::path>& folders, const WalkSettings& settings,
                  unsigned threads, InOrderLimits limits, AgainstReasons reasons) {
    if (!settings.explain) return scan_against_by_name(folders, settings, threads, limits);
    const std::size_t target = folders.size() - 1;
    // Each reference key with the first folder that holds it.
    FirstFolders first_folder_of;
    Scan scan;
    scan.explaining.emplace();
    DiffExplanation& explanation = scan.explaining->explanation;
    TextArena sort_texts;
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
                scan.explaining->add_rows(folder_index, folders.size(), paths.rows);
            if (folder != target) {
                if (folder == 0) first_folder_of.reserve(paths.keys.size() * target * 9 / 8);
                for (std::size_t i = 0; i < paths.rows.rows.size(); ++i) {
                    const std::uint32_t k = paths.rows.rows[i].key;
                    if (k == NO_INDEX) continue;
                    first_folder_of.add(paths.keys[k], folder_index,
                                        first_file + static_cast<std::uint32_t>(i));
                }
                for (std::size_t i = 0; i < paths.rows.rows.size(); ++i) {
                    ExplainedFile& file = explanation.files[first_file + i];
                    if (file.copied()) {
                        file.reason = reasons.reference_file;
                        file.deciding_folder = static_cast<std::uint32_t>(target);
                    }
                }
            } else {
                first_folder_of.seal();
                for (std::size_t i = 0; i < paths.rows.rows.size(); ++i) {
                    const std::uint32_t k = paths.rows.rows[i].key;
                    if (k == NO_INDEX) continue;  // the filter's
                    ExplainedFile& file = explanation.files[first_file + i];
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
                    scan.picks.push_back(
                        {folder, paths.rel_paths[k],
                         sort_key_of(sort_texts, paths.rel_paths[k], paths.keys[k])});
                    scan.explaining->pick_rows.push_back(first_file +
                                                         static_cast<std::uint32_t>(i));
                }
            }
            scan.texts.push_back(std::move(paths.texts));
        },
        limits);
    scan.texts.push_back(std::move(sort_texts));
    return scan;
}

}  // namespace quelvar::scan
