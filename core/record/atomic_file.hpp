#pragma once
// Whole-file writes: a file is either replaced completely or left as it was, even when the
// process dies or the disk fills up half-way.

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/platform/file.hpp"

namespace quelvar {

/// Writes one file through a temporary file in the target's folder, which replaces the
/// target by an atomic rename on `commit`; without a commit the temporary file is removed.
class AtomicFileWriter {
public:
    /// Creates the temporary file next to `target` (the folder must exist), its name beginning with
    /// the temporary-file prefix of run `run_id` when one is given, so that a later run can tell a
    /// dead run's left-over. Throws FileError when it cannot be created.
    explicit AtomicFileWriter(std::filesystem::path target, std::string_view run_id = {});
    /// Removes the temporary file unless it was committed; never throws.
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    /// Appends `bytes` to the file. Throws FileError on a failed write.
    void write(std::string_view bytes);

    /// Flushes the file to disk, calls `before_rename` with the finished temporary file's path,
    /// then renames it over the target. Throws FileError (or what `before_rename` throws); the
    /// target is then unchanged.
    void commit(const std::function<void(const std::filesystem::path&)>& before_rename = {});

private:
    void flush_buffer();
    void close_file() noexcept;

    std::filesystem::path target_;
    std::filesystem::path temp_;
    std::string buffer_;
    platform::File file_;
    bool committed_ = false;
};

/// Creates or replaces `target` with exactly `content`, all or nothing, through a temporary file of
/// run `run_id` (if given). Throws FileError; the old file then stays as it was.
void write_file_atomically(const std::filesystem::path& target, std::string_view content,
                           std::string_view run_id = {});

/// Creates or replaces `target` with a copy of `source` (following a link at the source): its
/// content, permission bits and access and modification times, all or nothing, through a temporary
/// file of run `run_id` (if given). Throws FileError; the old target then stays as it was.
void copy_file_atomically(const std::filesystem::path& source, const std::filesystem::path& target,
                          std::string_view run_id = {});

}  // namespace quelvar
