#pragma once
// The commit stage of the staged copy: moving the staged copies into the output folder, each
// step written down in the run's journal before it is taken.

#include <string>
#include <vector>

#include "core/copy/commit_journal.hpp"
#include "core/platform/platform.hpp"
#include "core/run_layout.hpp"

namespace quelvar {

/// Moves every staged copy of the run of `layout` from its open staging folder `staging` (all
/// of them present there) to the output folder at its relative destination, numbering a name
/// while an entry of that name exists by then; returns the final paths in plan order.
///
/// First every step is worked out and announced in `journal` (begun here): the folders it
/// creates (the record's among them), the staged folders it moves whole and every copy's
/// final place; only once that is on disk does anything move. A step that turns out
/// otherwise (a name taken meanwhile, a move across file systems) is announced before it is
/// taken. A staged folder whose place in the output folder is free is moved whole, which
/// places its files exactly where moving them one by one would. No link inside the output
/// folder is followed. Throws the platform's error when a folder cannot be created, a move
/// fails or the journal cannot be written, and ValueError when a folder to enter is a link;
/// what was moved before stays until `journal.roll_back()` takes it back.
std::vector<std::string> commit_staged_copies(const RunLayout& layout,
                                              const platform::Folder& staging,
                                              CommitJournal& journal);

}  // namespace quelvar
