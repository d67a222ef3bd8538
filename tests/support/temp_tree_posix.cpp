/*
 * Makes the temporary root with mkdtemp and sets file times with utimensat, turning a failure of
 * either into std::system_error with the errno of that call.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar::testing {

TempTree::TempTree() {
    // mkdtemp writes the name it chose over the six X's, hence a string of our own that can be
    // changed.
    std::string pattern = (fs::temp_directory_path() / "quelvar-test-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
        throw std::system_error(errno, std::generic_category(), "mkdtemp");
    }
    root_ = pattern;
}

void TempTree::set_mtime(std::string_view rel, std::int64_t seconds, long nanoseconds) const {
    // The first entry is the access time and the second the modification time; both get the same
    // value.
    const timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                               {static_cast<time_t>(seconds), nanoseconds}};
    if (::utimensat(AT_FDCWD, path(rel).c_str(), times, 0) != 0) {
        throw std::system_error(errno, std::generic_category(), "utimensat " + std::string(rel));
    }
}

}  // namespace quelvar::testing
