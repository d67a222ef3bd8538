#pragma once
// The lazy, ordered walk of one folder tree.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

#include "core/options.hpp"

namespace quelvar {

/// One delivered file: its path as walked (native form, links not resolved) and its path
/// relative to the walked root, "/"-separated.
struct WalkedFile {
    std::string path;
    std::string rel_path;
};

/// Walks a folder top-down and depth first: a directory's files in listing order, then its
/// subdirectories in listing order, each subtree whole. Links to folders are never entered;
/// directories that cannot be listed are passed over silently. Files are produced one at a
/// time as the caller asks for them.
class FileWalk {
public:
    FileWalk(std::filesystem::path root_folder, bool exclude_hidden, ExtensionFilter allowed_exts,
             StopPredicate should_stop);
    FileWalk(FileWalk&&) noexcept;
    FileWalk& operator=(FileWalk&&) noexcept;
    ~FileWalk();

    /// The next file, or nullptr at the end; the record stays valid until the next call.
    /// Throws CancelledError when the stop predicate answers true on entering a directory.
    const WalkedFile* next();

    /// The last-modification time in nanoseconds of the file `next` returned last, following
    /// a link to its target; 0 when it cannot be read.
    std::int64_t modification_time_ns() const noexcept;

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
    struct Frame;
    void enter(std::string dir_text, std::string rel_prefix, const std::string& name);
    bool admits(std::string_view name) const;

    std::filesystem::path root_;
    bool exclude_hidden_;
    ExtensionFilter allowed_exts_;
    StopPredicate should_stop_;
    bool started_ = false;
    std::vector<Frame> stack_;
    WalkedFile current_;
    std::string name_;  // the entry being looked at; its buffer is reused
};

}  // namespace quelvar
