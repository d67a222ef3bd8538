/*
 * Creates the folder but mounts nothing, so mounted() stays false and the destructor has nothing
 * to undo.
 */
#include <utility>

#include "tests/support/tiny_file_system.hpp"
#include "tests/support/tree_files.hpp"

namespace quelvar::testing {

TinyFileSystem::TinyFileSystem(std::filesystem::path at, const std::string&) : at_(std::move(at)) {
    make_folders(at_);
}

TinyFileSystem::~TinyFileSystem() = default;

}  // namespace quelvar::testing
