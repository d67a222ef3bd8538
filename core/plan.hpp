#pragma once
// The copy plan of one run: where every candidate goes inside the staging folder.

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace quelvar {

/// One planned copy into the staging folder.
struct CopyPlanItem {
    std::string src;            ///< the candidate's source_path
    std::string dst;            ///< absolute destination inside the staging folder
    std::string source_folder;  ///< the candidate's source_folder, unchanged
    std::string rel_path;       ///< the candidate's rel_path, unchanged even when numbered
};

/// The plan of one run; built once and then only read.
struct CopyPlan {
    std::string run_id;
    std::string output_dir;
    std::string staging_dir;
    std::vector<CopyPlanItem> items;
};

/// Called after each staged file with (item number from 1, total).
using ProgressCallback = std::function<void(std::size_t, std::size_t)>;

}  // namespace quelvar
