#pragma once
// Reading a file of the output folder through the platform's own open, which reaches the
// paths that the standard streams cannot on Windows (long ones among them).

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quelvar {

/// Hands `take` each line of the file at `path` that ends in a line feed, without it, until `take`
/// answers false; a last line without its line feed was cut off and is left out. False when the
/// file is missing. Throws FileError when it cannot be read.
bool read_lines(const std::filesystem::path& path,
                const std::function<bool(std::string_view line)>& take);

/// The whole content of the file at `path`; nothing when it is missing. Throws FileError when it
/// cannot be read.
std::optional<std::string> read_file(const std::filesystem::path& path);

}  // namespace quelvar
