#pragma once
// The options of a run by the names records and job files give them: the one list that the
// run record, the job file and the window's recent jobs all go through, so that a new option
// is added in one place.

#include <span>
#include <string>
#include <string_view>

#include "core/options.hpp"

namespace quelvar {

/// Every comparison-mode value, in the order the window lists them.
inline constexpr std::string_view COMPARE_MODES[] = {
    CompareMode::UNIQUE_NAME, CompareMode::LATEST_VS_HISTORY, CompareMode::BASELINE_VS_COMPARE};

/// Every file-type value, in the order the window lists them.
inline constexpr std::string_view FILE_TYPES[] = {FileType::ALL, FileType::IMAGE, FileType::VIDEO,
                                                  FileType::AUDIO};

/// One option of a run: its key and the member of `Options` that holds it, a text or a switch.
struct OptionField {
    std::string_view key;
    std::string Options::*text = nullptr;  ///< set for a text option
    bool Options::*flag = nullptr;         ///< set for a switch
    /// The values a text option may take; empty for any text.
    std::span<const std::string_view> choices{};
    /// True for the options every run record holds; the others are recorded only when they
    /// differ from their default, so that a record of a run without them reads as before.
    bool always_recorded = true;
};

/// Every matching value, in the order the window lists them.
inline constexpr std::string_view MATCH_MODES[] = {MatchMode::NAME, MatchMode::NAME_AND_CONTENT,
                                                   MatchMode::CONTENT};

/// The options of a run in record order: the ten every record holds, then those added since.
inline constexpr OptionField OPTION_FIELDS[] = {
    {.key = "parent_dir", .text = &Options::parent_dir},
    {.key = "output_dir", .text = &Options::output_dir},
    {.key = "compare_mode", .text = &Options::compare_mode, .choices = COMPARE_MODES},
    {.key = "file_type", .text = &Options::file_type, .choices = FILE_TYPES},
    {.key = "custom_exts_csv", .text = &Options::custom_exts_csv},
    {.key = "preserve_structure", .flag = &Options::preserve_structure},
    {.key = "exclude_hidden", .flag = &Options::exclude_hidden},
    {.key = "dry_run", .flag = &Options::dry_run},
    {.key = "baseline_folder", .text = &Options::baseline_folder},
    {.key = "compare_folder", .text = &Options::compare_folder},
    {.key = "skip_existing", .flag = &Options::skip_existing, .always_recorded = false},
    {.key = "match", .text = &Options::match, .choices = MATCH_MODES, .always_recorded = false},
    {.key = "use_hash_cache", .flag = &Options::use_hash_cache, .always_recorded = false},
    {.key = "verify", .flag = &Options::verify, .always_recorded = false},
    {.key = "latest_folder", .text = &Options::latest_folder, .always_recorded = false},
};

}  // namespace quelvar
