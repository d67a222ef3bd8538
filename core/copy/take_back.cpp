#include "core/copy/take_back.hpp"

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <system_error>
#include <unordered_set>
#include <vector>

#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/folders_below.hpp"
#include "core/platform/platform.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using platform::EntryType;
using platform::Folder;
using platform::FoldersBelow;

EntryType type_in(const Folder* folder, const fs::path& name) noexcept {
    if (folder == nullptr) return EntryType::missing;
    try {
        return folder->type_of(path_text(name));
    } catch (...) {
        return EntryType::other;  // cannot be told: not taken for missing
    }
}

void remove_quietly(const fs::path& path) noexcept {
    std::error_code ignored;
    platform::remove_entry(path, ignored);
}

// The folder `rel` below the root of `folders`; nothing when it cannot be entered.
const Folder* folder_at(FoldersBelow& folders, const fs::path& rel, bool make) noexcept {
    try {
        return make ? &folders.make(rel) : &folders.open(rel);
    } catch (...) {
        return nullptr;
    }
}

// Takes one copy back; true when it was in the output folder.
bool take_back_move(const JournalContents::Move& move, FoldersBelow& output,
                    FoldersBelow& staging) {
    const fs::path staged = to_path(move.staged);
    const fs::path final = to_path(move.final);
    const fs::path final_name = final.filename();
    const Folder* out = folder_at(output, final.parent_path(), false);
    const bool still_staged = type_in(folder_at(staging, staged.parent_path(), false),
                                      staged.filename()) != EntryType::missing;
    if (move.temp.empty()) {
        if (still_staged) {
            // Where a move gives a file its second name before it takes the first away
            // (systems without a rename that refuses to replace), a kill between the two
            // leaves the staged copy under both: the final name goes.
            const Folder* staged_in = folder_at(staging, staged.parent_path(), false);
            if (out == nullptr || staged_in == nullptr ||
                !out->same_file(path_text(final_name), *staged_in, path_text(staged.filename()))) {
                return false;
            }
            remove_quietly(out->path() / final_name);
            return true;
        }
        if (type_in(out, final_name) != EntryType::other) return false;
        const Folder* back = folder_at(staging, staged.parent_path(), true);
        if (back == nullptr) return false;
        return out->move_unless_taken(path_text(final_name), *back, path_text(staged.filename()));
    }
    // The copy went: staged file copied to the temporary name, staged file removed,
    // temporary file renamed to its final name. While the temporary file is there, the
    // final name is not this run's.
    const fs::path temp = to_path(move.temp);
    if (out == nullptr) return false;
    if (still_staged || type_in(out, temp) != EntryType::missing) {
        remove_quietly(out->path() / temp);
        return false;
    }
    if (type_in(out, final_name) != EntryType::other) return false;
    if (!out->move_unless_taken(path_text(final_name), *out, move.temp)) return false;
    remove_quietly(out->path() / temp);
    return true;
}

std::size_t depth_of(const fs::path& rel) {
    return static_cast<std::size_t>(std::distance(rel.begin(), rel.end()));
}

// The folders that the run brought into the output folder: those it made, those it moved
// whole and every folder below one of those that holds one of its copies.
std::vector<fs::path> folders_of_run(const JournalContents& journal) {
    std::unordered_set<std::string> moved(journal.moved_folders.begin(),
                                          journal.moved_folders.end());
    std::unordered_set<std::string> seen;
    std::vector<fs::path> folders;
    const auto add = [&](const fs::path& rel) {
        if (seen.insert(path_text(rel)).second) folders.push_back(rel);
    };
    for (const std::string& rel : journal.made_folders) add(to_path(rel));
    for (const std::string& rel : journal.moved_folders) add(to_path(rel));
    if (!moved.empty()) {
        for (const JournalContents::Move& move : journal.moves) {
            fs::path prefix;
            bool below_moved = false;
            for (const fs::path& part : to_path(move.final).parent_path()) {
                prefix /= part;
                if (below_moved) {
                    add(prefix);
                } else {
                    below_moved = moved.contains(path_text(prefix));
                }
            }
        }
    }
    // Deepest first, so that a folder is empty by the time its turn comes.
    std::stable_sort(folders.begin(), folders.end(), [](const fs::path& a, const fs::path& b) {
        return depth_of(a) > depth_of(b);
    });
    return folders;
}

}  // namespace

TakenBack take_back(const RunLayout& layout, const JournalContents& journal) noexcept {
    TakenBack taken;
    try {
        const Folder output = Folder::open(layout.output_dir);
        // Without the staging folder nothing tells this run's copies from others: none is
        // touched.
        std::optional<Folder> staging;
        if (output.type_of(path_text(layout.staging_dir.filename())) == EntryType::folder) {
            staging = output.child(path_text(layout.staging_dir.filename()));
        }
        if (staging) {
            FoldersBelow outputs(output);
            FoldersBelow staged(*staging);
            for (auto it = journal.moves.rbegin(); it != journal.moves.rend(); ++it) {
                try {
                    if (take_back_move(*it, outputs, staged)) ++taken.files;
                } catch (...) {
                    // This one stays; the others are still taken back.
                }
            }
        }
    } catch (...) {
    }
    std::error_code unknown;  // an entry whose type cannot be told counts as missing
    taken.record = platform::entry_type(layout.manifest_path, unknown) != EntryType::missing ||
                   platform::entry_type(layout.run_dir, unknown) != EntryType::missing;
    remove_quietly(layout.manifest_path);
    remove_quietly(layout.checksum_path);
    platform::remove_tree(layout.run_dir);
    try {
        for (const fs::path& rel : folders_of_run(journal)) {
            const fs::path folder = layout.output_dir / rel;
            if (platform::entry_type(folder, unknown) == EntryType::folder) remove_quietly(folder);
        }
    } catch (...) {
    }
    return taken;
}

}  // namespace quelvar
