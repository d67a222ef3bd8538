#pragma once
// The commit stage of the staged copy: moving the staged copies into the output folder, and
// taking them back when the run fails afterwards.

#include <filesystem>
#include <string>
#include <vector>

#include "core/platform/platform.hpp"
#include "core/run_layout.hpp"

namespace quelvar {

/// What a commit put into the output folder, in order, so that a run that fails later can
/// leave the output folder as it found it.
class CommitJournal {
public:
    /// Removes what was recorded, newest first: the files moved into place, the folders moved
    /// whole, and the folders created for them when they are empty again. Entries that were
    /// there before the run are never recorded, so they are never touched. Never throws.
    void roll_back() noexcept;

    /// Records a file moved to `path`.
    void file_placed(std::filesystem::path path) {
        entries_.push_back({Kind::file, std::move(path)});
    }
    /// Records a staged folder moved whole to `path`.
    void folder_moved(std::filesystem::path path) {
        entries_.push_back({Kind::moved_folder, std::move(path)});
    }
    /// Records a folder created at `path`.
    void folder_made(std::filesystem::path path) {
        entries_.push_back({Kind::made_folder, std::move(path)});
    }

private:
    enum class Kind { file, moved_folder, made_folder };
    struct Entry {
        Kind kind;
        std::filesystem::path path;
    };
    std::vector<Entry> entries_;
};

/// Moves every staged copy of the run of `layout` from its open staging folder `staging` (all
/// of them present there) to the output folder at its relative destination, numbering a name while
/// an entry of that name exists by then; returns the final paths in plan order and records
/// every change in `journal`. A staged folder whose place in the output folder is free is
/// moved whole, which places its files exactly where moving them one by one would. No link
/// inside the output folder is followed. Throws the platform's error when a folder cannot be
/// created or a move fails, and ValueError when a folder to enter has become a link; what was
/// moved before stays, recorded in `journal`.
std::vector<std::string> commit_staged_copies(const RunLayout& layout,
                                              const platform::Folder& staging,
                                              CommitJournal& journal);

}  // namespace quelvar
