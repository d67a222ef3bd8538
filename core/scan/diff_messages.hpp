#pragma once
// The messages of the checks `compute_diff` makes before it walks, exactly as a run reports
// them, so that a front end can tell which check failed.

#include <string_view>

namespace quelvar::DiffMessage {

inline constexpr std::string_view PARENT_INVALID = "父文件夹不存在或不是目录";
inline constexpr std::string_view TOO_FEW_FOLDERS = "需要至少 2 个子文件夹进行比较";
inline constexpr std::string_view NAMES_MISSING = "请在界面中选择基准文件夹与对比文件夹";
inline constexpr std::string_view NAMES_EQUAL = "基准文件夹与对比文件夹不能相同";
inline constexpr std::string_view BASELINE_INVALID = "基准文件夹无效";
inline constexpr std::string_view COMPARE_INVALID = "对比文件夹无效";
inline constexpr std::string_view LATEST_INVALID = "指定的最新子文件夹无效";
inline constexpr std::string_view UNKNOWN_MODE = "未知比较模式";
inline constexpr std::string_view UNKNOWN_MATCH = "未知匹配方式";
inline constexpr std::string_view OUTPUT_IN_SOURCES =
    "输出目录不能是父文件夹本身，也不能位于参与比较的子文件夹内";

}  // namespace quelvar::DiffMessage
