/*
 * Turns results, counts and the final event of a run into the Chinese lines and notices shown to
 * the user. Small builders each return one finished string, and the larger functions call them:
 * review_summary_lines gathers the lines of a preview, and describe_done reads the closing event
 * and fills a DoneDisplay with outcome, status, notice and log lines. Nothing here prints, or
 * keeps state between calls. Callers decide whether a line is due, since several builders word a
 * count of 0 like any other.
 */
#include "runner/run_texts.hpp"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <system_error>

#include "core/local_time.hpp"
#include "core/paths.hpp"
#include "core/text.hpp"

namespace quelvar {
namespace {

// A missing key and a value of another type both read as false, so a closing event without a
// boolean OK is treated as a failed run.
bool flag(const UiEvent& event, std::string_view key) {
    const bool* value = event.get<bool>(key);
    return value != nullptr && *value;
}

// Absent, NoValue and a value of another type all give an empty string. A caller that must tell an
// absent key from an empty text has to ask has() first, as describe_done does for the error.
std::string text_or_empty(const UiEvent& event, std::string_view key) {
    const std::string* value = event.get<std::string>(key);
    return value != nullptr ? *value : std::string();
}

// A missing elapsed time shows as a bare 0, as the display has always done.
std::string elapsed_text(const UiEvent& event) {
    if (const double* seconds = event.get<double>(EventKey::ELAPSED))
        return format_elapsed(*seconds);
    // get matches the stored type exactly and does not convert, so an elapsed time stored as an
    // integer needs its own lookup. An integer 3 then shows as "3.0".
    if (const std::int64_t* seconds = event.get<std::int64_t>(EventKey::ELAPSED)) {
        return format_elapsed(static_cast<double>(*seconds));
    }
    return "0";
}

}  // namespace

// Writes the shortest plain decimal that reads back as the same double, without an exponent and
// whatever the locale: 0.25 gives "0.25" and 12 gives "12.0".
std::string format_elapsed(double seconds) {
    // Room for the longest fixed form of any double (the smallest subnormal has 1074 decimals).
    std::array<char, 1100> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), seconds,
                                         std::chars_format::fixed);
    if (ec != std::errc()) return "0.0";
    // to_chars writes no terminating zero, so the text has to be bounded by the end it returned.
    std::string text(buffer.data(), end);
    // Whole numbers come out without a point and get ".0" added. The test for a digit keeps
    // infinity and NaN, which are spelled in letters, from becoming "inf.0" or "nan.0".
    if (text.find('.') == std::string::npos &&
        text.find_first_of("0123456789") != std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string copy_status(std::int64_t current, std::int64_t total) {
    return "拷贝中... (" + std::to_string(current) + "/" + std::to_string(total) + ")";
}

std::string scan_summary_text(const DiffResult& diff) {
    return "扫描完成：子文件夹 " + std::to_string(diff.scanned_folders.size()) + " 个；扫描文件 " +
           std::to_string(diff.total_files) + "；纳入比较 " +
           std::to_string(diff.considered_files) + "；候选 " +
           std::to_string(diff.candidates.size());
}

std::string contents_compared_text(const DiffResult& diff) {
    // Files are read only to settle equal sizes, so a count of 0 gets a sentence of its own
    // instead of "0 files, 0 bytes".
    if (diff.content_files == 0) return "按内容比较：没有需要读取的文件（大小都不相同）";
    std::string text = "按内容比较：读取 " + format_count(diff.content_files) + " 个文件，共 " +
                       format_size(diff.content_bytes);
    if (diff.cached_contents > 0) {
        text += "，其中 " + format_count(diff.cached_contents) + " 个未改变，取自哈希缓存";
    }
    return text;
}

std::string unreadable_contents_text(std::uint64_t count, std::string_view first) {
    return format_count(count) + " 个文件无法读取内容，按内容比较时视为与其他文件都不同，例如：" +
           to_valid_utf8(first);
}

// The two wordings name different paths: a cache that was set aside is told by where it now lies,
// every other kind by the cache file itself.
std::string hash_cache_notice_text(const CacheNotice& notice) {
    if (notice.kind == CacheNotice::Kind::set_aside) {
        return "哈希缓存已损坏，已移至 " + to_valid_utf8(path_text(notice.aside)) +
               " 并重新建立；本次比较不受影响";
    }
    return "无法使用哈希缓存 " + to_valid_utf8(path_text(notice.file)) +
           "，本次按内容比较的文件都重新读取";
}

std::string latest_folder_text(std::string_view folder, bool given) {
    return "最新子文件夹：" + std::string(folder) + std::string(given ? LATEST_GIVEN_MARK : "");
}

// The moment of change is told as today, yesterday or a date. The current time is a parameter, so
// the same arguments give the same words under one time zone.
std::string latest_not_last_by_name_text(std::string_view by_time, std::int64_t mtime_ns,
                                         std::string_view last_by_name, std::time_t now) {
    constexpr std::int64_t NS_PER_SECOND = 1'000'000'000;
    constexpr std::time_t SECONDS_PER_DAY = std::time_t{24} * 60 * 60;
    // Rounds down to whole seconds for times before 1970 too, where plain division would round
    // towards zero. With -1 ns, (-1 + 1) / 1000000000 - 1 gives second -1, the last one of 1969;
    // plain division would give 0 and so the wrong day at a day boundary. Adding 1 first keeps
    // exact seconds right: -1000000000 ns also gives -1.
    const auto changed = static_cast<std::time_t>(
        mtime_ns >= 0 ? mtime_ns / NS_PER_SECOND : (mtime_ns + 1) / NS_PER_SECOND - 1);
    const std::string day = format_local_time(changed, "%Y-%m-%d");
    // A date needs the space before the words that follow it; the words for today and yesterday
    // replace the whole string and take none.
    std::string when = day + " ";
    // Days are compared as formatted local dates, not by hours passed: a change at 23:50 seen at
    // 00:10 counts as yesterday although only twenty minutes lie between.
    if (day == format_local_time(now, "%Y-%m-%d")) {
        when = "今天";
    } else if (day == format_local_time(now - SECONDS_PER_DAY, "%Y-%m-%d")) {
        when = "昨天";
    }
    return "按修改时间最新的是 " + to_valid_utf8(by_time) + "（" + when +
           "有改动），按名称排在最后的是 " + to_valid_utf8(last_by_name);
}

// Returns an empty string when there is nothing to point out: the folder was given by the user,
// none was selected, or the selected one is also the last by name. The last entry of
// subfolder_times is taken as the last by name, so this relies on that list being sorted by name.
std::string latest_order_note(const DiffResult& diff, const DiffExplanation& explanation,
                              std::time_t now) {
    const std::vector<ExplainedFolder>& times = explanation.subfolder_times;
    // The test for an empty list must stay ahead of back(), which is undefined on an empty vector.
    if (diff.latest_given || diff.selected_latest.empty() || times.empty() ||
        times.back().name == diff.selected_latest) {
        return "";
    }
    for (const ExplainedFolder& folder : times) {
        if (folder.name != diff.selected_latest) continue;
        return latest_not_last_by_name_text(folder.name, folder.mtime_ns, times.back().name, now);
    }
    return "";
}

std::string baseline_and_compare_text(std::string_view baseline, std::string_view compare) {
    return "基准：" + std::string(baseline) + "；对比：" + std::string(compare);
}

std::string copy_progress_text(std::size_t i, std::size_t total) {
    return "拷贝进度：" + std::to_string(i) + "/" + std::to_string(total);
}

std::string unreadable_folders_text(std::uint64_t count, std::string_view first) {
    return "警告：" + std::to_string(count) + " 个目录无法读取，已跳过，例如：" +
           std::string(first);
}

// Inserts the folder name as it gets it; describe_done makes it valid UTF-8 before the call.
std::string unreadable_folders_notice(std::uint64_t count, std::string_view first) {
    return "有 " + std::to_string(count) + " 个目录无法读取，已跳过，例如：\n" +
           std::string(first) + "\n\n这些目录中的文件没有参与比较，本次结果可能有误。";
}

std::string filtered_out_text(std::uint64_t count, const ExtensionSet& allowed) {
    std::string list;
    for (const std::string& ext : allowed) {
        if (!list.empty()) list += "、";
        list += ext;
    }
    return "提示：扫描到 " + std::to_string(count) +
           " 个文件，全部被文件类型与扩展名筛选排除（允许的扩展名：" +
           (list.empty() ? std::string("无") : list) + "）";
}

std::string held_copies_text(std::uint64_t count) {
    return "已在输出目录中：" + std::to_string(count) + " 个文件，已跳过";
}

std::string earlier_copies_warning(std::uint64_t count) {
    return "输出目录中已有之前运行拷贝的 " + format_count(count) +
           " 个文件；未勾选“跳过输出目录中已有的文件”，它们将以编号名称再拷贝一次";
}

std::string unreadable_manifests_text(std::uint64_t count) {
    return "警告：输出目录中有 " + std::to_string(count) +
           " 个早先的清单无法完整读取，读不出的行已忽略，其中的文件照常拷贝";
}

std::string removed_staging_text(std::size_t count, std::string_view first) {
    if (count == 1) return "已清理中断运行留下的暂存目录：" + std::string(first);
    return "已清理 " + std::to_string(count) + " 个中断运行留下的暂存目录，例如：" +
           std::string(first);
}

// With no files taken back the sentence speaks of the manifest and run record alone and `record`
// is not looked at. Otherwise the files are counted, and the manifest and record are added only
// when `record` is set.
std::string taken_back_text(std::string_view run_id, std::size_t files, bool record) {
    std::string text = "已撤回中断运行 " + std::string(run_id);
    if (files == 0) return text + " 的清单和运行记录";
    text += " 放入输出目录的 " + std::to_string(files) + " 个文件";
    if (record) text += "及其清单和运行记录";
    return text;
}

// Gives the pace and the time left, taking the time so far as a measure for the rest. The pace
// counts real bytes, while the share also weighs a fixed cost for each file, so the time left need
// not equal the remaining bytes divided by the pace shown.
std::string copy_pace_text(const CopyMeter& meter, double seconds) {
    const double share = meter.share();
    // Before anything is done there is no pace to project from, and both values are divisors
    // further down.
    if (share <= 0 || seconds <= 0) return "剩余 --:--";
    std::string rate;
    if (meter.knows_bytes()) {
        rate = format_size(
                   static_cast<std::uint64_t>(static_cast<double>(meter.bytes_done()) / seconds)) +
               "/秒";
    } else {
        char count_rate[32];
        std::snprintf(count_rate, sizeof count_rate, "%.1f 个/秒",
                      static_cast<double>(meter.files_done()) / seconds);
        rate = count_rate;
    }
    // If a share s took t seconds, the rest takes t * (1 - s) / s: 30 seconds for a quarter leave
    // 30 * 0.75 / 0.25 = 90, shown as "01:30".
    const long long left = std::llround(seconds * (1.0 - share) / share);
    char clock[32];
    // Hours appear only from 3600 seconds on: 7265 gives 7265 / 3600 = 2, 121 % 60 = 1 and 5,
    // shown as "2:01:05".
    if (left >= 3600) {
        std::snprintf(clock, sizeof clock, "%lld:%02lld:%02lld", left / 3600, left / 60 % 60,
                      left % 60);
    } else {
        std::snprintf(clock, sizeof clock, "%02lld:%02lld", left / 60, left % 60);
    }
    return rate + "  剩余 " + clock;
}

std::string format_count(std::uint64_t count) {
    const std::string digits = std::to_string(count);
    std::string grouped;
    grouped.reserve(digits.size() + digits.size() / 3);
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A comma goes before a digit when the digits from it to the end are a multiple of three:
        // 1234567 gets one with 6 and one with 3 left, giving "1,234,567". The test i > 0 keeps
        // 123 from becoming ",123".
        if (i > 0 && (digits.size() - i) % 3 == 0) grouped.push_back(',');
        grouped.push_back(digits[i]);
    }
    return grouped;
}

std::string copied_summary_text(std::uint64_t files, std::uint64_t bytes) {
    return "已拷贝 " + format_count(files) + " 个文件，共 " + format_size(bytes);
}

// The first line, with the files and bytes to copy, is there even when both are 0; the others
// appear only when their count is above 0.
std::vector<std::string> review_summary_lines(const Review& review) {
    const DiffExplanation& explanation = review.explanation;
    const ReviewSummary summary = summarize_review(explanation);
    std::vector<std::string> lines;
    lines.push_back("预览：将拷贝 " + std::to_string(summary.total.copied_files) + " 个文件，共 " +
                    format_size(summary.total.copied_bytes));
    if (const std::uint64_t skipped = summary.total.skipped_files(); skipped > 0) {
        std::string line = "不拷贝 " + std::to_string(skipped) + " 个文件：";
        bool first = true;
        for (const SkipReason reason : SKIP_REASONS) {
            // The reason's enum value is the index into the counts, so the enum, SKIP_REASONS and
            // the array must change together.
            const std::uint64_t count = summary.total.skipped[static_cast<std::size_t>(reason)];
            if (count == 0) continue;
            if (!first) line += "；";
            first = false;
            line += std::string(skip_reason_label(reason)) + " " + std::to_string(count) + " 个";
        }
        lines.push_back(std::move(line));
    }
    if (explanation.hidden_entries > 0) {
        lines.push_back("已跳过隐藏文件/目录 " + std::to_string(explanation.hidden_entries) +
                        " 个");
    }
    for (std::string& line : size_warning_lines(review.diff.size_warnings)) {
        lines.push_back(std::move(line));
    }
    if (explanation.names_alike_by_normalization > 0) {
        lines.push_back(
            names_alike_by_normalization_text(explanation.names_alike_by_normalization));
    }
    if (explanation.earlier_copies > 0) {
        lines.push_back(earlier_copies_warning(explanation.earlier_copies));
    }
    return lines;
}

std::string same_names_warning(std::uint64_t left_out, std::uint64_t of_other_sizes,
                               std::string_view example) {
    return "警告：" + format_count(left_out) + " 个文件将因同名而不拷贝，其中大小不同的 " +
           format_count(of_other_sizes) + " 个很可能是不同的文件，例如：" + to_valid_utf8(example) +
           "；" + std::string(MATCH_BY_CONTENT_HINT);
}

std::string newer_copies_warning(std::uint64_t of_other_sizes, std::string_view example) {
    return "警告：同一子文件夹中 " + format_count(of_other_sizes) +
           " 个文件因有更新的同名文件而不拷贝，但大小不同，很可能是不同的文件，例如：" +
           to_valid_utf8(example) + "；" + std::string(MATCH_BY_CONTENT_HINT);
}

std::string same_paths_warning(std::uint64_t left_out, std::uint64_t of_other_sizes,
                               std::string_view example) {
    return "警告：" + format_count(left_out) +
           " 个文件将因相对路径已在其他子文件夹中而不拷贝，其中 " + format_count(of_other_sizes) +
           " 个大小与那里不同，很可能已改变，例如：" + to_valid_utf8(example) + "；" +
           std::string(MATCH_BY_CONTENT_HINT);
}

// Whether a line appears depends on the files whose sizes differ, not on those left out: 12 files
// left out for their names, all of equal size, give no warning.
std::vector<std::string> size_warning_lines(const SizeWarnings& warnings) {
    std::vector<std::string> lines;
    if (warnings.same_names_of_other_sizes > 0) {
        lines.push_back(same_names_warning(warnings.same_names_left_out,
                                           warnings.same_names_of_other_sizes,
                                           warnings.same_names_example));
    }
    if (warnings.newer_copies_of_other_sizes > 0) {
        lines.push_back(newer_copies_warning(warnings.newer_copies_of_other_sizes,
                                             warnings.newer_copies_example));
    }
    if (warnings.same_paths_of_other_sizes > 0) {
        lines.push_back(same_paths_warning(warnings.same_paths_left_out,
                                           warnings.same_paths_of_other_sizes,
                                           warnings.same_paths_example));
    }
    return lines;
}

std::string names_alike_by_normalization_text(std::uint64_t count) {
    return std::to_string(count) +
           " 个名称只在 Unicode 规范化形式上不同（如 Windows 与 macOS 写法的 é），已按同名比较";
}

std::string review_written_text(std::string_view path) {
    return "预览已写出：" + to_valid_utf8(path);
}

// The order of the tests decides what the user is told: stopped, failed, check, preview, then an
// ordinary run. Each of the first four returns early, so the manifest, run folder and totals are
// read only for an ordinary run.
DoneDisplay describe_done(const UiEvent& done) {
    DoneDisplay display;
    const std::string elapsed = elapsed_text(done);
    // Tested before OK, so that a stopped run, which need not carry OK, is not shown as a failure.
    if (flag(done, EventKey::CANCELLED)) {
        display.outcome = RunOutcome::cancelled;
        display.status = "已停止（用时 " + elapsed + "s）";
        display.log_lines.push_back(display.status);
        return display;
    }
    if (!flag(done, EventKey::OK)) {
        display.outcome = RunOutcome::failed;
        // The fallback text stands in only for an absent key; an error that is present but empty
        // stays empty.
        display.error = done.has(EventKey::ERROR) ? text_or_empty(done, EventKey::ERROR)
                                                  : std::string(UNKNOWN_ERROR_TEXT);
        display.status = "失败：" + display.error;
        display.log_lines.push_back(display.status);
        return display;
    }
    display.outcome = RunOutcome::succeeded;
    // The presence of a text under this key marks the run as a check. Its result goes into status
    // and notice, and log_lines stays empty, as it does for a preview.
    if (const std::string* check = done.get<std::string>(EventKey::CHECK)) {
        display.check = *check;
        if (*check == CheckResult::INTACT) {
            display.status = "检查完成：全部完好（" + elapsed + "s）";
        } else if (*check == CheckResult::DAMAGED) {
            display.status = "检查完成：有拷贝已改变或缺失（" + elapsed + "s）";
            display.notice = "输出目录中有拷贝已改变、缺失或无法读取，详见日志。";
        } else {
            display.status = "没有可检查的校验文件";
            display.notice =
                "输出目录中没有校验文件（增量清单_*.xxh128）。只有勾选“拷贝后校验”的运行"
                "才会写出校验文件。";
        }
        return display;
    }
    if (const SharedReview* review = done.get<SharedReview>(EventKey::REVIEW)) {
        display.review = *review;
        display.status = "预览完成（" + elapsed + "s）";
        return display;
    }
    display.manifest_path = text_or_empty(done, EventKey::MANIFEST_PATH);
    // Two things can be null: the pointer from get, when the key is absent or holds NoValue, and
    // the shared pointer it points to.
    if (const SharedDiff* diff = done.get<SharedDiff>(EventKey::DIFF);
        diff != nullptr && *diff != nullptr) {
        if ((*diff)->unreadable_folders > 0) {
            display.notice = unreadable_folders_notice(
                (*diff)->unreadable_folders, to_valid_utf8((*diff)->first_unreadable_folder));
        }
        if ((*diff)->size_warnings.any()) {
            // Both notices may apply to one run; a blank line parts them, and is left out when the
            // first is missing.
            if (!display.notice.empty()) display.notice += "\n\n";
            display.notice += SIZE_WARNINGS_NOTICE;
        }
    }
    const bool dry = flag(done, EventKey::DRY_RUN);
    display.status = dry ? "完成（仅清单，" + elapsed + "s）" : "完成（" + elapsed + "s）";
    if (!display.manifest_path.empty()) {
        display.log_lines.push_back("完成：已生成清单：" + to_valid_utf8(display.manifest_path));
    }
    const std::string run_dir = text_or_empty(done, EventKey::RUN_DIR);
    // A run that only writes the manifest does not get the line about the saved state, even if the
    // event names a run folder.
    if (!dry && !run_dir.empty())
        display.log_lines.push_back("状态已写入：" + to_valid_utf8(run_dir));
    const std::int64_t* files = done.get<std::int64_t>(EventKey::COPIED_FILES);
    const std::int64_t* bytes = done.get<std::int64_t>(EventKey::COPIED_BYTES);
    // The summary needs both figures. Negative ones are refused because the cast to unsigned would
    // turn -1 into 18446744073709551615.
    if (files != nullptr && bytes != nullptr && *files >= 0 && *bytes >= 0) {
        display.log_lines.push_back(copied_summary_text(static_cast<std::uint64_t>(*files),
                                                        static_cast<std::uint64_t>(*bytes)));
    }
    return display;
}

// Puts the time of day before the message, as in "[14:03:09] message"; the message itself is
// appended unchanged and without a line end.
std::string format_log_line(std::time_t moment, std::string_view message) {
    std::string line = "[" + format_local_time(moment, "%H:%M:%S") + "] ";
    line += message;
    return line;
}

}  // namespace quelvar
