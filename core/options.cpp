#include "core/options.hpp"

#include "core/local_time.hpp"
#include "core/text.hpp"

namespace quelvar {

// Never destroyed: a worker thread that outlives main() may still read it while the
// process ends.
const std::map<std::string, ExtensionSet, std::less<>>& PRESET_EXTS =
    *new const std::map<std::string, ExtensionSet, std::less<>>{
        {"image", {".bmp", ".gif", ".heic", ".jpeg", ".jpg", ".png", ".tif", ".tiff", ".webp"}},
        {"video",
         {".avi", ".flv", ".m4v", ".mkv", ".mov", ".mp4", ".mpeg", ".mpg", ".webm", ".wmv"}},
        {"audio", {".aac", ".flac", ".m4a", ".mp3", ".ogg", ".wav", ".wma"}},
    };

ExtensionSet _normalize_custom_exts(std::string_view text) {
    ExtensionSet result;
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t comma = text.find(',', start);
        if (comma == std::string_view::npos) comma = text.size();
        std::string piece = to_lower(trim_white_space(text.substr(start, comma - start)));
        if (!piece.empty()) {
            if (piece.front() != '.') piece.insert(piece.begin(), '.');
            result.insert(std::move(piece));
        }
        start = comma + 1;
    }
    return result;
}

ExtensionFilter Options::allowed_exts() const {
    ExtensionSet custom = _normalize_custom_exts(custom_exts_csv);
    if (file_type == FileType::ALL) {
        if (custom.empty()) return std::nullopt;
        return custom;
    }
    ExtensionSet result;
    if (const auto preset = PRESET_EXTS.find(file_type); preset != PRESET_EXTS.end()) {
        result = preset->second;
    }
    result.merge(custom);
    return result;
}

bool _is_hidden_name(std::string_view name) {
    return is_hidden_name(name);
}

std::string format_run_id(std::time_t moment) {
    return format_local_time(moment, "%Y%m%d_%H%M%S");
}

std::string _now_run_id() {
    return format_run_id(std::time(nullptr));
}

}  // namespace quelvar
