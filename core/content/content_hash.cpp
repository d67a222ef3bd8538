/*
 * Turns bytes into 128-bit XXH3 hashes, whether they lie in memory, come in pieces or are read
 * from a file. A path is opened and its status checked, then the open file is read block by block.
 * Content that ends before filling one block is hashed in a single call, while longer content goes
 * through a streaming state, and both give the same hash for the same bytes.
 */
#include "core/content/content_hash.hpp"

// The hash functions are compiled in here (XXH_INLINE_ALL), so that no program loads a
// library for them and the compiler sees through every call.
#ifndef XXH_INLINE_ALL
#define XXH_INLINE_ALL
#endif
#include <xxhash.h>

#include <array>

#include "core/platform/block_buffer.hpp"
#include "core/platform/file_error.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Blocks of 1 MiB take the system's read-ahead as it comes and keep a reader's buffer small;
// a smaller file is hashed in one call from one read.
constexpr std::size_t BLOCK_SIZE = platform::BlockBuffer::SIZE;
constexpr std::uint64_t STOP_EVERY = std::uint64_t{32} << 20;

ContentHash hash_of(const XXH128_hash_t& hash) noexcept {
    return {hash.high64, hash.low64};
}

}  // namespace

std::string ContentHash::hex() const {
    XXH128_canonical_t canonical;
    // The library's struct takes its low half first; the canonical form is big-endian, so high 1
    // and low 0xab print as 15 zeros, 1, 14 zeros, ab.
    XXH128_canonicalFromHash(&canonical, {low, high});
    constexpr std::string_view DIGITS = "0123456789abcdef";
    std::string text;
    text.reserve(2 * sizeof canonical.digest);
    for (const unsigned char byte : canonical.digest) {
        text.push_back(DIGITS[byte >> 4]);
        text.push_back(DIGITS[byte & 0xf]);
    }
    return text;
}

struct ContentHasher::State {
    XXH3_state_t state;
};

ContentHasher::ContentHasher() : state_(std::make_unique<State>()) {
    XXH3_INITSTATE(&state_->state);
    XXH3_128bits_reset(&state_->state);
}

// Defaulted here, where State is complete, as unique_ptr needs to delete it. A hasher moved from
// holds no state: it may only be assigned to or destroyed.
ContentHasher::ContentHasher(ContentHasher&&) noexcept = default;
ContentHasher& ContentHasher::operator=(ContentHasher&&) noexcept = default;
ContentHasher::~ContentHasher() = default;

void ContentHasher::update(std::string_view bytes) noexcept {
    XXH3_128bits_update(&state_->state, bytes.data(), bytes.size());
}

ContentHash ContentHasher::finish() const noexcept {
    return hash_of(XXH3_128bits_digest(&state_->state));
}

ContentHash hash_bytes(std::string_view bytes) noexcept {
    return hash_of(XXH3_128bits(bytes.data(), bytes.size()));
}

ContentHash hash_open_file(platform::File& file, const fs::path& path,
                           const StopPredicate& should_stop, const ByteProgress& on_bytes) {
    const platform::BlockBuffer block;
    char* const buffer = block.data();
    XXH3_state_t state;
    bool streaming = false;
    std::size_t filled = 0;
    std::uint64_t since_asked = 0;
    for (;;) {
        std::error_code error;
        // A short read is topped up at `buffer + filled`. The room left is never zero, since a
        // full block is hashed and `filled` reset first, so a read of 0 means the end.
        const std::size_t read = file.read_more(buffer + filled, BLOCK_SIZE - filled, error);
        if (error) throw FileError(FileOperation::read_file, path, error);
        filled += read;
        if (read > 0 && on_bytes) on_bytes(read);
        if (read > 0 && filled < BLOCK_SIZE) continue;
        if (read == 0 && !streaming) return hash_bytes({buffer, filled});
        if (!streaming) {
            XXH3_INITSTATE(&state);
            XXH3_128bits_reset(&state);
            streaming = true;
        }
        // At the end this adds the tail: for 2.5 MiB, two full blocks went before and 0.5 MiB is
        // left; for exactly 2 MiB the tail is empty.
        XXH3_128bits_update(&state, buffer, filled);
        if (read == 0) return hash_of(XXH3_128bits_digest(&state));
        since_asked += filled;
        filled = 0;
        // Only full blocks count, so a file under 32 MiB is never interrupted.
        if (since_asked >= STOP_EVERY) {
            since_asked = 0;
            if (should_stop && should_stop()) throw CancelledError();
        }
    }
}

ContentHash hash_file(const fs::path& path, const StopPredicate& should_stop,
                      const ByteProgress& on_bytes) {
    std::error_code error;
    platform::File file = platform::File::open_to_read_through(path, error);
    if (error) throw FileError(FileOperation::open_file, path, error);
    // Only the error matters here: it turns away a directory before any read.
    platform::FileStatus status;
    error = file.read_status(status);
    if (error == std::errc::is_a_directory || error == std::errc::invalid_argument)
        throw FileError(FileOperation::read_not_regular_file, path, error);
    if (error) throw FileError(FileOperation::read_file_status, path, error);
    return hash_open_file(file, path, should_stop, on_bytes);
}

}  // namespace quelvar
