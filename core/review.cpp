/*
 * Condenses a diff explanation into counts of copied and skipped files, in total and by folder,
 * and writes it as CSV with one record per file. The summary and the CSV walk the same file list
 * and both ask copied() for the verdict, so for one explanation they agree.
 */
#include "core/review.hpp"

#include <numeric>
#include <string_view>

#include "core/atomic_file.hpp"
#include "core/csv.hpp"
#include "core/local_time.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

constexpr std::string_view REVIEW_HEADER[] = {"source_folder", "rel_path", "size",
                                              "mtime",         "verdict",  "reason"};

void count(ReviewCounts& counts, const ExplainedFile& file) {
    if (file.copied()) {
        ++counts.copied_files;
        counts.copied_bytes += file.size;
    } else {
        // The reason's enum value is the slot in `skipped`, so that array needs room for the
        // highest reason.
        ++counts.skipped[static_cast<std::size_t>(file.reason)];
    }
}

}  // namespace

std::uint64_t ReviewCounts::skipped_files() const {
    // The start value sets the type of the sum; a plain 0 would add up in int.
    return std::accumulate(skipped.begin(), skipped.end(), std::uint64_t{0});
}

ReviewSummary summarize_review(const DiffExplanation& explanation) {
    ReviewSummary summary;
    summary.folders.reserve(explanation.folders.size());
    for (const ExplainedFolder& folder : explanation.folders) {
        // Keeps the explanation's folder order, so that `file.folder` can index the summary as
        // well.
        summary.folders.push_back({folder.name, {}});
    }
    for (const ExplainedFile& file : explanation.files) {
        count(summary.total, file);
        // A file whose folder index is out of range still counts in the total.
        if (file.folder < summary.folders.size()) count(summary.folders[file.folder].counts, file);
    }
    return summary;
}

std::string format_file_time(std::int64_t mtime_ns) {
    if (mtime_ns == 0) return {};
    // Whole seconds towards the past, also before 1970.
    std::int64_t seconds = mtime_ns / 1'000'000'000;
    // Division cuts towards zero: -1,500,000,000 ns gives -1 with a negative remainder, so one
    // more is taken off to reach -2.
    if (mtime_ns % 1'000'000'000 < 0) --seconds;
    return format_local_time(static_cast<std::time_t>(seconds), "%Y-%m-%d %H:%M:%S");
}

void write_review_csv(const fs::path& path, const DiffExplanation& explanation) {
    if (path.has_parent_path()) fs::create_directories(path.parent_path());
    AtomicFileWriter out(path);
    out.write(CSV_BYTE_ORDER_MARK);
    out.write(csv_record(REVIEW_HEADER));
    for (const ExplainedFile& file : explanation.files) {
        const std::string& folder = explanation.folders[file.folder].name;
        const std::string size = std::to_string(file.size);
        const std::string time = format_file_time(file.mtime_ns);
        const std::string reason = skip_reason_text(explanation, file);
        out.write(csv_record(
            {folder, file.rel_path, size, time, file.copied() ? "copy" : "skip", reason}));
    }
    out.commit();
}

}  // namespace quelvar
