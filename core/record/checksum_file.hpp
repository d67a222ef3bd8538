#pragma once
// The checksum file of a verified run: one line per copy, the hash of its bytes and its path
// relative to the output folder, in the form that `xxh128sum -c` checks.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/content_hash.hpp"

namespace quelvar {

/// One line of a checksum file.
struct ChecksumLine {
    ContentHash hash;
    std::string path;  ///< relative to the checksum file's folder, "/"-separated
};

/// The line of `path` with `hash`, line feed included: "<32 hex digits>  <path>". A path
/// with a line feed or a carriage return, which a line cannot carry, is escaped as GNU's
/// checksum tools escape it: the line begins with "\", and "\" becomes "\\", a line feed
/// "\n" and a carriage return "\r".
std::string checksum_line(const ContentHash& hash, std::string_view path);

/// The line `line` (without its line feed) read back, escaped or not; none when it is no
/// checksum line.
std::optional<ChecksumLine> parse_checksum_line(std::string_view line);

/// Writes the lines of `lines` into `path` whole, through a temporary file of run `run_id`.
/// Throws FileError.
void write_checksum_file(const std::filesystem::path& path, const std::vector<ChecksumLine>& lines,
                         std::string_view run_id);

}  // namespace quelvar
