#include <utility>

#include "tests/support/tiny_file_system.hpp"

namespace quelvar::testing {

TinyFileSystem::TinyFileSystem(std::filesystem::path at, const std::string&) : at_(std::move(at)) {
    std::filesystem::create_directories(at_);
}

TinyFileSystem::~TinyFileSystem() = default;

}  // namespace quelvar::testing
