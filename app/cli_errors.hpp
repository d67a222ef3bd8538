#pragma once
// Usage errors of quelvar-cli in Chinese, each naming the option or argument it concerns.

#include <string>
#include <string_view>
#include <vector>

namespace CLI {
class App;
class ParseError;
}  // namespace CLI

namespace quelvar::cli {

/// The name among `names` that `typed` most likely misspells (at most two edits away, or
/// begun by `typed`), or "" when none is close enough or two are equally close.
std::string closest_name(std::string_view typed, const std::vector<std::string>& names);

/// The lines that tell what is wrong with the command line `args` (the arguments after the
/// program's name) that `app` refused with `error`, without the program's name or a line
/// break at the end.
std::vector<std::string> usage_error_lines(const CLI::App& app, const CLI::ParseError& error,
                                           const std::vector<std::string>& args);

/// "应为 a、b 或 c，而不是“typed”", with a guess at what was meant: what a check of a value
/// among `choices` says when the value is none of them.
std::string not_a_choice_text(std::string_view typed, const std::vector<std::string>& choices);

}  // namespace quelvar::cli
