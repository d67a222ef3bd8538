/*
 * Runs one table of moves through two implementations, the seam's Folder and the portable rename,
 * and checks that a taken name gives EEXIST and leaves both sides as they were. Both are wrapped
 * to one signature and answer with an error number, so the same expectations serve for each.
 * Source and target entries are laid out with different marks, the move runs, and both places are
 * read back, so the marks tell whose content stands where. A second test moves onto a separately
 * mounted file system and expects EXDEV.
 */
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>

#include "core/platform/platform.hpp"
#include "core/platform/posix_folder.hpp"
#include "tests/support/temp_tree.hpp"
#include "tests/support/tiny_file_system.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::read_file;
using testing::TempTree;

// A move from the folder `from` to the folder `to`: 0, or the error number (EEXIST when the
// name there is taken).
using Move = std::function<int(const fs::path& from, const std::string& name, const fs::path& to,
                               const std::string& to_name)>;

// The move the build uses, through the seam.
int move_through_folder(const fs::path& from, const std::string& name, const fs::path& to,
                        const std::string& to_name) {
    // A false result becomes EEXIST and a thrown filesystem_error becomes its code, so this move
    // can be compared number for number with the portable one.
    try {
        const platform::Folder there = platform::Folder::open(to);
        return platform::Folder::open(from).move_unless_taken(name, there, to_name) ? 0 : EEXIST;
    } catch (const fs::filesystem_error& error) {
        return error.code().value();
    }
}

// The move every POSIX system can make, which Linux falls back on where a file system refuses
// its flag and the portable build always takes.
int move_portably(const fs::path& from, const std::string& name, const fs::path& to,
                  const std::string& to_name) {
    const int from_fd = ::open(from.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    const int to_fd = ::open(to.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // Held in a local so that both descriptors are closed whether the move succeeded or not.
    const int result =
        platform::rename_no_replace_portably(from_fd, name.c_str(), to_fd, to_name.c_str());
    ::close(from_fd);
    ::close(to_fd);
    return result;
}

// What stands at a name before and after a move.
enum class Entry { none, file, folder, empty_folder, link };

// A file carries the mark itself and a folder carries it in inner.txt; empty folders and links
// have no content to mark and are told apart by kind alone.
void make(const TempTree& tree, const std::string& rel, Entry entry, const std::string& mark) {
    switch (entry) {
        case Entry::none:
            break;
        case Entry::file:
            tree.file(rel, mark);
            break;
        case Entry::folder:
            tree.file(rel + "/inner.txt", mark);
            break;
        case Entry::empty_folder:
            tree.dir(rel);
            break;
        case Entry::link:
            // The target is never created, so the link dangles: a check that follows links would
            // take the name for free.
            tree.symlink("nowhere", rel);
            break;
    }
}

void expect_entry(const fs::path& path, Entry entry, const std::string& mark,
                  const std::string& label) {
    switch (entry) {
        case Entry::none:
            // symlink_status does not follow links, so even a dangling link left at the name
            // counts as something there.
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << label << ": " << path;
            break;
        case Entry::file:
            EXPECT_EQ(read_file(path), mark) << label << ": " << path;
            break;
        case Entry::folder:
            EXPECT_EQ(read_file(path / "inner.txt"), mark) << label << ": " << path;
            break;
        case Entry::empty_folder:
            // The emptiness matters as much as the kind: it would show an entry that was moved
            // into the folder instead of being refused.
            EXPECT_TRUE(fs::is_directory(path) && fs::is_empty(path)) << label << ": " << path;
            break;
        case Entry::link:
            EXPECT_TRUE(fs::is_symlink(path)) << label << ": " << path;
            break;
    }
}

TEST(MovesTest, NothingTakenIsEverReplacedAndEveryKindMoves) {
    struct Case {
        const char* label;
        Entry moved;
        Entry there;
        int result;
    };
    const Case cases[] = {
        {"file to a free name", Entry::file, Entry::none, 0},
        {"folder to a free name", Entry::folder, Entry::none, 0},
        {"file onto a file", Entry::file, Entry::file, EEXIST},
        {"file onto a dangling link", Entry::file, Entry::link, EEXIST},
        {"file onto an empty folder", Entry::file, Entry::empty_folder, EEXIST},
        // A plain rename would replace the empty folder.
        {"folder onto an empty folder", Entry::folder, Entry::empty_folder, EEXIST},
        {"folder onto a file", Entry::folder, Entry::file, EEXIST},
    };
    const std::pair<const char*, Move> moves[] = {{"this build's", move_through_folder},
                                                  {"portable", move_portably}};
    TempTree tree;
    // Counts on across both moves, so the first uses case0 to case6 and the second case7 to
    // case13, and neither meets the other's leftovers.
    int n = 0;
    for (const auto& [way, move] : moves) {
        for (const Case& c : cases) {
            const std::string label = std::string(way) + ", " + c.label;
            const std::string base = "case" + std::to_string(n++);
            make(tree, base + "/from/x", c.moved, "moved");
            // Made on its own because Entry::none creates nothing, and the move has to open this
            // folder even when the name in it is free.
            tree.dir(base + "/to");
            make(tree, base + "/to/y", c.there, "there before");
            EXPECT_EQ(move(tree.path(base + "/from"), "x", tree.path(base + "/to"), "y"), c.result)
                << label;
            if (c.result == 0) {
                expect_entry(tree.path(base + "/from/x"), Entry::none, "", label);
                expect_entry(tree.path(base + "/to/y"), c.moved, "moved", label);
            } else {
                expect_entry(tree.path(base + "/from/x"), c.moved, "moved", label);
                expect_entry(tree.path(base + "/to/y"), c.there, "there before", label);
            }
        }
    }
}

TEST(MovesTest, AMoveAcrossFileSystemsFailsAsSuchAndLeavesBothSides) {
    TempTree tree;
    // Declared after the tree and so destroyed before it, since its mount point lies inside the
    // tree.
    const testing::TinyFileSystem other(tree.path("other"), "1m");
    if (!other.mounted()) GTEST_SKIP() << "mounting a tmpfs is not permitted here";
    tree.file("from/file", "moved");
    tree.file("from/folder/inner.txt", "moved");
    // Both moves can use the same two entries because a refused move leaves the source in place
    // and the target name free for the next one.
    for (const Move& move : {Move(move_through_folder), Move(move_portably)}) {
        for (const char* name : {"file", "folder"}) {
            EXPECT_EQ(move(tree.path("from"), name, tree.path("other"), name), EXDEV) << name;
            EXPECT_TRUE(fs::exists(tree.path("from") / name)) << name;
            EXPECT_FALSE(fs::exists(tree.path("other") / name)) << name;
        }
    }
}

}  // namespace
}  // namespace quelvar
