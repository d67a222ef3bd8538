/*
 * Turns a finished explanation into what a user reads: totals for the size warnings, and Chinese
 * wording for why a file was or was not copied. The wording has two levels: a fixed label per
 * reason, and a sentence that fills in folder and file names from the explanation's tables. The
 * sentence falls back to the label when a row's index points outside its table. Nothing here
 * changes the explanation.
 */
#include "core/scan/diff_explanation.hpp"

namespace quelvar {
namespace {

// An index past the end gives an empty name instead of a failed access. This matters because
// `skip_reason_text` looks up the deciding folder before it knows the reason, so also for rows
// that need none.
std::string folder_name(const DiffExplanation& explanation, std::uint32_t index) {
    return index < explanation.folders.size() ? explanation.folders[index].name : std::string();
}

}  // namespace

SizeWarnings size_warnings_of(const DiffExplanation& explanation) {
    SizeWarnings warnings;
    for (const ExplainedFile& file : explanation.files) {
        if (file.reason == SkipReason::name_in_other_folders) ++warnings.same_names_left_out;
        // Both path reasons go into one total. The reasons given for equal contents enter neither
        // total.
        if (file.reason == SkipReason::path_in_other_folder ||
            file.reason == SkipReason::path_in_baseline) {
            ++warnings.same_paths_left_out;
        }
    }
    for (const SameNameDifferentSizes& name : explanation.same_name_different_sizes) {
        // Adds up files, not names: two names with 3 and 2 files give 5.
        warnings.same_names_of_other_sizes += name.files;
    }
    // `front()` on an empty list is undefined, so without entries the example keeps its initial
    // value.
    if (!explanation.same_name_different_sizes.empty()) {
        warnings.same_names_example = explanation.same_name_different_sizes.front().name;
    }
    warnings.newer_copies_of_other_sizes = explanation.newer_copies_of_other_sizes.count;
    warnings.newer_copies_example = explanation.newer_copies_of_other_sizes.first;
    warnings.same_paths_of_other_sizes = explanation.same_paths_of_other_sizes.count;
    warnings.same_paths_example = explanation.same_paths_of_other_sizes.first;
    return warnings;
}

// The views point at string literals, so they stay valid after the call. `none` leaves the switch
// and gives an empty label.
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
        case SkipReason::same_file_elsewhere:
            return "其他子文件夹中有同名且内容相同的文件";
        case SkipReason::same_content_elsewhere:
            return "其他子文件夹中有内容相同的文件";
        case SkipReason::newer_same_in_folder:
            return "同一子文件夹中有更新的相同文件";
    }
    return "";
}

std::string skip_reason_text(const DiffExplanation& explanation, const ExplainedFile& file) {
    const std::string deciding = folder_name(explanation, file.deciding_folder);
    const char* const key = explanation.keys_are_paths ? "相对路径" : "文件名";
    switch (file.reason) {
        case SkipReason::none:
            if (file.copied_though_named_elsewhere()) {
                // The `std::string` around `key` is needed: two plain character pointers cannot be
                // added.
                return std::string(key) + "也在子文件夹 " + deciding + " 中，但内容不同";
            }
            break;
        case SkipReason::name_in_other_folders:
            // One folder is simply named. With more, one is named and the number follows: for
            // folder B and 3, the text ends in "B 等 3 个其他子文件夹中".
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
            // Here, as for `baseline_folder`, the deciding folder is the one whose files are
            // copied, not one holding a match.
            return "属于历史子文件夹，只拷贝最新子文件夹 " + deciding + " 中的文件";
        case SkipReason::path_in_baseline:
            return "相对路径在基准子文件夹 " + deciding + " 中已有";
        case SkipReason::baseline_folder:
            return "属于基准子文件夹，只拷贝对比子文件夹 " + deciding + " 中的新文件";
        case SkipReason::extension_filter:
            return std::string(skip_reason_label(file.reason));
        case SkipReason::same_file_elsewhere:
            return "与 " + deciding +
                   (explanation.keys_are_paths ? " 中相同路径的文件内容相同"
                                               : " 中的同名文件内容相同");
        case SkipReason::same_content_elsewhere:
            // The index refers to the explanation's own file rows, so it must be checked against
            // that list before use.
            if (file.same_file() < explanation.files.size()) {
                return "与 " + deciding + " 中的 " +
                       std::string(explanation.files[file.same_file()].rel_path) + " 内容相同";
            }
            return std::string(skip_reason_label(file.reason));
        case SkipReason::newer_same_in_folder:
            if (file.chosen_file() < explanation.files.size()) {
                return "同一子文件夹中只拷贝最新的相同文件：" +
                       std::string(explanation.files[file.chosen_file()].rel_path);
            }
            return std::string(skip_reason_label(file.reason));
        case SkipReason::already_in_output:
            // This index goes into `held_copies`, a separate list from `files`.
            if (file.held_copy() < explanation.held_copies.size()) {
                return "已在输出目录中：" + explanation.held_copies[file.held_copy()];
            }
            return std::string(skip_reason_label(file.reason));
    }
    return "";
}

}  // namespace quelvar
