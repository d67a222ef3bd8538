#pragma once
// What quelvar-cli adds to a failed run's message: the run's messages are the window's, and
// some of them speak of choices that on the command line are options.

#include <string>
#include <string_view>
#include <vector>

#include "core/options.hpp"

namespace quelvar::cli {

/// The lines that follow the message `error` of a failed run of `options`: the options to
/// use, the folder concerned and the subfolders there are; none for other messages.
std::vector<std::string> failure_hints(const Options& options, std::string_view error);

}  // namespace quelvar::cli
