/*
 * Formats a moment as local time through strftime; text longer than 63 characters comes back as an
 * empty string.
 */
#include "core/local_time.hpp"

#include "core/platform/local_time.hpp"

namespace quelvar {

std::string format_local_time(std::time_t moment, const char* format) {
    const std::tm local = platform::local_time(moment);
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

}  // namespace quelvar
