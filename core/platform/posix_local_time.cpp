// Local time on Linux and other POSIX systems.

#include "core/platform/local_time.hpp"

namespace quelvar::platform {

std::tm local_time(std::time_t moment) noexcept {
    std::tm local{};
    localtime_r(&moment, &local);
    return local;
}

}  // namespace quelvar::platform
