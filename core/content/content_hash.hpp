#pragma once
// What a file holds, told by a 128-bit hash of its bytes (XXH3-128): files whose hashes are
// equal hold the same bytes, as surely as any number of runs will ever need.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/options.hpp"
#include "core/platform/file.hpp"

namespace quelvar {

/// The XXH3-128 hash of a sequence of bytes, in its two 64-bit halves.
struct ContentHash {
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    auto operator<=>(const ContentHash&) const = default;

    /// 32 lower-case hex digits, the high half first: the form `xxh128sum` prints.
    std::string hex() const;
};

/// Hashes bytes handed in pieces: the hash of the pieces equals that of their concatenation.
class ContentHasher {
public:
    ContentHasher();
    ContentHasher(ContentHasher&&) noexcept;
    ContentHasher& operator=(ContentHasher&&) noexcept;
    ~ContentHasher();

    /// Adds `bytes` after those added so far.
    void update(std::string_view bytes) noexcept;

    /// The hash of every byte added so far; more may be added after.
    ContentHash finish() const noexcept;

private:
    struct State;  // the library's streaming state
    std::unique_ptr<State> state_;
};

/// The hash of `bytes`.
ContentHash hash_bytes(std::string_view bytes) noexcept;

/// Told how many bytes were read since it was told last; may be empty.
using ByteProgress = std::function<void(std::uint64_t bytes)>;

/// Reads the file at `path` (a link followed) to its end, in blocks of 1 MiB, and returns the
/// hash of its bytes. Asks `should_stop` after every 32 MiB and throws CancelledError when it
/// answers true; tells `on_bytes` the bytes of each block. Throws FileError (open_file,
/// read_file_status, read_not_regular_file, read_file) when the file cannot be read.
ContentHash hash_file(const std::filesystem::path& path, const StopPredicate& should_stop,
                      const ByteProgress& on_bytes);

/// The same for the regular file `file`, open at its start, whose path `path` names it in
/// errors: hashes from its position to its end. Throws CancelledError and FileError
/// (read_file) as `hash_file` does.
ContentHash hash_open_file(platform::File& file, const std::filesystem::path& path,
                           const StopPredicate& should_stop, const ByteProgress& on_bytes);

}  // namespace quelvar

/// Hashes are uniform already: either half serves as the hash of a table.
template <>
struct std::hash<quelvar::ContentHash> {
    std::size_t operator()(const quelvar::ContentHash& hash) const noexcept {
        return static_cast<std::size_t>(hash.low);
    }
};
