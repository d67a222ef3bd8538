#include "core/copy/commit.hpp"

#include <cstdint>
#include <numeric>
#include <optional>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "core/copy/file_copy.hpp"
#include "core/copy/final_names.hpp"
#include "core/name_key.hpp"
#include "core/output_links.hpp"
#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/file.hpp"
#include "core/platform/folders_below.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using platform::EntryType;
using platform::Folder;
using platform::FoldersBelow;

bool is_cross_device(const fs::filesystem_error& error) {
    return error.code() == std::errc::cross_device_link;
}

// A folder of the output folder as the commit finds it: there already, made by the commit,
// or a staged folder that the commit moves there whole.
enum class Place { existing, made, moved };

// One step of the commit, in the order taken.
struct Step {
    enum class Kind : std::uint8_t { make_folder, move_folder, move_file };
    Kind kind;
    std::size_t index;  // the folder's among `folders_`, or the item's
};

class Committer {
public:
    Committer(const RunLayout& layout, const Folder& staging, CommitJournal& journal)
        : layout_(layout),
          output_path_(layout.output_dir),
          output_(Folder::open(output_path_)),
          outputs_(output_),
          stageds_(staging),
          journal_(journal),
          final_paths_(layout.destinations.size()) {
        find_unmovable_folders();
    }

    std::vector<std::string> commit() {
        journal_.begin(layout_);
        announce_record_folders();
        std::vector<std::size_t> items(layout_.destinations.size());
        std::iota(items.begin(), items.end(), std::size_t{0});
        const std::vector<Step> steps = plan(items);
        journal_.write_through();
        take(steps);
        journal_.close();
        // Where the file system journals its renames in order (ext4 among them), this puts
        // every move on disk before the manifest and the record that list them. One call:
        // a sync per folder of the output costs seconds on trees of many folders.
        platform::sync_folder(output_path_);
        return std::move(final_paths_);
    }

private:
    struct Known {
        Place place;
        std::size_t folder;  // among `folders_`, for folders made or moved
    };

    // Works out the steps that place `items`, announcing each in the journal.
    std::vector<Step> plan(const std::vector<std::size_t>& items) {
        std::vector<Step> steps;
        steps.reserve(items.size());
        for (const std::size_t i : items) {
            const fs::path rel = to_path(layout_.destinations[i]);
            const fs::path rel_folder = rel.parent_path();
            const Known known = place_of(rel_folder, steps);
            if (known.place == Place::moved) {
                covered_[known.folder].push_back(i);
            } else {
                steps.push_back({Step::Kind::move_file, i});
            }
            // Only an existing folder may hold a name already: a new one holds this run's
            // copies alone, and their names differ.
            const bool existing = known.place == Place::existing;
            const std::string name = path_text(rel.filename());
            const std::string final_name = existing ? free_name(rel_folder, name) : name;
            set_final(i, rel_folder, final_name);
            journal_.will_move_file(layout_.destinations[i],
                                    path_text(rel_folder / to_path(final_name)));
        }
        return steps;
    }

    // Where the relative folder `rel_folder` stands, level by level: levels met for the
    // first time are tested in the output folder, and a missing one becomes a staged folder
    // moved whole (which carries everything below it) or, where that cannot be, a folder made.
    Known place_of(const fs::path& rel_folder, std::vector<Step>& steps) {
        // Plans list the files of one folder together.
        if (last_ && last_->first == rel_folder) return last_->second;
        const Known known = find_place(rel_folder, steps);
        last_.emplace(rel_folder, known);
        return known;
    }

    Known find_place(const fs::path& rel_folder, std::vector<Step>& steps) {
        Known parent{Place::existing, 0};
        fs::path prefix;
        for (const fs::path& part : rel_folder) {
            const fs::path above = prefix;
            prefix /= part;
            std::string key = path_text(prefix);
            if (const auto it = known_.find(key); it != known_.end()) {
                if (it->second.place == Place::moved) return it->second;
                parent = it->second;
                continue;
            }
            const EntryType type = parent.place == Place::existing
                                       ? outputs_.open(above).type_of(path_text(part))
                                       : EntryType::missing;
            switch (type) {
                case EntryType::missing: {
                    const bool movable = !unmovable_.contains(destination_key(key));
                    const Known known{movable ? Place::moved : Place::made, folders_.size()};
                    folders_.push_back(prefix);
                    covered_.emplace_back();
                    if (movable) {
                        journal_.will_move_folder(key);
                        steps.push_back({Step::Kind::move_folder, known.folder});
                    } else {
                        journal_.will_make_folder(key);
                        steps.push_back({Step::Kind::make_folder, known.folder});
                    }
                    known_.emplace(std::move(key), known);
                    if (movable) return known;
                    parent = known;
                    break;
                }
                case EntryType::link:
                    refuse_link_in_output(output_path_ / prefix);
                case EntryType::folder:
                case EntryType::other:  // entering it reports that it is no folder
                    parent = {Place::existing, 0};
                    known_.emplace(std::move(key), parent);
                    break;
            }
        }
        return parent;
    }

    // The final name in the existing folder `rel_folder` of a copy planned as `name`.
    std::string free_name(const fs::path& rel_folder, const std::string& name) {
        const Folder& out = outputs_.open(rel_folder);
        return final_names_.take(rel_folder, name, [&out](const std::string& candidate) {
            return out.type_of(candidate) != EntryType::missing;
        });
    }

    void set_final(std::size_t i, const fs::path& rel_folder, const std::string& final_name) {
        final_paths_[i] = path_text(output_path_ / rel_folder / to_path(final_name));
    }

    // A new final name for item `i`, whose name was taken since it was planned (and so
    // stays taken).
    std::string renumber(std::size_t i, const fs::path& rel_folder) {
        const fs::path rel = to_path(layout_.destinations[i]);
        final_names_.mark_taken(rel_folder, path_text(to_path(final_paths_[i]).filename()));
        std::string final_name = free_name(rel_folder, path_text(rel.filename()));
        set_final(i, rel_folder, final_name);
        return final_name;
    }

    // The record comes after the commit; its folders are the run's if they are missing now.
    void announce_record_folders() {
        bool missing = false;
        for (const std::string& rel : record_folders()) {
            const fs::path path = to_path(rel);
            missing =
                missing || outputs_.open(path.parent_path()).type_of(path_text(path.filename())) ==
                               EntryType::missing;
            if (missing) journal_.will_make_folder(path_text(path));
        }
    }

    void take(const std::vector<Step>& steps) {
        for (const Step& step : steps) {
            switch (step.kind) {
                case Step::Kind::make_folder:
                    make_folder(folders_[step.index]);
                    break;
                case Step::Kind::move_folder:
                    move_folder(step.index);
                    break;
                case Step::Kind::move_file:
                    move_file(step.index);
                    break;
            }
        }
    }

    void make_folder(const fs::path& rel) {
        const Folder& parent = outputs_.open(rel.parent_path());
        const std::string name = path_text(rel.filename());
        if (parent.type_of(name) == EntryType::link) refuse_link_in_output(output_path_ / rel);
        static_cast<void>(parent.make_child(name));  // one made meanwhile serves as well
    }

    void move_folder(std::size_t folder) {
        const fs::path& rel = folders_[folder];
        const std::string name = path_text(rel.filename());
        const Folder& out = outputs_.open(rel.parent_path());
        const Folder& staged = stageds_.open(rel.parent_path());
        try {
            if (staged.move_unless_taken(name, out, name)) return;
        } catch (const fs::filesystem_error& error) {
            if (!is_cross_device(error)) throw;  // a mount point: file by file instead
        }
        // Taken meanwhile, or across a mount point: its copies go one by one, into the
        // folder that is there now or one made for them, announced before they go.
        unmovable_.insert(destination_key(path_text(rel)));
        known_.erase(path_text(rel));
        last_.reset();
        const std::vector<Step> steps = plan(covered_[folder]);
        journal_.write_through();
        take(steps);
    }

    void move_file(std::size_t i) {
        const fs::path rel = to_path(layout_.destinations[i]);
        const fs::path rel_folder = rel.parent_path();
        const std::string name = path_text(rel.filename());
        std::string final_name = path_text(to_path(final_paths_[i]).filename());
        for (;;) {
            const Folder& out = outputs_.open(rel_folder);
            const Folder& staged = stageds_.open(rel_folder);
            try {
                if (staged.move_unless_taken(name, out, final_name)) return;
            } catch (const fs::filesystem_error& error) {
                if (!is_cross_device(error)) throw;
                copy_across(i, rel_folder, final_name);
                return;
            }
            // Taken since it was planned.
            final_name = renumber(i, rel_folder);
            journal_.will_move_file(layout_.destinations[i],
                                    path_text(rel_folder / to_path(final_name)));
            journal_.write_through();
        }
    }

    // Across a mount point inside the output folder: a copy under a temporary name of this
    // run, then the staged file goes, then the copy takes its final name. Until that rename,
    // the final name is not this run's; after it, the staged file is gone.
    void copy_across(std::size_t i, const fs::path& rel_folder, std::string final_name) {
        const std::string_view staged_rel = layout_.destinations[i];
        const std::string temp = temp_file_prefix(layout_.run_id) + std::to_string(i) + ".tmp";
        const auto announce = [&] {
            journal_.will_copy_file(staged_rel, path_text(rel_folder / to_path(final_name)), temp);
            journal_.write_through();
        };
        announce();
        const fs::path staged_file =
            stageds_.open(rel_folder).path() / to_path(staged_rel).filename();
        const Folder& out = outputs_.open(rel_folder);
        copy_file_to_new(staged_file, out.path() / to_path(temp));
        platform::remove_entry(staged_file);
        while (!out.move_unless_taken(temp, out, final_name)) {
            final_name = renumber(i, rel_folder);
            announce();
        }
    }

    // A staged folder holds only the files of its own relative path, unless another
    // relative folder differs from it in letter case alone: on a file system that ignores
    // case both are one staged folder. Such folders are committed file by file.
    void find_unmovable_folders() {
        std::unordered_set<std::string> seen;
        std::unordered_map<std::string, std::string> spelling_of;  // key -> as planned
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
                std::string key = destination_key(text);
                const auto [it, is_new] = spelling_of.try_emplace(key, text);
                if (!is_new && it->second != text) unmovable_.insert(std::move(key));
            }
        }
    }

    const RunLayout& layout_;
    const fs::path output_path_;
    const Folder output_;
    FoldersBelow outputs_;
    FoldersBelow stageds_;
    CommitJournal& journal_;
    std::vector<std::string> final_paths_;
    std::unordered_map<std::string, Known> known_;    // relative folders of the output folder
    std::optional<std::pair<fs::path, Known>> last_;  // the folder asked for last
    std::vector<fs::path> folders_;                   // made or moved, relative
    std::vector<std::vector<std::size_t>> covered_;   // per moved folder: the items it carries
    FinalNames final_names_;                          // given in existing folders
    std::unordered_set<std::string> unmovable_;       // keys of relative folders
};

}  // namespace

std::vector<std::string> commit_staged_copies(const RunLayout& layout, const Folder& staging,
                                              CommitJournal& journal) {
    return Committer(layout, staging, journal).commit();
}

}  // namespace quelvar
