#include "core/scan/diff_explanation.hpp"

namespace quelvar {
namespace {

std::string folder_name(const DiffExplanation& explanation, std::uint32_t index) {
    return index < explanation.folders.size() ? explanation.folders[index].name : std::string();
}

}  // namespace

std::string_view skip_reason_label(SkipReason reason) {
    switch (reason) {
        case SkipReason::none:
            break;
        case SkipReason::name_in_other_folders:
            return "文件名在其他子文件夹中也有";
        case SkipReason::newer_copy_in_folder:
            return "同一子文件夹中有更新的同名文件";
        case SkipReason::path_in_other_folder:
            return "相对路径在其他子文件夹中也有";
        case SkipReason::history_folder:
            return "属于历史子文件夹";
        case SkipReason::path_in_baseline:
            return "相对路径在基准子文件夹中已有";
        case SkipReason::baseline_folder:
            return "属于基准子文件夹";
        case SkipReason::extension_filter:
            return "不符合文件类型或扩展名筛选";
        case SkipReason::already_in_output:
            return "已在输出目录中";
    }
    return "";
}

std::string skip_reason_text(const DiffExplanation& explanation, const ExplainedFile& file) {
    const std::string deciding = folder_name(explanation, file.deciding_folder);
    switch (file.reason) {
        case SkipReason::none:
            break;
        case SkipReason::name_in_other_folders:
            if (file.other_folders() <= 1) return "文件名也在子文件夹 " + deciding + " 中";
            return "文件名也在子文件夹 " + deciding + " 等 " +
                   std::to_string(file.other_folders()) + " 个其他子文件夹中";
        case SkipReason::newer_copy_in_folder:
            if (file.chosen_file() < explanation.files.size()) {
                return "同一子文件夹中只拷贝最新的同名文件：" +
                       std::string(explanation.files[file.chosen_file()].rel_path);
            }
            return std::string(skip_reason_label(file.reason));
        case SkipReason::path_in_other_folder:
            return "相对路径也在子文件夹 " + deciding + " 中";
        case SkipReason::history_folder:
            return "属于历史子文件夹，只拷贝最新子文件夹 " + deciding + " 中的文件";
        case SkipReason::path_in_baseline:
            return "相对路径在基准子文件夹 " + deciding + " 中已有";
        case SkipReason::baseline_folder:
            return "属于基准子文件夹，只拷贝对比子文件夹 " + deciding + " 中的新文件";
        case SkipReason::extension_filter:
            return std::string(skip_reason_label(file.reason));
        case SkipReason::already_in_output:
            if (file.held_copy() < explanation.held_copies.size()) {
                return "已在输出目录中：" + explanation.held_copies[file.held_copy()];
            }
            return std::string(skip_reason_label(file.reason));
    }
    return "";
}

}  // namespace quelvar
