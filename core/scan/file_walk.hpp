#pragma once
// The lazy, ordered walk of one folder tree.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/options.hpp"
#include "core/platform/file_status.hpp"

namespace quelvar {

class ListedWalk;
class ListingPool;

/// One delivered file: its path as walked (native form, links not resolved) and its path
/// relative to the walked root, "/"-separated.
struct WalkedFile {
    std::string path;
    std::string rel_path;
};

/// Walks a folder top-down and depth first: a directory's files in listing order, then its
/// subdirectories in listing order, each subtree whole. Links to folders are never entered;
/// directories that cannot be read are passed over, and counted. Files are produced one at a
/// time as the caller asks for them; the walk holds a few open directories and little memory
/// per level, however deep the tree.
class FileWalk {
public:
    FileWalk(const std::filesystem::path& root_folder, bool exclude_hidden,
             ExtensionFilter allowed_exts, StopPredicate should_stop);
    /// The same walk, with the folders opened and listed ahead by `pool`, which must outlive
    /// the walk: what it delivers, and when it stops or fails, stays exactly the same.
    FileWalk(const std::filesystem::path& root_folder, bool exclude_hidden,
             ExtensionFilter allowed_exts, StopPredicate should_stop, ListingPool& pool);
    FileWalk(FileWalk&&) noexcept;
    FileWalk& operator=(FileWalk&&) noexcept;
    ~FileWalk();

    /// The next file, or nullptr at the end; the record stays valid until the next call. Throws
    /// CancelledError when the stop predicate answers true on entering a directory, and FileError
    /// when a folder cannot be opened or read for a reason that is not the folder's own (out of
    /// handles or memory, an I/O error).
    const WalkedFile* next();

    /// The last-modification time in nanoseconds of the file `next` returned last, following
    /// a link to its target; 0 when it cannot be read.
    std::int64_t modification_time_ns() const noexcept;

    /// The size and last-modification time of the file `next` returned last, following a
    /// link to its target; zeros when they cannot be read.
    platform::FileStatus file_status() const noexcept;

    /// How many folders (the root included) were passed over so far because they could not
    /// be read: no access, vanished or replaced meanwhile, or their listing failed midway.
    std::uint64_t unreadable_folders() const noexcept;

    /// The native path of the first folder passed over as unreadable; "" while there is none.
    const std::string& first_unreadable_folder() const noexcept;

    /// The native paths of every folder passed over as unreadable so far, in walk order.
    const std::vector<std::string>& unreadable_folder_paths() const noexcept;

    /// How many hidden files and folders were passed over so far under the hidden-name rule
    /// (a hidden folder counts once, whatever it holds).
    std::uint64_t hidden_entries() const noexcept;

    /// How many files so far the extension filter left out (hidden files not counted).
    std::uint64_t filtered_out_files() const noexcept;

    class iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = WalkedFile;
        using difference_type = std::ptrdiff_t;
        using pointer = const WalkedFile*;
        using reference = const WalkedFile&;

        iterator() = default;
        explicit iterator(FileWalk* walk) : walk_(walk), current_(walk->next()) {}
        reference operator*() const { return *current_; }
        pointer operator->() const { return current_; }
        iterator& operator++() {
            current_ = walk_->next();
            return *this;
        }
        void operator++(int) { ++*this; }
        bool operator==(const iterator& other) const { return current_ == other.current_; }

    private:
        FileWalk* walk_ = nullptr;
        const WalkedFile* current_ = nullptr;
    };

    /// Starts the walk; a walk can be iterated once.
    iterator begin() { return iterator(this); }
    iterator end() { return {}; }

private:
    std::unique_ptr<ListingPool> own_pool_;  // none when the walk was given a pool
    std::unique_ptr<ListedWalk> walk_;
};

}  // namespace quelvar
