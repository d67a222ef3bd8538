#pragma once
// What the walks of one scan found, and how each walk is set up: shared by the rules that
// pick the candidates (unique names; against reference folders) and by the computation that
// sorts them.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/diff.hpp"
#include "core/options.hpp"
#include "core/scan/diff_explanation.hpp"
#include "core/scan/file_walk.hpp"
#include "core/scan/listing_pool.hpp"
#include "core/text_arena.hpp"

namespace quelvar::scan {

/// One candidate before sorting: its folder's position among the walked folders, its
/// relative path, and the text it sorts by within the folder (the relative path itself when
/// it is ASCII, which the comparison lower-cases on the fly; its lower-cased form otherwise).
struct Pick {
    std::size_t folder;
    std::string_view rel_path;
    std::string_view sort_key;
};

/// The folders that walks passed over because they could not be read.
struct Unreadable {
    std::uint64_t count = 0;
    std::string first;  ///< in walk order

    /// Those that `walk` passed over.
    static Unreadable of(const FileWalk& walk);
    /// Adds those of a walk that comes later in walk order.
    void add(Unreadable later);
};

/// What a walk delivered, file by file, for an explanation: each file's relative path, size
/// and time, and its key's index in the folder's result (NO_INDEX for a file the file-type
/// filter leaves out).
struct FolderRows {
    struct Row {
        std::string_view rel_path;
        platform::FileStatus status;
        std::uint32_t key;
    };
    std::vector<Row> rows;
    std::uint64_t hidden_entries = 0;
    std::vector<std::string> unreadable;

    /// Takes what `walk`, now at its end, passed over.
    void end_of(const FileWalk& walk);
};

/// The explanation being built while the walks' results are taken in order, when one was
/// asked for.
struct Explaining {
    DiffExplanation explanation;
    std::vector<std::uint32_t> pick_rows;  ///< the file each pick was made from

    /// Adds the files of `folder`'s walk as `folder`'s, one of `folders`; returns the index of
    /// its first file.
    std::uint32_t add_rows(std::uint32_t folder, std::size_t folders, FolderRows& rows);
};

/// What the contents compared cost, and which files could not be read for it.
struct ContentCount {
    std::uint64_t files = 0;         ///< whose hashes were needed
    std::uint64_t bytes = 0;         ///< their sizes in all
    std::uint64_t cached_files = 0;  ///< of those, the ones the cache knew
    Unreadable unreadable;           ///< the files that could not be read, in walk order
};

/// What the walks found; the texts the views point into live in `texts`.
struct Scan {
    std::uint64_t files = 0;
    std::uint64_t filtered_out = 0;
    Unreadable unreadable;
    std::vector<Pick> picks;
    std::vector<TextArena> texts;
    std::optional<Explaining> explaining;
    ContentCount contents;
    /// Without an explanation, when names alone decide: what the run warns of.
    SizeWarnings warnings;
};

/// How every walk of one scan goes.
struct WalkSettings {
    bool exclude_hidden;
    ExtensionFilter filter;
    StopPredicate should_stop;
    ListingPool* pool;  ///< lists the folders of every walk ahead, when there is one
    bool explain;       ///< the walks also deliver the files the filter leaves out, for the rows
    /// The first walk known to have failed: the walks after it end at their next folder, as
    /// their results would be thrown away; those before it go on, so that the error reported
    /// is always that of the first failing walk in subfolder order.
    const std::atomic<std::size_t>* failed_walk;

    /// The walk of `root`, walk number `index` of the scan.
    FileWalk walk(const std::filesystem::path& root, std::size_t index) const;

    /// Whether an explaining walk's file `rel_path` passes the filter the walk did not apply.
    bool admits(std::string_view rel_path) const;
};

/// The path the walk of `root` delivers for `rel_path`: the root, then the components of the
/// relative path, joined with the native separator.
std::string walked_path(const std::string& root, std::string_view rel_path);

/// The native path texts of `folders`, in their order: the roots that `walked_path` joins to.
std::vector<std::string> native_paths(const std::vector<std::filesystem::path>& folders);

/// The sizes of `count` files, the i-th at the native path `path_of(i)`, read on up to
/// `threads` threads in batches, `should_stop` asked between them; 0 for a file whose status
/// cannot be read, as a walk's status gives it. Throws CancelledError on a stop.
std::vector<std::uint64_t> file_sizes(std::size_t count,
                                      const std::function<std::string(std::size_t)>& path_of,
                                      unsigned threads, const StopPredicate& should_stop);

}  // namespace quelvar::scan
