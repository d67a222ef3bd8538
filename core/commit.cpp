#include "core/commit.hpp"

#include <cstdint>
#include <iterator>
#include <optional>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/file_copy.hpp"
#include "core/output_links.hpp"
#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using platform::EntryType;
using platform::Folder;

bool is_cross_device(const fs::filesystem_error& error) {
    return error.code() == std::errc::cross_device_link;
}

class Committer {
public:
    Committer(const RunLayout& layout, const Folder& staging, CommitJournal& journal)
        : layout_(layout),
          output_path_(layout.output_dir),
          output_(Folder::open(output_path_)),
          staging_(staging),
          journal_(journal) {
        find_unmovable_folders();
    }

    std::string commit(const fs::path& rel) {
        const fs::path rel_folder = rel.parent_path();
        if (!rel_folder.empty() && inside_moved_folder(rel_folder))
            return path_text(output_path_ / rel);
        if (!current_ || rel_folder != current_->rel_folder) {
            current_.reset();
            std::optional<CurrentFolder> opened = enter(rel_folder);
            if (!opened) return path_text(output_path_ / rel);  // its folder was moved whole
            current_ = std::move(opened);
        }
        return path_text(place_file(path_text(rel.filename())));
    }

private:
    // The pair of open folders that files of one relative folder move between.
    struct CurrentFolder {
        fs::path rel_folder;
        std::optional<Folder> output;  // empty: the output folder itself
        std::optional<Folder> staged;  // empty: the staging folder itself
    };

    const Folder& output_of(const CurrentFolder& c) const { return c.output ? *c.output : output_; }
    const Folder& staged_of(const CurrentFolder& c) const {
        return c.staged ? *c.staged : staging_;
    }

    // Opens `rel_folder` in the output folder level by level, never through a link, creating
    // the levels that are missing; at the first missing level, the staged folder of that
    // level is moved whole when nothing else needs it, and nothing is returned.
    std::optional<CurrentFolder> enter(const fs::path& rel_folder) {
        CurrentFolder c{rel_folder, std::nullopt, std::nullopt};
        fs::path prefix;
        for (const fs::path& part : rel_folder) {
            prefix /= part;
            const std::string name = path_text(part);
            const Folder& out = output_of(c);
            const Folder& staged = staged_of(c);
            switch (out.type_of(name)) {
                case EntryType::missing:
                    if (!unmovable_.contains(to_lower(path_text(prefix))) &&
                        move_folder(staged, name, out)) {
                        journal_.folder_moved(output_path_ / prefix);
                        moved_.insert(path_text(prefix));
                        return std::nullopt;
                    }
                    if (out.make_child(name)) journal_.folder_made(output_path_ / prefix);
                    break;
                case EntryType::link:
                    refuse_link_in_output(output_path_ / prefix);
                case EntryType::folder:
                case EntryType::other:  // opening it reports that it is no folder
                    break;
            }
            c.output = out.child(name);
            c.staged = staged.child(name);
        }
        return c;
    }

    // Moves the staged folder `name` in `staged` to the free name `name` in `out`; false when
    // the name was taken meanwhile or the folder cannot move in one step.
    static bool move_folder(const Folder& staged, const std::string& name, const Folder& out) {
        try {
            return staged.move_unless_taken(name, out, name);
        } catch (const fs::filesystem_error& error) {
            if (is_cross_device(error)) return false;  // a mount point: file by file instead
            throw;
        }
    }

    // Moves the staged file `name` of the current folder to its final name, numbered while
    // the name is taken; returns its final path.
    fs::path place_file(const std::string& name) {
        const fs::path folder = output_path_ / current_->rel_folder;
        std::string final_name = name;
        const NumberedName numbered(name);
        for (std::uint64_t k = 1; !move_file(name, final_name); ++k) final_name = numbered(k);
        fs::path final = folder / to_path(final_name);
        journal_.file_placed(final);
        return final;
    }

    bool move_file(const std::string& name, const std::string& final_name) {
        const Folder& out = output_of(*current_);
        const Folder& staged = staged_of(*current_);
        try {
            return staged.move_unless_taken(name, out, final_name);
        } catch (const fs::filesystem_error& error) {
            if (!is_cross_device(error)) throw;
        }
        // Across a mount point inside the output folder: a copy that never replaces, then
        // the staged file goes.
        const fs::path from = staged.path() / to_path(name);
        const fs::path to = out.path() / to_path(final_name);
        if (out.type_of(final_name) != EntryType::missing) return false;
        copy_file_to_new(from, to);
        platform::remove_entry(from);
        return true;
    }

    bool inside_moved_folder(const fs::path& rel_folder) const {
        if (moved_.empty()) return false;
        fs::path prefix;
        for (const fs::path& part : rel_folder) {
            prefix /= part;
            if (moved_.contains(path_text(prefix))) return true;
        }
        return false;
    }

    // A staged folder holds only the files of its own relative path, unless another
    // relative folder differs from it in letter case alone: on a file system that ignores
    // case both are one staged folder. Such folders are committed file by file.
    void find_unmovable_folders() {
        std::unordered_set<std::string> seen;
        std::unordered_map<std::string, std::string> spelling_of;  // lower-cased -> as planned
        fs::path previous;
        for (const std::string_view rel : layout_.destinations) {
            const fs::path rel_folder = to_path(rel).parent_path();
            if (rel_folder == previous) continue;
            previous = rel_folder;
            fs::path prefix;
            for (const fs::path& part : rel_folder) {
                prefix /= part;
                std::string text = path_text(prefix);
                if (!seen.insert(text).second) continue;
                std::string key = to_lower(text);
                const auto [it, is_new] = spelling_of.try_emplace(key, text);
                if (!is_new && it->second != text) unmovable_.insert(std::move(key));
            }
        }
    }

    const RunLayout& layout_;
    const fs::path output_path_;
    const Folder output_;
    const Folder& staging_;
    CommitJournal& journal_;
    std::optional<CurrentFolder> current_;
    std::unordered_set<std::string> unmovable_;  // lower-cased relative folders
    std::unordered_set<std::string> moved_;      // relative folders moved whole
};

}  // namespace

void CommitJournal::roll_back() noexcept {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
        if (it->kind == Kind::moved_folder) {
            platform::remove_tree(it->path);
        } else {
            try {
                platform::remove_entry(it->path);  // a made folder goes only when empty again
            } catch (const fs::filesystem_error&) {
            }
        }
    }
    entries_.clear();
}

std::vector<std::string> commit_staged_copies(const RunLayout& layout, const Folder& staging,
                                              CommitJournal& journal) {
    Committer committer(layout, staging, journal);
    std::vector<std::string> final_paths;
    final_paths.reserve(layout.destinations.size());
    for (const std::string_view rel : layout.destinations) {
        final_paths.push_back(committer.commit(to_path(rel)));
    }
    return final_paths;
}

}  // namespace quelvar
