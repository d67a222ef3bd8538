#include "core/local_time.hpp"

namespace quelvar {

std::string format_local_time(std::time_t moment, const char* format) {
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &moment);
#else
    localtime_r(&moment, &local);
#endif
    char text[64];
    const std::size_t length = std::strftime(text, sizeof text, format, &local);
    return std::string(text, length);
}

}  // namespace quelvar
