// Local time on Windows.

#include "core/platform/local_time.hpp"

namespace quelvar::platform {

std::tm local_time(std::time_t moment) noexcept {
    std::tm local{};
    localtime_s(&local, &moment);
    return local;
}

}  // namespace quelvar::platform
