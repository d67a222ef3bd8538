#include "core/options.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <cstdint>

#include "core/local_time.hpp"
#include "core/text.hpp"

namespace quelvar {
namespace {

// A list typed on a Chinese keyboard separates with its full-width comma or semicolon, or
// with "、"; nobody means any of these, or a blank, as part of an extension.
bool is_list_separator(UChar32 c) {
    return c == ',' || c == ';' || c == 0xFF0C || c == 0xFF1B || c == 0x3001 ||
           (c >= 0 && u_isUWhiteSpace(c));
}

}  // namespace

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
    const auto add = [&result](std::string_view piece) {
        std::string ext = to_lower(piece);
        if (ext.empty()) return;
        if (ext.front() != '.') ext.insert(ext.begin(), '.');
        result.insert(std::move(ext));
    };
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    const auto length = static_cast<int32_t>(text.size());
    int32_t start = 0;
    int32_t i = 0;
    while (i < length) {
        const int32_t at = i;
        UChar32 c = 0;
        U8_NEXT(bytes, i, length, c);
        if (!is_list_separator(c)) continue;
        add(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(at - start)));
        start = i;
    }
    add(text.substr(static_cast<std::size_t>(start)));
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
