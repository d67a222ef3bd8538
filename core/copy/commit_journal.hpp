#pragma once
// The commit's journal. Before the first staged copy moves into the output folder, the run
// writes down every move it will make and every folder it will create, and waits until that
// is on disk; a step that turns out otherwise (a name taken meanwhile, a move across file
// systems) is written down before it is taken. Whoever finds the run dead, its own failure
// path or a later run after a kill or a power cut, can then take back exactly what the run
// placed, and nothing that another run placed.
//
// The journal lies beside the staging folder: ".staging_<id>.journal". It is text. The first
// line is "quelvar commit journal 1"; then come batches of lines, each ending with a line
// "end". A batch without its end never reached the disk whole, and nothing it announced was
// done. The fields of a line are separated by a tab; in a path, "%", the tab and the control
// characters are written as "%" and two hexadecimal digits. Paths are relative, in the
// platform's form: a staged copy's to the staging folder, all others to the output folder.
//
//   folder <rel>                    a folder the run creates, parents first (the record's
//                                   folders included)
//   moved <rel>                     a staged folder moved whole to the same place
//   file <staged> [<final>]         a staged copy moved to <final> (left out: the same place)
//   copy <staged> <final> <temp>    a copy across file systems, through the temporary file
//                                   <temp> in <final>'s folder
//
// A later line about a staged copy replaces the earlier one. Whether a copy was placed is
// told by the staging folder: a staged copy that has left it was moved (or, for a "copy",
// its temporary file is gone too). The take-back keeps that true by moving each copy back.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/platform/file.hpp"
#include "core/run_layout.hpp"

namespace quelvar {

/// What a commit journal announces, as read back.
struct JournalContents {
    /// One staged copy and where it goes.
    struct Move {
        std::string staged;  ///< relative to the staging folder
        std::string final;   ///< relative to the output folder
        std::string temp;    ///< a copy across file systems: its temporary name; else empty
        bool operator==(const Move&) const = default;
    };
    std::vector<std::string> made_folders;   ///< in the order of creation
    std::vector<std::string> moved_folders;  ///< staged folders moved whole
    std::vector<Move> moves;                 ///< the last word on each staged copy
};

/// The journal of one run's commit, written as the commit goes.
class CommitJournal {
public:
    CommitJournal() = default;
    CommitJournal(const CommitJournal&) = delete;
    CommitJournal& operator=(const CommitJournal&) = delete;

    /// Creates the journal of the run of `layout` (whose staging folder it must hold). Throws
    /// FileError, also when a journal of that run exists.
    void begin(const RunLayout& layout);

    /// Announces a folder that the run creates at `rel`.
    void will_make_folder(std::string_view rel);
    /// Announces the staged folder `rel` moving whole to the same place.
    void will_move_folder(std::string_view rel);
    /// Announces the staged copy `staged` moving to `final`.
    void will_move_file(std::string_view staged, std::string_view final);
    /// Announces the staged copy `staged` copied to `final` through `temp`, a name in the
    /// folder of `final`.
    void will_copy_file(std::string_view staged, std::string_view final, std::string_view temp);

    /// Writes what was announced since the last call and waits until it is on disk: only then may
    /// those steps be taken. Throws FileError.
    void write_through();

    /// Closes the journal's file; nothing more is announced. Never throws.
    void close() noexcept;

    /// Takes back what the run placed, as its journal on disk tells (`take_back`); does
    /// nothing before `begin`. Never throws.
    void roll_back() noexcept;

private:
    void write_pending();
    void line(std::string_view kind, std::initializer_list<std::string_view> fields);

    std::optional<RunLayout> layout_;  // set by begin, without destinations
    platform::File file_;
    std::string pending_;
    bool folder_synced_ = false;
};

/// Reads the journal at `path`: what its whole batches announce. Nothing when there is no journal
/// there. Throws FileError when it cannot be read.
std::optional<JournalContents> read_commit_journal(const std::filesystem::path& path);

}  // namespace quelvar
