/*
 * Tallies the verdicts of an explained scan, writes them out as CSV rows, and refuses a run whose
 * outcome differs from the one reviewed. The two checks compare position by position and throw at
 * the first difference found. Both CSV writers share one row loop and differ only in the callback
 * that picks the rows. Times are cut to whole seconds by one helper, which the formatting and the
 * writer's reuse of formatted times both go by, so the two agree on where a second begins. No
 * state is kept between calls.
 */
#include "core/scan/review.hpp"

#include <numeric>
#include <string_view>

#include "core/local_time.hpp"
#include "core/options.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/file_status.hpp"
#include "core/record/atomic_file.hpp"
#include "core/record/csv.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// The column order must match the order in which write_review_rows_csv appends the fields of a
// row.
constexpr std::string_view REVIEW_HEADER[] = {"source_folder", "rel_path", "size",
                                              "mtime",         "verdict",  "reason"};

void count(ReviewCounts& counts, const ExplainedFile& file) {
    if (file.copied()) {
        ++counts.copied_files;
        counts.copied_bytes += file.size;
    } else {
        ++counts.skipped[static_cast<std::size_t>(file.reason)];
    }
}

[[noreturn]] void refuse_changed(const std::string& what) {
    throw ValueError("预览后文件夹已有变化（" + to_valid_utf8(what) +
                     "），本次未拷贝任何文件，请重新预览");
}

// Whole seconds towards the past, also before 1970.
std::int64_t whole_seconds(std::int64_t ns) {
    // Division truncates towards zero, so a negative remainder needs one more step down:
    // -1'500'000'000 ns gives -1 and then -2, while -2'000'000'000 ns leaves no remainder and
    // stays -2.
    std::int64_t seconds = ns / 1'000'000'000;
    if (ns % 1'000'000'000 < 0) --seconds;
    return seconds;
}

}  // namespace

std::uint64_t ReviewCounts::skipped_files() const {
    // The 64-bit start value sets the type of the sum; a plain 0 would add up in int.
    return std::accumulate(skipped.begin(), skipped.end(), std::uint64_t{0});
}

ReviewSummary summarize_review(const DiffExplanation& explanation) {
    ReviewSummary summary;
    summary.folders.reserve(explanation.folders.size());
    for (const ExplainedFolder& folder : explanation.folders) {
        summary.folders.push_back({folder.name, {}});
    }
    for (const ExplainedFile& file : explanation.files) {
        count(summary.total, file);
        // A file whose folder index lies outside the list counts in the total alone.
        if (file.folder < summary.folders.size()) count(summary.folders[file.folder].counts, file);
    }
    return summary;
}

std::string format_file_time(std::int64_t mtime_ns) {
    if (mtime_ns == 0) return {};
    return format_local_time(static_cast<std::time_t>(whole_seconds(mtime_ns)),
                             "%Y-%m-%d %H:%M:%S");
}

void check_candidates_match_review(const Review& reviewed, const DiffResult& diff) {
    const std::vector<Candidate>& then = reviewed.diff.candidates;
    const std::vector<Candidate>& now = diff.candidates;
    if (then.size() != now.size()) {
        refuse_changed("待拷贝的文件由 " + std::to_string(then.size()) + " 个变为 " +
                       std::to_string(now.size()) + " 个");
    }
    // Equal sizes, checked above, keep then[i] in range. The same files in another order are
    // refused too.
    for (std::size_t i = 0; i < now.size(); ++i) {
        if (now[i].source_path != then[i].source_path ||
            now[i].source_folder != then[i].source_folder || now[i].rel_path != then[i].rel_path) {
            refuse_changed("待拷贝的文件已不同：" + now[i].source_path);
        }
    }
    // The size and time the review showed are those of the files the run would copy.
    for (const ExplainedFile& file : reviewed.explanation.files) {
        // The index comes from the reviewed explanation but is used on the new list, which works
        // because the loop above found both lists equal at every position.
        if (!file.copied() || file.candidate() >= now.size()) continue;
        const std::string& path = now[file.candidate()].source_path;
        // The status is asked for again here rather than taken from the new diff, at the cost of
        // one query per copied file.
        const platform::FileStatus status = platform::file_status(path);
        if (status.size != file.size || status.mtime_ns != file.mtime_ns) {
            refuse_changed("文件已改变：" + path);
        }
    }
}

void check_destinations_match_review(const Review& reviewed,
                                     const std::vector<std::string>& destinations) {
    // Must come before the loop, which indexes both lists by the same i.
    if (destinations.size() != reviewed.destinations.size()) {
        refuse_changed("待拷贝的文件数已不同");
    }
    for (std::size_t i = 0; i < destinations.size(); ++i) {
        if (destinations[i] != reviewed.destinations[i]) {
            refuse_changed("目标位置已改变：" + reviewed.destinations[i]);
        }
    }
}

namespace {

// file_at(i) returns the row for i = 0, 1, 2 and so on, and null to end the output. Its pointers
// must stay valid for the whole call, since reason_of keeps one across rows.
template <typename FileAt>
void write_review_rows_csv(const fs::path& path, const DiffExplanation& explanation,
                           const FileAt& file_at) {
    // A bare file name has no parent path, so there is no folder to create.
    if (path.has_parent_path()) platform::make_folders(path.parent_path());
    AtomicFileWriter out(path);
    out.write(CSV_BYTE_ORDER_MARK);
    out.write(csv_record(REVIEW_HEADER));
    // Records are gathered into one buffer; neighbouring rows mostly share their reason and
    // often their second, so each is worded once for a run of rows.
    constexpr std::size_t CHUNK = std::size_t{64} * 1024;
    std::string chunk;
    // The chunk is below CHUNK bytes before each row, so the extra 1024 lets a row of up to that
    // length fit without reallocation; a longer one just grows the buffer.
    chunk.reserve(CHUNK + 1024);
    std::string reason;
    const ExplainedFile* reason_of = nullptr;
    std::string time;
    std::int64_t time_of_second = 0;
    bool time_known = false;
    for (std::size_t i = 0; const ExplainedFile* row = file_at(i); ++i) {
        const ExplainedFile& file = *row;
        // The last four reasons are worded afresh for every row, even when folder and reason match
        // the row before, so that no wording specific to one file carries over to the next.
        if (reason_of == nullptr || file.reason != reason_of->reason ||
            file.deciding_folder != reason_of->deciding_folder ||
            file.other_folders() != reason_of->other_folders() ||
            file.reason == SkipReason::newer_copy_in_folder ||
            file.reason == SkipReason::newer_same_in_folder ||
            file.reason == SkipReason::same_content_elsewhere ||
            file.reason == SkipReason::already_in_output) {
            reason = skip_reason_text(explanation, file);
            reason_of = &file;
        }
        const std::int64_t second = whole_seconds(file.mtime_ns);
        // 0 ns and 500'000'000 ns both fall in second 0, yet the first is written as empty and the
        // second as a date. So a zero time neither reuses the cached text nor leaves its own for
        // the next row.
        if (!time_known || second != time_of_second || file.mtime_ns == 0) {
            time = format_file_time(file.mtime_ns);
            time_of_second = second;
            time_known = file.mtime_ns != 0;
        }
        append_csv_field(chunk, explanation.folders[file.folder].name);
        chunk.push_back(',');
        append_csv_field(chunk, file.rel_path);
        chunk.push_back(',');
        // Size and time hold only digits, dashes, colons and a space, so they need no CSV quoting,
        // unlike names, paths and reasons.
        chunk.append(std::to_string(file.size));
        chunk.push_back(',');
        chunk.append(time);
        chunk.append(file.copied() ? ",copy," : ",skip,");
        append_csv_field(chunk, reason);
        chunk.append("\r\n");
        if (chunk.size() >= CHUNK) {
            out.write(chunk);
            chunk.clear();
        }
    }
    // Writes the rows gathered since the last full chunk; with no rows at all the file holds just
    // the header.
    out.write(chunk);
    out.commit();
}

}  // namespace

void write_review_csv(const fs::path& path, const DiffExplanation& explanation) {
    // Points into explanation.files instead of copying, which keeps each row valid while the
    // writer remembers it.
    write_review_rows_csv(path, explanation, [&explanation](std::size_t i) {
        return i < explanation.files.size() ? &explanation.files[i] : nullptr;
    });
}

// Rows follow the order of the indexes, and an index listed twice gives two rows.
void write_review_csv(const fs::path& path, const DiffExplanation& explanation,
                      const std::vector<std::uint32_t>& files) {
    write_review_rows_csv(path, explanation, [&](std::size_t i) {
        return i < files.size() && files[i] < explanation.files.size()
                   ? &explanation.files[files[i]]
                   : nullptr;
    });
}

}  // namespace quelvar
