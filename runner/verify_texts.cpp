/*
 * Words the log lines for the read-back of a verified run and for the check of an output folder.
 * The functions only format the results they are given: counts and sizes go through the shared
 * format functions, and names, paths and run ids through `to_valid_utf8` before they join a line.
 */
#include "runner/verify_texts.hpp"

#include "core/text.hpp"
#include "runner/run_texts.hpp"

namespace quelvar {
namespace {

std::string_view state_text(CopyState state) {
    switch (state) {
        case CopyState::intact:
            return "完好";
        case CopyState::changed:
            return "已改变";
        case CopyState::missing:
            return "缺失";
        case CopyState::unreadable:
            return "无法读取";
    }
    // Reached only by a value outside the cases above. Without a `default`, a compiler can warn
    // when a new state has no text.
    return "";
}

}  // namespace

std::string read_back_text(std::uint64_t files, std::uint64_t bytes) {
    return "校验：从磁盘读回 " + format_count(files) + " 个拷贝（共 " + format_size(bytes) +
           "），与源文件比较...";
}

std::string copied_again_text(std::string_view source) {
    return "拷贝读回后与源文件不符，已重新拷贝：" + to_valid_utf8(source);
}

std::string verified_text(std::uint64_t files, std::uint64_t bytes,
                          std::string_view checksum_name) {
    return "校验通过：" + format_count(files) + " 个文件（共 " + format_size(bytes) +
           "）与源文件一致；校验文件：" + to_valid_utf8(checksum_name);
}

std::string check_start_text(std::size_t runs, std::uint64_t files, std::uint64_t bytes) {
    return "检查 " + format_count(runs) + " 次运行的 " + format_count(files) + " 个拷贝（共 " +
           format_size(bytes) + "）...";
}

std::vector<std::string> run_check_lines(const RunCheck& run) {
    std::string line = "运行 " + to_valid_utf8(run.run_id) + "：完好 " + format_count(run.intact) +
                       "，已改变 " + format_count(run.changed) + "，缺失 " +
                       format_count(run.missing);
    // Added only when there are any, so the usual line keeps to its three counts.
    if (run.unreadable > 0) line += "，无法读取 " + format_count(run.unreadable);
    if (run.malformed_lines > 0) {
        line += "；校验文件中有 " + format_count(run.malformed_lines) + " 行无法识别";
    }
    std::vector<std::string> lines{std::move(line)};
    for (const CheckedCopy& copy : run.bad) {
        lines.push_back("  " + std::string(state_text(copy.state)) + "：" +
                        to_valid_utf8(copy.path));
    }
    return lines;
}

std::string check_summary_text(const OutputCheck& check) {
    std::uint64_t intact = 0;
    std::uint64_t bad = 0;
    for (const RunCheck& run : check.runs) {
        intact += run.intact;
        // Malformed lines are not counted here. Two runs with 4 and 5 intact copies, one changed
        // and two missing give intact 9 and bad 3.
        bad += run.changed + run.missing + run.unreadable;
    }
    if (check.all_intact()) return "检查完成：全部 " + format_count(intact) + " 个拷贝完好";
    // Not all intact and yet no bad copy: the text puts this down to lines of the checksum file
    // that could not be recognised.
    if (bad == 0) {
        return "检查完成：" + format_count(intact) + " 个拷贝完好，但校验文件中有无法识别的行";
    }
    return "检查完成：" + format_count(bad) + " 个拷贝有问题，" + format_count(intact) + " 个完好";
}

}  // namespace quelvar
