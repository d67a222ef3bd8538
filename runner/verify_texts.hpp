#pragma once
// The texts that show a verified run's read-back and a check of an output folder.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/record/output_check.hpp"

namespace quelvar {

/// The status line while a verified run reads its copies back.
inline constexpr std::string_view READ_BACK_STATUS = "校验中...";
/// The status line while a check reads the copies of an output folder.
inline constexpr std::string_view CHECKING_STATUS = "检查中...";
/// The first log line of a check.
inline constexpr std::string_view CHECK_START_TEXT = "开始检查输出目录...";
/// What a check says of an output folder without checksum files.
inline constexpr std::string_view NO_CHECKSUM_FILES_TEXT =
    "输出目录中没有校验文件（增量清单_*.xxh128）：只有勾选“拷贝后校验”（--verify）的运行才会"
    "写出校验文件";

/// The log line when a verified run begins to read back `files` copies of `bytes` bytes.
std::string read_back_text(std::uint64_t files, std::uint64_t bytes);

/// The log line of a copy that read back other than its source and is copied once more.
std::string copied_again_text(std::string_view source);

/// The log line once a verified run's copies all read back equal to their sources and its
/// checksum file `checksum_name` is written.
std::string verified_text(std::uint64_t files, std::uint64_t bytes, std::string_view checksum_name);

/// The log line when a check begins to read `files` copies of `bytes` bytes, listed by `runs`
/// checksum files.
std::string check_start_text(std::size_t runs, std::uint64_t files, std::uint64_t bytes);

/// The log lines of one run checked: "运行 {id}：完好 …，已改变 …，缺失 …" (and what could
/// not be read), then one line per bad copy.
std::vector<std::string> run_check_lines(const RunCheck& run);

/// The last line of a check: all intact, or how many copies are not.
std::string check_summary_text(const OutputCheck& check);

}  // namespace quelvar
