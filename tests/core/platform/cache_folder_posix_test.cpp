#include "core/platform/cache_folder.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Sets an environment variable for the life of the value, or unsets it (nullptr).
class ScopedVariable {
public:
    ScopedVariable(const char* name, const char* value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr) {
            ::setenv(name, value, 1);
        } else {
            ::unsetenv(name);
        }
    }
    ~ScopedVariable() {
        if (old_) {
            ::setenv(name_, old_->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The XDG cache folder where it is set to an absolute path; a relative one counts as unset.
TEST(CacheFolderPosix, XdgCacheHomeElseTheHomeFoldersCache) {
    struct Case {
        const char* xdg;
        const char* home;
        const char* folder;
    };
    const Case cases[] = {
        {"/var/cache/me", "/home/me", "/var/cache/me/quelvar"},
        {nullptr, "/home/me", "/home/me/.cache/quelvar"},
        {"", "/home/me", "/home/me/.cache/quelvar"},
        {"relative/cache", "/home/me", "/home/me/.cache/quelvar"},
    };
    for (const Case& c : cases) {
        const ScopedVariable xdg("XDG_CACHE_HOME", c.xdg);
        const ScopedVariable home("HOME", c.home);
        EXPECT_EQ(platform::cache_folder(), fs::path(c.folder)) << (c.xdg ? c.xdg : "(unset)");
    }
}

}  // namespace
}  // namespace quelvar
