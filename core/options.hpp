#pragma once
// The vocabulary of one run: its options, the file-type and comparison-mode values, the
// stop convention and the run id.

#include <ctime>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>

namespace quelvar {

/// File-type filter values; they travel as plain strings into records and files.
namespace FileType {
inline constexpr std::string_view ALL = "all";
inline constexpr std::string_view IMAGE = "image";
inline constexpr std::string_view VIDEO = "video";
inline constexpr std::string_view AUDIO = "audio";
}  // namespace FileType

/// Comparison-mode values; they travel as plain strings into records and files.
namespace CompareMode {
inline constexpr std::string_view UNIQUE_NAME = "unique_name";
inline constexpr std::string_view LATEST_VS_HISTORY = "latest_vs_history";
inline constexpr std::string_view BASELINE_VS_COMPARE = "baseline_vs_compare";
}  // namespace CompareMode

/// When two files count as the same; the values travel as plain strings into records.
namespace MatchMode {
/// Their keys are equal: the file name in unique-name mode, the relative path otherwise.
inline constexpr std::string_view NAME = "name";
/// Their keys are equal and they hold the same bytes.
inline constexpr std::string_view NAME_AND_CONTENT = "name+content";
/// They hold the same bytes, whatever their names and paths.
inline constexpr std::string_view CONTENT = "content";
}  // namespace MatchMode

/// A set of lower-case extensions, each beginning with ".".
using ExtensionSet = std::set<std::string>;

/// The extension filter: no set means every file passes; a set (even an empty one) admits
/// only files whose lower-cased suffix is a member.
using ExtensionFilter = std::optional<ExtensionSet>;

/// Answers true when the run must stop; an empty function means "never stop".
using StopPredicate = std::function<bool()>;

/// Raised when a stop predicate answers true; its message is always "cancelled".
class CancelledError : public std::runtime_error {
public:
    CancelledError() : std::runtime_error("cancelled") {}
};

/// Invalid input; the message is the user-facing text.
class ValueError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// The preset extension sets of "image", "video" and "audio" ("all" has none).
extern const std::map<std::string, ExtensionSet, std::less<>>& PRESET_EXTS;

/// The parameters of one run, fixed when the record is built: every step takes it as
/// `const`, while the record itself stays copyable and movable. Texts are stored exactly as
/// given; nothing is trimmed or checked here.
struct Options {
    std::string parent_dir{};
    std::string output_dir{};
    std::string compare_mode = std::string(CompareMode::UNIQUE_NAME);
    std::string file_type = std::string(FileType::ALL);
    std::string custom_exts_csv{};
    bool preserve_structure = true;
    bool exclude_hidden = true;
    bool dry_run = false;
    std::string baseline_folder{};
    std::string compare_folder{};
    /// Leaves out the candidates that the output folder already holds a copy of, made by an
    /// earlier run into it.
    bool skip_existing = false;
    /// When two files count as the same: a `MatchMode` value.
    std::string match = std::string(MatchMode::NAME);
    /// Takes the hashes of files that did not change from the hash cache, and keeps those it
    /// reads there; off, every file compared by content is read.
    bool use_hash_cache = true;
    /// Proves every copy equal to its source before the commit (hashed as it is copied, read
    /// back from the disk) and leaves a checksum file beside the manifest.
    bool verify = false;
    /// Latest-vs-history mode: the name of the subfolder compared against all the others; empty
    /// leaves the choice to the subfolders' modification times.
    std::string latest_folder{};

    /// The extension filter these options yield: a new set each call, or no set at all.
    ExtensionFilter allowed_exts() const;
};

/// Splits `text` at every comma or semicolon (ASCII or full-width), "、" and Unicode white
/// space, lower-cases each piece, drops empty pieces and prefixes a missing "."; equal pieces
/// collapse. Nothing else is removed: "*.jpg" gives ".*.jpg".
ExtensionSet _normalize_custom_exts(std::string_view text);

/// True when `name` begins with "." ('.git', '...'); the empty name is not hidden.
bool _is_hidden_name(std::string_view name);

/// The run id of a moment: local time as "%Y%m%d_%H%M%S" (15 characters).
std::string format_run_id(std::time_t moment);

/// The run id of now; two calls within one second give the same id.
std::string _now_run_id();

}  // namespace quelvar
