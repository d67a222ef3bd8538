#pragma once
// The subfolders a run would compare, by name, for front ends that offer or name them.

#include <string>
#include <vector>

#include "core/options.hpp"

namespace quelvar {

/// The parent folder of `options`, resolved as a run resolves it, and the names of the
/// subfolders a run compares there.
struct SubfolderNames {
    std::string parent;              ///< native path
    std::vector<std::string> names;  ///< sorted as a run lists them; empty when none can be listed
};

/// The subfolders a run of `options` compares: the parent's subfolders without the output
/// folder, and without hidden ones when hidden entries are excluded. Never fails: a parent that
/// cannot be listed has no names.
SubfolderNames compared_subfolder_names(const Options& options);

}  // namespace quelvar
