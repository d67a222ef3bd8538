#include "core/record/checksum_file.hpp"

#include <cstdint>

#include "core/record/atomic_file.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

constexpr std::size_t HEX_DIGITS = 32;
constexpr std::string_view SEPARATOR = "  ";

bool needs_escape(std::string_view path) {
    return path.find_first_of("\n\r") != std::string_view::npos;
}

std::optional<std::uint64_t> half_of(std::string_view hex) {
    std::uint64_t value = 0;
    for (const char c : hex) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            digit = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        value = (value << 4U) | static_cast<std::uint64_t>(digit);
    }
    return value;
}

// The escaped path `text` as it was; none when an escape is unknown.
std::optional<std::string> unescaped(std::string_view text) {
    std::string path;
    path.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\') {
            path.push_back(text[i]);
            continue;
        }
        if (++i == text.size()) return std::nullopt;
        switch (text[i]) {
            case '\\':
                path.push_back('\\');
                break;
            case 'n':
                path.push_back('\n');
                break;
            case 'r':
                path.push_back('\r');
                break;
            default:
                return std::nullopt;
        }
    }
    return path;
}

}  // namespace

std::string checksum_line(const ContentHash& hash, std::string_view path) {
    // Only the names a line cannot carry are escaped: Debian's xxh128sum reads a plain line
    // with a backslash in its name, and no escaped line at all.
    const bool escape = needs_escape(path);
    std::string line;
    line.reserve(HEX_DIGITS + SEPARATOR.size() + path.size() + 2);
    if (escape) line.push_back('\\');
    line += hash.hex();
    line += SEPARATOR;
    for (const char c : path) {
        if (escape && c == '\\') {
            line += "\\\\";
        } else if (c == '\n') {
            line += "\\n";
        } else if (c == '\r') {
            line += "\\r";
        } else {
            line.push_back(c);
        }
    }
    line.push_back('\n');
    return line;
}

std::optional<ChecksumLine> parse_checksum_line(std::string_view line) {
    const bool escaped = line.starts_with('\\');
    if (escaped) line.remove_prefix(1);
    // A file written on Windows may end its lines in CR LF.
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (line.size() <= HEX_DIGITS + SEPARATOR.size()) return std::nullopt;
    // The second character before the name is " " in the text form and "*" in the binary.
    if (line[HEX_DIGITS] != ' ' || (line[HEX_DIGITS + 1] != ' ' && line[HEX_DIGITS + 1] != '*'))
        return std::nullopt;
    const std::optional<std::uint64_t> high = half_of(line.substr(0, HEX_DIGITS / 2));
    const std::optional<std::uint64_t> low = half_of(line.substr(HEX_DIGITS / 2, HEX_DIGITS / 2));
    if (!high || !low) return std::nullopt;
    const std::string_view name = line.substr(HEX_DIGITS + SEPARATOR.size());
    if (!escaped) return ChecksumLine{{*high, *low}, std::string(name)};
    std::optional<std::string> path = unescaped(name);
    if (!path) return std::nullopt;
    return ChecksumLine{{*high, *low}, std::move(*path)};
}

void write_checksum_file(const fs::path& path, const std::vector<ChecksumLine>& lines,
                         std::string_view run_id) {
    std::string text;
    for (const ChecksumLine& line : lines) text += checksum_line(line.hash, line.path);
    write_file_atomically(path, text, run_id);
}

}  // namespace quelvar
