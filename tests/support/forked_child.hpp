#pragma once
// Cases that need a POSIX process of their own: a forked child with other limits or another
// user, for the permission and resource cases that root would otherwise pass through.
// Windows has no fork: there these fail, and the tests that need them skip (SKIP_ON_WINDOWS).

#include <filesystem>
#include <functional>
#include <string>

namespace quelvar::testing {

/// Runs `body` in a forked child after `prepare` (which answers false to give up) and returns
/// what `body` returned, "<exception: …>" when it threw, or "<child failed: …>" when the
/// child did not finish normally.
std::string run_in_child(const std::function<bool()>& prepare,
                         const std::function<std::string()>& body);

/// Runs `body` as an unprivileged user (nobody) in a child process when the tests run as
/// root, so that file permissions apply; otherwise runs it here. Returns what `body`
/// returned, or "<child failed: …>" when the child did not finish normally.
std::string run_unprivileged(const std::function<std::string()>& body);

/// Makes `path` and every folder above it up to `/` traversable for an unprivileged user.
void open_for_everyone(const std::filesystem::path& path);

}  // namespace quelvar::testing
