#pragma once
// What a run would do, worked out before it does anything: every file the scan saw, the
// verdict on each and where the copies would land.

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "core/diff.hpp"
#include "core/scan/diff_explanation.hpp"

namespace quelvar {

/// A run reviewed before it starts; built once, then only read. It moves but does not copy.
struct Review {
    DiffResult diff;
    DiffExplanation explanation;
    /// Where each candidate would land in the output folder, in candidate order.
    std::vector<std::string> destinations;
};

/// How many files a review copies and leaves out, and why.
struct ReviewCounts {
    std::uint64_t copied_files = 0;
    std::uint64_t copied_bytes = 0;
    /// Files left out, by `SkipReason` (index 0, `none`, stays 0).
    std::array<std::uint64_t, std::size(SKIP_REASONS) + 1> skipped{};

    /// All files left out.
    std::uint64_t skipped_files() const;
};

/// The counts of one walked folder.
struct FolderReviewCounts {
    std::string name;
    ReviewCounts counts;
};

/// The counts of a whole review and of each walked folder, in walk order.
struct ReviewSummary {
    ReviewCounts total;
    std::vector<FolderReviewCounts> folders;
};

/// Counts the files of `explanation` by folder and verdict.
ReviewSummary summarize_review(const DiffExplanation& explanation);

/// A modification time for people, in local time: "YYYY-MM-DD HH:MM:SS"; "" for 0, the time
/// of a file whose time could not be read.
std::string format_file_time(std::int64_t mtime_ns);

/// Writes every file of `explanation`, in its order, as the CSV
/// "source_folder,rel_path,size,mtime,verdict,reason" (verdict "copy" or "skip", the reason in
/// Chinese for a skipped file), in the manifest's encoding, whole or not at all. Creates the file's
/// folder when it is missing. Throws FileError.
void write_review_csv(const std::filesystem::path& path, const DiffExplanation& explanation);

/// `write_review_csv` of the files of `explanation` at the indexes `files` alone, in that
/// order: a part of the review, such as the rows a filter left.
void write_review_csv(const std::filesystem::path& path, const DiffExplanation& explanation,
                      const std::vector<std::uint32_t>& files);

/// Throws ValueError "预览后文件夹已有变化（…），本次未拷贝任何文件，请重新预览" when `diff`, a
/// new scan of the reviewed options, would copy other files than `reviewed` showed: other
/// candidates, in another order, or a candidate whose size or time has changed since.
void check_candidates_match_review(const Review& reviewed, const DiffResult& diff);

/// Throws the same ValueError when the copies would land elsewhere than `reviewed` showed.
void check_destinations_match_review(const Review& reviewed,
                                     const std::vector<std::string>& destinations);

}  // namespace quelvar
