#pragma once
// Local wall-clock texts: run ids, record timestamps and log times.

#include <ctime>
#include <string>

namespace quelvar {

/// `moment` in local time, formatted with strftime's `format` (at most 63 characters).
std::string format_local_time(std::time_t moment, const char* format);

}  // namespace quelvar
