#pragma once
// A run writes below its output folder only: a link met there where the run would create or
// enter a folder would carry its copies or records somewhere else.

#include <filesystem>

#include "core/run_layout.hpp"

namespace quelvar {

/// Throws ValueError naming the link when a folder the run would write into below its output folder
/// is a link: the folders of the layout's destinations and the record folders. Folders that do not
/// exist yet are fine. Throws FileError when a name cannot be tested.
void check_no_links_in_output(const RunLayout& layout);

/// Throws the ValueError of a link met at `link` inside the output folder.
[[noreturn]] void refuse_link_in_output(const std::filesystem::path& link);

}  // namespace quelvar
