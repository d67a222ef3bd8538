#include "core/scan/content_match.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/content/cached_hash.hpp"
#include "core/content/content_hash.hpp"
#include "core/name_key.hpp"
#include "core/paths.hpp"
#include "core/platform/file_error.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar::scan {
namespace {

// One file a walk delivered that the comparison takes part in.
struct FileRecord {
    std::string_view rel_path;
    std::string_view key;  // `name_key` of its name, or of its relative path
    platform::FileStatus status;
    std::uint32_t folder;  // among the walked folders
    std::uint32_t row;     // when explaining: its index among the explanation's files
};

// What the walk of one folder delivered.
struct FolderFiles {
    std::vector<FileRecord> files;
    TextArena texts;
    Unreadable unreadable;
    FolderRows rows;  // when explaining: every file, the filter's included
    std::uint64_t filtered_out = 0;
};

// Every walk reads each file's status: the sizes tell which files can be the same at all.
FolderFiles walk_files(const fs::path& folder, std::size_t index, bool keys_are_paths,
                       const WalkSettings& settings) {
    FolderFiles out;
    std::string key;
    FileWalk walk = settings.walk(folder, index);
    while (const WalkedFile* file = walk.next()) {
        const std::string_view rel = out.texts.store(file->rel_path);
        const platform::FileStatus status = walk.file_status();
        if (settings.explain && !settings.admits(rel)) {
            out.rows.rows.push_back({rel, status, NO_INDEX});
            ++out.filtered_out;  // the walk, delivering every file, counts none
            continue;
        }
        name_key_into(key, keys_are_paths ? rel : file_name_of(rel));
        const auto folder_index = static_cast<std::uint32_t>(index);
        std::uint32_t row = NO_INDEX;
        if (settings.explain) {
            row = static_cast<std::uint32_t>(out.rows.rows.size());
            out.rows.rows.push_back({rel, status, static_cast<std::uint32_t>(out.files.size())});
        }
        out.files.push_back({rel, out.texts.store(key), status, folder_index, row});
    }
    out.unreadable = Unreadable::of(walk);
    if (settings.explain) out.rows.end_of(walk);
    out.filtered_out += walk.filtered_out_files();
    return out;
}

// Every file of the walked folders in walk order, with what an explanation needs of them.
struct AllFiles {
    std::vector<FileRecord> files;
    std::vector<std::string> roots;  // each walked folder's native path
    std::vector<TextArena> texts;
};

// Walks `folders` on `threads` threads and gathers their files in folder order into `all`,
// counting into `scan`; the rows of an explanation get each file's index among its files.
void walk_all(const std::vector<fs::path>& folders, bool keys_are_paths,
              const WalkSettings& settings, unsigned threads, InOrderLimits limits, Scan& scan,
              AllFiles& all) {
    all.roots = native_paths(folders);
    run_in_order(
        folders.size(), threads, {},
        [&](std::size_t folder) {
            return walk_files(folders[folder], folder, keys_are_paths, settings);
        },
        [&](std::size_t folder, FolderFiles walked) {
            scan.files += walked.files.size();
            scan.filtered_out += walked.filtered_out;
            scan.unreadable.add(std::move(walked.unreadable));
            std::uint32_t first_row = 0;
            if (scan.explaining) {
                first_row = scan.explaining->add_rows(static_cast<std::uint32_t>(folder),
                                                      folders.size(), walked.rows);
            }
            for (FileRecord& file : walked.files) {
                if (scan.explaining) file.row += first_row;
                all.files.push_back(file);
            }
            all.texts.push_back(std::move(walked.texts));
        },
        limits);
}

// The hashes of the files that need them: a file whose size no file it is compared with
// shares is never read.
class Contents {
public:
    explicit Contents(std::size_t files) : slot_of_(files, NO_INDEX) {}

    /// Marks file `i` as one whose bytes must be known.
    void need(std::uint32_t i) {
        if (slot_of_[i] != NO_INDEX) return;
        slot_of_[i] = static_cast<std::uint32_t>(needed_.size());
        needed_.push_back(i);
    }

    /// Reads the needed files (or takes their hashes from the cache), on the reading's
    /// threads; a file that cannot be read is counted and matches no other.
    void read(const AllFiles& all, const WalkSettings& settings, const ContentReading& reading,
              ContentCount& count) {
        std::sort(needed_.begin(), needed_.end());  // in walk order, as errors are named
        for (std::size_t slot = 0; slot < needed_.size(); ++slot) slot_of_[needed_[slot]] = slot;
        hashes_.assign(needed_.size(), std::nullopt);
        std::uint64_t bytes = 0;
        for (const std::uint32_t i : needed_) bytes += all.files[i].status.size;
        count.files = needed_.size();
        count.bytes = bytes;
        if (reading.starts) reading.starts(needed_.size(), bytes);
        std::atomic<std::uint64_t> cached{0};
        const auto tell = [&reading](std::uint64_t read) {
            if (reading.read && read > 0) reading.read(read);
        };
        // Small files go in batches: a handoff between threads per file costs more than
        // finding its hash in the cache, or than reading it from the page cache.
        const std::vector<std::size_t> ends = file_batch_ends(
            needed_.size(), [&](std::size_t slot) { return all.files[needed_[slot]].status.size; });
        // A window wide enough that one large file does not hold the other threads back.
        const InOrderLimits limits{std::max<std::size_t>(std::size_t{16} * reading.threads, 16),
                                   nullptr};
        const auto read_one = [&](std::size_t slot) {
            const FileRecord& file = all.files[needed_[slot]];
            const auto path_of = [&] {
                return to_path(walked_path(all.roots[file.folder], file.rel_path));
            };
            try {
                if (reading.cache != nullptr) {
                    const FileHash found = hash_with_cache(path_of, file.status, *reading.cache,
                                                           settings.should_stop, tell);
                    if (found.from_cache) {
                        cached.fetch_add(1);
                        tell(file.status.size);
                    }
                    hashes_[slot] = found.hash;
                } else {
                    hashes_[slot] = hash_file(path_of(), settings.should_stop, tell);
                }
            } catch (const FileError&) {
                // Unreadable: it matches nothing by content; the copy will say why.
            }
        };
        run_batches(ends, reading.threads, settings.should_stop, read_one, limits);
        count.cached_files = cached.load();
        for (std::size_t slot = 0; slot < needed_.size(); ++slot) {
            if (hashes_[slot]) continue;
            const FileRecord& file = all.files[needed_[slot]];
            if (count.unreadable.count++ == 0) {
                count.unreadable.first = walked_path(all.roots[file.folder], file.rel_path);
            }
        }
    }

    /// The hash of file `i`, when it was needed and could be read.
    const ContentHash* hash_of(std::uint32_t i) const {
        if (slot_of_[i] == NO_INDEX) return nullptr;
        const std::optional<ContentHash>& hash = hashes_[slot_of_[i]];
        return hash ? &*hash : nullptr;
    }

    /// Whether files `a` and `b`, of equal sizes, hold the same bytes: both were read and
    /// their hashes agree.
    bool same(std::uint32_t a, std::uint32_t b) const {
        const std::optional<ContentHash>& x = hashes_[slot_of_[a]];
        const std::optional<ContentHash>& y = hashes_[slot_of_[b]];
        return x && y && *x == *y;
    }

private:
    std::vector<std::uint32_t> slot_of_;  // per file: its slot among the needed, or NO_INDEX
    std::vector<std::uint32_t> needed_;   // the needed files' indexes
    std::vector<std::optional<ContentHash>> hashes_;
};

// What groups files that may be the same: their size, and their key when names count too.
struct Bucket {
    std::string_view key;
    std::uint64_t size;
    bool operator==(const Bucket&) const = default;
};

// Files in buckets, each bucket a chain through `next`, in walk order. Made once from all its
// files (`add`, then `seal`): sorting half a million entries costs a fraction of filling a
// hash table with them.
class Buckets {
public:
    explicit Buckets(std::size_t files) : next_(files, NO_INDEX), shared_(files, false) {
        entries_.reserve(files);
    }

    /// Adds `file`, of `bucket`; files are added in walk order.
    void add(const Bucket& bucket, std::uint32_t file) {
        entries_.push_back({mix_of(bucket), file, bucket, file});
    }

    /// Forms the buckets of the files added; call once, before any question.
    void seal() {
        std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
            return a.mix != b.mix ? a.mix < b.mix : a.file < b.file;
        });
        // Within a run of equal mixes (one bucket but for a rare collision of keys), each file
        // joins the chain of the first earlier file of its own bucket, in walk order.
        struct Group {
            Bucket bucket;
            std::uint32_t head;
            std::uint32_t last;
        };
        std::vector<Group> groups;
        for (std::size_t begin = 0; begin < entries_.size();) {
            std::size_t end = begin + 1;
            while (end < entries_.size() && entries_[end].mix == entries_[begin].mix) ++end;
            groups.clear();
            for (std::size_t i = begin; i < end; ++i) {
                Entry& entry = entries_[i];
                std::size_t g = 0;
                while (g < groups.size() && groups[g].bucket != entry.bucket) ++g;
                if (g == groups.size()) {
                    groups.push_back({entry.bucket, entry.file, entry.file});
                    continue;
                }
                entry.head = groups[g].head;
                next_[groups[g].last] = entry.file;
                groups[g].last = entry.file;
                shared_[entry.head] = true;
                shared_[entry.file] = true;
            }
            begin = end;
        }
    }

    /// Whether `file` shares its bucket with another.
    bool shared(std::uint32_t file) const { return shared_[file]; }

    /// The first file of `bucket`, or NO_INDEX.
    std::uint32_t first(const Bucket& bucket) const {
        const std::uint64_t mix = mix_of(bucket);
        auto it =
            std::lower_bound(entries_.begin(), entries_.end(), mix,
                             [](const Entry& entry, std::uint64_t m) { return entry.mix < m; });
        for (; it != entries_.end() && it->mix == mix; ++it) {
            if (it->head == it->file && it->bucket == bucket) return it->file;
        }
        return NO_INDEX;
    }

    /// The file after `file` in its bucket, or NO_INDEX.
    std::uint32_t next(std::uint32_t file) const { return next_[file]; }

    /// What sorts `bucket` among the others: equal buckets have equal mixes.
    static std::uint64_t mix_of(const Bucket& bucket) {
        return std::hash<std::string_view>{}(bucket.key) ^ (bucket.size * 0x9E3779B97F4A7C15ULL);
    }

private:
    struct Entry {
        std::uint64_t mix;
        std::uint32_t file;
        Bucket bucket;
        std::uint32_t head;  // the first file of its bucket
    };
    std::vector<Entry> entries_;
    std::vector<std::uint32_t> next_;
    std::vector<bool> shared_;
};

Bucket bucket_of(const FileRecord& file, bool names_too) {
    return {names_too ? file.key : std::string_view(), file.status.size};
}

// The first folder other than `own` that holds a file of key `key`, among `first_folders`.
struct KeyFolders {
    std::uint32_t first = NO_INDEX;
    std::uint32_t second = NO_INDEX;

    void add(std::uint32_t folder) {
        if (first == NO_INDEX) {
            first = folder;
        } else if (second == NO_INDEX && folder != first) {
            second = folder;
        }
    }
    std::uint32_t other_than(std::uint32_t own) const { return first != own ? first : second; }
};

// Hands the picks their sort keys: the relative path itself when it is ASCII (lower-cased
// as it is compared), its lower-cased form otherwise.
void pick(Scan& scan, TextArena& sort_texts, const FileRecord& file) {
    const std::string_view sort_key =
        is_ascii(file.rel_path) ? file.rel_path : sort_texts.store(to_lower(file.rel_path));
    scan.picks.push_back({file.folder, file.rel_path, sort_key});
    if (scan.explaining) scan.explaining->pick_rows.push_back(file.row);
}

ExplainedFile& row_of(Scan& scan, const FileRecord& file) {
    return scan.explaining->explanation.files[file.row];
}

void finish(Scan& scan, AllFiles& all, TextArena sort_texts) {
    for (TextArena& texts : all.texts) scan.texts.push_back(std::move(texts));
    scan.texts.push_back(std::move(sort_texts));
}

}  // namespace

Scan scan_unique_by_content(const std::vector<fs::path>& subfolders, const WalkSettings& settings,
                            unsigned threads, InOrderLimits limits, bool names_too,
                            const ContentReading& reading) {
    Scan scan;
    if (settings.explain) scan.explaining.emplace();
    AllFiles all;
    walk_all(subfolders, false, settings, threads, limits, scan, all);
    const std::vector<FileRecord>& files = all.files;
    const auto count = static_cast<std::uint32_t>(files.size());

    // Files that share a bucket with another may be the same: only they are read.
    Buckets buckets(count);
    for (std::uint32_t i = 0; i < count; ++i) buckets.add(bucket_of(files[i], names_too), i);
    buckets.seal();
    Contents contents(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        if (buckets.shared(i)) contents.need(i);
    }
    contents.read(all, settings, reading, scan.contents);

    // The files that are the same form one class: the files of one bucket whose hashes agree.
    // Sorted by bucket and hash, a class is a run of files; `class_of` names each file's class
    // by its first file in walk order.
    std::vector<std::uint32_t> class_of(count);
    for (std::uint32_t i = 0; i < count; ++i) class_of[i] = i;
    {
        struct Hashed {
            std::uint64_t mix;
            ContentHash hash;
            std::uint32_t file;
        };
        std::vector<Hashed> hashed;
        for (std::uint32_t i = 0; i < count; ++i) {
            if (const ContentHash* hash = contents.hash_of(i)) {
                hashed.push_back({Buckets::mix_of(bucket_of(files[i], names_too)), *hash, i});
            }
        }
        std::sort(hashed.begin(), hashed.end(), [](const Hashed& a, const Hashed& b) {
            if (a.mix != b.mix) return a.mix < b.mix;
            if (a.hash.high != b.hash.high) return a.hash.high < b.hash.high;
            if (a.hash.low != b.hash.low) return a.hash.low < b.hash.low;
            return a.file < b.file;
        });
        for (std::size_t begin = 0; begin < hashed.size();) {
            std::size_t end = begin + 1;
            while (end < hashed.size() && hashed[end].mix == hashed[begin].mix &&
                   hashed[end].hash == hashed[begin].hash) {
                ++end;
            }
            // A mix shared by two buckets (keys whose hashes collide) splits the run.
            for (std::size_t i = begin + 1; i < end; ++i) {
                const Bucket bucket = bucket_of(files[hashed[i].file], names_too);
                for (std::size_t j = begin; j < i; ++j) {
                    const std::uint32_t head = hashed[j].file;
                    if (class_of[head] != head || bucket_of(files[head], names_too) != bucket) {
                        continue;
                    }
                    class_of[hashed[i].file] = head;
                    break;
                }
            }
            begin = end;
        }
    }
    // Per class: how many files it has, its folders (the first two), and its newest file.
    struct ClassState {
        std::uint32_t files = 0;
        KeyFolders folders;
        std::uint32_t newest = NO_INDEX;
    };
    std::vector<ClassState> classes(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        ClassState& state = classes[class_of[i]];
        ++state.files;
        state.folders.add(files[i].folder);
        if (state.newest == NO_INDEX ||
            files[i].status.mtime_ns >= files[state.newest].status.mtime_ns) {
            state.newest = i;
        }
    }
    // When explaining: the folders that hold each name, for the files copied although their
    // names are in other folders too.
    std::unordered_map<std::string_view, KeyFolders> key_folders;
    if (scan.explaining) {
        for (const FileRecord& file : files) key_folders[file.key].add(file.folder);
    }
    TextArena sort_texts;
    for (std::uint32_t i = 0; i < count; ++i) {
        const FileRecord& file = files[i];
        const ClassState& state = classes[class_of[i]];
        if (state.files == 1 || (state.folders.second == NO_INDEX && state.newest == i)) {
            pick(scan, sort_texts, file);
            if (scan.explaining) {
                const std::uint32_t elsewhere = key_folders[file.key].other_than(file.folder);
                row_of(scan, file).deciding_folder = elsewhere;
            }
            continue;
        }
        if (!scan.explaining) continue;
        ExplainedFile& row = row_of(scan, file);
        if (state.folders.second == NO_INDEX) {
            row.reason = SkipReason::newer_same_in_folder;
            row.detail = files[state.newest].row;
            continue;
        }
        row.deciding_folder = state.folders.other_than(file.folder);
        if (names_too) {
            row.reason = SkipReason::same_file_elsewhere;
        } else {
            row.reason = SkipReason::same_content_elsewhere;
            // The first file of the class in the deciding folder, in walk order.
            for (std::uint32_t j = class_of[i]; j < count; j = buckets.next(j)) {
                if (class_of[j] == class_of[i] && files[j].folder == row.deciding_folder) {
                    row.detail = files[j].row;
                    break;
                }
            }
        }
    }
    finish(scan, all, std::move(sort_texts));
    return scan;
}

Scan scan_against_by_content(const std::vector<fs::path>& folders, const WalkSettings& settings,
                             unsigned threads, InOrderLimits limits, AgainstReasons reasons,
                             bool names_too, const ContentReading& reading) {
    Scan scan;
    if (settings.explain) scan.explaining.emplace();
    AllFiles all;
    walk_all(folders, true, settings, threads, limits, scan, all);
    const std::vector<FileRecord>& files = all.files;
    const auto count = static_cast<std::uint32_t>(files.size());
    const auto target = static_cast<std::uint32_t>(folders.size() - 1);
    const auto first_target = static_cast<std::uint32_t>(
        std::find_if(files.begin(), files.end(),
                     [&](const FileRecord& f) { return f.folder == target; }) -
        files.begin());

    // The reference files by bucket, and the first reference folder of each key.
    Buckets buckets(count);
    std::unordered_map<std::string_view, std::uint32_t> first_folder_of_key;
    for (std::uint32_t i = 0; i < first_target; ++i) {
        buckets.add(bucket_of(files[i], names_too), i);
        first_folder_of_key.try_emplace(files[i].key, files[i].folder);
    }
    buckets.seal();
    Contents contents(count);
    for (std::uint32_t i = first_target; i < count; ++i) {
        const std::uint32_t first = buckets.first(bucket_of(files[i], names_too));
        if (first == NO_INDEX) continue;
        contents.need(i);
        for (std::uint32_t j = first; j != NO_INDEX; j = buckets.next(j)) contents.need(j);
    }
    contents.read(all, settings, reading, scan.contents);

    if (scan.explaining) {
        for (std::uint32_t i = 0; i < first_target; ++i) {
            ExplainedFile& row = row_of(scan, files[i]);
            row.reason = reasons.reference_file;
            row.deciding_folder = target;
        }
    }
    TextArena sort_texts;
    for (std::uint32_t i = first_target; i < count; ++i) {
        const FileRecord& file = files[i];
        std::uint32_t same = NO_INDEX;
        for (std::uint32_t j = buckets.first(bucket_of(file, names_too)); j != NO_INDEX;
             j = buckets.next(j)) {
            if (contents.same(i, j)) {
                same = j;
                break;
            }
        }
        if (same == NO_INDEX) {
            pick(scan, sort_texts, file);
            if (scan.explaining) {
                const auto it = first_folder_of_key.find(file.key);
                if (it != first_folder_of_key.end())
                    row_of(scan, file).deciding_folder = it->second;
            }
            continue;
        }
        if (!scan.explaining) continue;
        ExplainedFile& row = row_of(scan, file);
        row.deciding_folder = files[same].folder;
        if (names_too) {
            row.reason = SkipReason::same_file_elsewhere;
        } else {
            row.reason = SkipReason::same_content_elsewhere;
            row.detail = files[same].row;
        }
    }
    finish(scan, all, std::move(sort_texts));
    return scan;
}

}  // namespace quelvar::scan
