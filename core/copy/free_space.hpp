#pragma once
// Whether the copies of a plan fit on the output folder's disk.

#include <cstdint>
#include <vector>

#include "core/plan.hpp"
#include "core/run_layout.hpp"

namespace quelvar {

/// The sizes of a plan's source files, as the free-space check read them.
struct SourceSizes {
    /// Per plan item, the bytes its copy moves: a sparse file's allocated bytes, else its size;
    /// 0 for a file that cannot be read.
    std::vector<std::uint64_t> moved;
    /// The files' own sizes added up.
    std::uint64_t total_size = 0;
};

/// Throws ValueError "输出目录空间不足：需要 …，可用 …" when the plan's files need more space than
/// the file system of the layout's output folder (or of the nearest folder above it that exists)
/// has free. Sparse sources count with what they have allocated; files that the copy can clone
/// within one file system count nothing; files that cannot be read count nothing (the copy reports
/// them). Throws FileError when the free space cannot be read. The sizes are read on up to `jobs`
/// threads, and returned, so that nobody reads them again.
SourceSizes check_free_space(const CopyPlan& plan, const RunLayout& layout, unsigned jobs = 1);

}  // namespace quelvar
