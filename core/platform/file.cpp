/*
 * Carries whole contents over single reads and writes that may be short or interrupted.
 * `read_lines` and `read_file` both run on `read_chunks`, which opens the file, hands its bytes to
 * a callback in pieces of at most 64 KiB and throws FileError on failure. A missing file gives
 * false or nothing instead, which tells it from an empty one.
 */
#include "core/platform/file.hpp"

#include "core/platform/file_error.hpp"

namespace fs = std::filesystem;

namespace quelvar::platform {
namespace {

constexpr std::size_t CHUNK_SIZE = std::size_t{64} * 1024;

}  // namespace

std::error_code File::write_all(std::string_view bytes) noexcept {
    while (!bytes.empty()) {
        std::error_code error;
        const std::size_t written = write_some(bytes.data(), bytes.size(), error);
        // The same bytes are offered again, so `write_some` must report an interruption only when
        // it wrote nothing.
        if (error == std::errc::interrupted) continue;
        if (error) return error;
        bytes.remove_prefix(written);
    }
    return {};
}

std::size_t File::read_more(char* data, std::size_t size, std::error_code& error) noexcept {
    for (;;) {
        error.clear();
        const std::size_t read = read_some(data, size, error);
        if (error != std::errc::interrupted) return read;
    }
}

bool read_chunks(const fs::path& path, const std::function<bool(std::string_view chunk)>& take) {
    std::error_code error;
    File file = File::open_for_reading(path, error);
    if (error == std::errc::no_such_file_or_directory) return false;
    if (error) throw FileError(FileOperation::read_file, path, error);
    std::string chunk(CHUNK_SIZE, '\0');
    for (;;) {
        const std::size_t read = file.read_more(chunk.data(), chunk.size(), error);
        if (error) throw FileError(FileOperation::read_file, path, error);
        // Stopping early also answers true: the result says only that the file was there.
        if (read == 0 || !take(std::string_view(chunk.data(), read))) return true;
    }
}

bool read_lines(const fs::path& path, const std::function<bool(std::string_view line)>& take) {
    std::string pending;  // the start of a line that the next chunk ends
    bool taking = true;
    return read_chunks(path, [&](std::string_view chunk) {
        for (std::size_t end; taking && (end = chunk.find('\n')) != std::string_view::npos;) {
            if (pending.empty()) {
                taking = take(chunk.substr(0, end));
            } else {
                // Chunks "ab" and "c\nd" give the line "abc" and leave "d" pending.
                pending.append(chunk.substr(0, end));
                taking = take(pending);
                pending.clear();
            }
            chunk.remove_prefix(end + 1);
        }
        // An unfinished line waits for the next chunk; text after the file's last newline never
        // reaches `take`.
        if (taking) pending.append(chunk);
        return taking;
    });
}

std::optional<std::string> read_file(const fs::path& path) {
    std::string content;
    if (!read_chunks(path, [&](std::string_view chunk) {
            content.append(chunk);
            return true;
        })) {
        return std::nullopt;
    }
    return content;
}

}  // namespace quelvar::platform
