/*
 * Throws from the constructor, so no object ever comes to exist and the destructor has nothing to
 * release.
 */
#include <stdexcept>

#include "tests/support/held_file.hpp"

namespace quelvar::testing {

HeldFile::HeldFile(const std::filesystem::path&) : handle_(nullptr) {
    throw std::logic_error("POSIX has no sharing modes");
}

HeldFile::~HeldFile() = default;

}  // namespace quelvar::testing
