#pragma once
// The texts that show a run to its user, shared by the window and the command line so that
// both say exactly the same thing.

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/hash_cache.hpp"
#include "core/diff.hpp"
#include "core/options.hpp"
#include "runner/copy_meter.hpp"
#include "runner/ui_event.hpp"

namespace quelvar {

inline constexpr std::string_view START_TEXT = "开始处理...";
inline constexpr std::string_view PREVIEW_START_TEXT = "开始预览...";
inline constexpr std::string_view STOPPING_TEXT = "正在停止...";
inline constexpr std::string_view SCANNING_STATUS = "扫描中...";
inline constexpr std::string_view STOPPING_STATUS = "停止中...";
/// After the last file is copied: the copies move into place, the manifest and the record
/// are written.
inline constexpr std::string_view FINISHING_STATUS = "整理文件中...";
/// The status while the contents of files are read to compare them.
inline constexpr std::string_view CONTENT_STATUS = "比较内容中...";
/// The words before the command line's bar during a copy and while contents are read.
inline constexpr std::string_view COPY_BAR_LABEL = "拷贝中";
inline constexpr std::string_view CONTENT_BAR_LABEL = "比较内容中";
/// The same while staged copies are read back, and while an output folder is checked.
inline constexpr std::string_view READ_BACK_BAR_LABEL = "校验中";
inline constexpr std::string_view CHECK_BAR_LABEL = "检查中";
inline constexpr std::string_view MISSING_FOLDERS_TEXT = "请选择父文件夹与输出目录";
inline constexpr std::string_view UNKNOWN_ERROR_TEXT = "未知错误";

/// How a run ended.
enum class RunOutcome { succeeded, cancelled, failed };

/// What a "done" event shows: the final status, the log lines in order and what the window
/// keeps or opens from it.
struct DoneDisplay {
    RunOutcome outcome = RunOutcome::failed;
    std::string status;
    std::vector<std::string> log_lines;
    std::string error;          ///< failed runs: the bare message for the error box
    std::string manifest_path;  ///< successful runs: the manifest to remember, or empty
    SharedReview review;        ///< a run that only reviewed: what it found
    /// Successful runs that passed over folders they could not read: the text of a box that
    /// cannot be missed, as the results may be wrong; empty otherwise.
    std::string notice;
    /// A check of an output folder: its CheckResult; empty for a run.
    std::string check;
};

/// `seconds` in the shortest decimal form that reads back to the same value, with at least
/// one decimal: 3 gives "3.0", 12.5 gives "12.5", 0.25 gives "0.25".
std::string format_elapsed(double seconds);

/// The status line while copying: "拷贝中... ({current}/{total})".
std::string copy_status(std::int64_t current, std::int64_t total);

/// The log line that sums up a scan: "扫描完成：子文件夹 …；扫描文件 …；纳入比较 …；候选 …".
std::string scan_summary_text(const DiffResult& diff);

/// The log line after a scan that compared contents: how many files it read (or took from
/// the hash cache), and their bytes.
std::string contents_compared_text(const DiffResult& diff);

/// The log line of a scan that could not read the contents of `count` files, `first` naming
/// the first of them: each was taken for different from every other file.
std::string unreadable_contents_text(std::uint64_t count, std::string_view first);

/// The log line of a hash cache that met a damaged file or could not be used.
std::string hash_cache_notice_text(const CacheNotice& notice);

/// What the hint and the review say when the subfolder newest by modification time,
/// `by_time` (changed last at `mtime_ns`), is not the one last by name, `last_by_name`: "按修改
/// 时间最新的是 2023-06（今天有改动），按名称排在最后的是 2024-01". The change is dated "今天" or
/// "昨天" after the local day of `now`, otherwise by its local date.
std::string latest_not_last_by_name_text(std::string_view by_time, std::int64_t mtime_ns,
                                         std::string_view last_by_name, std::time_t now);

/// The review's line of `latest_not_last_by_name_text` when the times chose the latest folder
/// of `diff` and it is not the last of the subfolders by name; "" otherwise.
std::string latest_order_note(const DiffResult& diff, const DiffExplanation& explanation,
                              std::time_t now);

/// The log line naming the latest subfolder that a run compares against the others, and
/// whether the options named it rather than the times choosing it.
std::string latest_folder_text(std::string_view folder, bool given = false);

/// What follows the name of a latest folder chosen by name, wherever it is shown.
inline constexpr std::string_view LATEST_GIVEN_MARK = "（已指定）";

/// The log line naming the baseline and the compared subfolder.
std::string baseline_and_compare_text(std::string_view baseline, std::string_view compare);

/// The log line every hundredth file of a copy (and its first and last): "拷贝进度：i/total".
std::string copy_progress_text(std::size_t i, std::size_t total);

/// The log line after a scan that passed over `count` folders it could not read, `first`
/// naming the first of them.
std::string unreadable_folders_text(std::uint64_t count, std::string_view first);

/// The log line after a scan whose extension filter left out every one of the `count` files
/// the walks saw, naming the extensions `allowed` lets through.
std::string filtered_out_text(std::uint64_t count, const ExtensionSet& allowed);

/// What a window says in a box at the end of a run that passed over `count` folders it could
/// not read, `first` naming the first of them.
std::string unreadable_folders_notice(std::uint64_t count, std::string_view first);

/// The log line of a run that skips what the output folder already holds: the `count`
/// candidates it holds a copy of.
std::string held_copies_text(std::uint64_t count);

/// The log line of a run that skips what the output folder already holds, when `count` of
/// the earlier manifests there could not be read whole.
std::string unreadable_manifests_text(std::uint64_t count);

/// The log line of a run that cleared away staging folders left by runs that died: `count`
/// of them, `first` naming one.
std::string removed_staging_text(std::size_t count, std::string_view first);

/// The log line of a run that took back from the output folder what the dead run `run_id`
/// had placed there: `files` copies, and its manifest or record when `record`.
std::string taken_back_text(std::string_view run_id, std::size_t files, bool record);

/// How fast a copy goes and how long it has left, as `meter` stands after `seconds` of
/// copying: "12.3 MB/秒  剩余 01:05" (files per second while the bytes are unknown; hours
/// shown as "1:02:03"), or "剩余 --:--" before anything is done.
std::string copy_pace_text(const CopyMeter& meter, double seconds);

/// `count` in decimal with a "," between groups of three digits: 1234567 gives "1,234,567".
std::string format_count(std::uint64_t count);

/// The summary after a copy: "已拷贝 1,234 个文件，共 5.6 GB".
std::string copied_summary_text(std::uint64_t files, std::uint64_t bytes);

/// Where a warning about files left out by name points the person: to the match that compares
/// contents as well.
inline constexpr std::string_view MATCH_BY_CONTENT_HINT =
    "匹配方式选“文件名/路径相同且内容相同”可按内容比较，拷贝这些文件";

/// Before a run copies again files the output folder holds from earlier runs (`count` of
/// them), because 跳过输出目录中已有的文件 is off.
std::string earlier_copies_warning(std::uint64_t count);

/// The review's button that compares names and contents and reviews again, and its tooltip.
inline constexpr std::string_view REVIEW_BY_CONTENT_TEXT = "按内容比较后重新预览";
inline constexpr std::string_view REVIEW_BY_CONTENT_TIP =
    "将匹配方式改为“文件名/路径相同且内容相同”，再预览一次：同名而内容不同的文件也会拷贝";

/// The warning of a unique-name run that leaves out `left_out` files for their names, of which
/// `of_other_sizes` share their name with files of other sizes (`example` naming one name).
std::string same_names_warning(std::uint64_t left_out, std::uint64_t of_other_sizes,
                               std::string_view example);

/// The warning of a unique-name run that leaves out `of_other_sizes` files for a newer file of
/// their name in their own subfolder whose size differs (`example` naming one).
std::string newer_copies_warning(std::uint64_t of_other_sizes, std::string_view example);

/// The warning of a latest or baseline run that leaves out `left_out` files for their relative
/// paths, of which `of_other_sizes` differ in size from the file there (`example` naming one).
std::string same_paths_warning(std::uint64_t left_out, std::uint64_t of_other_sizes,
                               std::string_view example);

/// What the window's box says at the end of a run that warned of files left out by name or
/// path although their sizes differ.
inline constexpr std::string_view SIZE_WARNINGS_NOTICE =
    "本次有文件因文件名或相对路径与其他文件相同而没有拷贝，但大小不同，很可能是不同的文件，"
    "详见日志中的警告。\n\n"
    "可先点“预览”查看将拷贝与不拷贝的每个文件及原因；在“匹配方式”中选"
    "“文件名/路径相同且内容相同”，同名而内容不同的文件也会拷贝。";

/// The warnings of a run or a review about files left out by name or path that are most
/// likely different files: each line as the three above word it, where it applies.
std::vector<std::string> size_warning_lines(const SizeWarnings& warnings);

/// The review's line on `count` names that differ only in their Unicode normalization (NFC
/// against NFD) and that the comparison took for one.
std::string names_alike_by_normalization_text(std::uint64_t count);

/// The log lines that sum up a review: the files to copy and their size, the files left out
/// by reason, the hidden entries passed over and, when same names differ in size, a line
/// beginning "警告：".
std::vector<std::string> review_summary_lines(const Review& review);

/// The log line of a review written as CSV to `path`.
std::string review_written_text(std::string_view path);

/// The status and log lines of a "done" event; missing keys take the display's defaults
/// (false, 0 seconds, "未知错误" for a failure without a message).
DoneDisplay describe_done(const UiEvent& done);

/// One log line, "[HH:MM:SS] message", with the local time of `moment`.
std::string format_log_line(std::time_t moment, std::string_view message);

}  // namespace quelvar
