#pragma once
// The names a run's copies take in the folders of the output folder: the commit gives them,
// and the review foresees them, through this one rule.

#include <filesystem>
#include <string>
#include <unordered_set>

#include "core/numbered_name.hpp"

namespace quelvar {

/// The final names given so far in the output folder's folders. A copy keeps its planned name
/// unless an entry of its folder has that name or an earlier copy took it (as the output
/// folder's file system compares names); then it takes the first free numbered form.
class FinalNames {
public:
    /// The final name in the folder `rel_folder` (relative to the output folder) of a copy
    /// planned as `name`, taken from now on. `exists(n)` answers whether that folder holds an
    /// entry named `n`.
    template <typename Exists>
    std::string take(const std::filesystem::path& rel_folder, const std::string& name,
                     const Exists& exists) {
        std::string final = first_free_name(name, [&](const std::string& candidate) {
            return !taken_.contains(key_of(rel_folder, candidate)) && !exists(candidate);
        });
        mark_taken(rel_folder, final);
        return final;
    }

    /// Counts `name` in `rel_folder` as taken, as a name found taken since it was given.
    void mark_taken(const std::filesystem::path& rel_folder, const std::string& name);

private:
    static std::string key_of(const std::filesystem::path& rel_folder, const std::string& name);

    std::unordered_set<std::string> taken_;
};

}  // namespace quelvar
