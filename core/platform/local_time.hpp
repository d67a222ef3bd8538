#pragma once
// The calendar fields of a moment in the local time zone.

#include <ctime>

namespace quelvar::platform {

/// `moment` broken down in local time, thread-safe.
std::tm local_time(std::time_t moment) noexcept;

}  // namespace quelvar::platform
