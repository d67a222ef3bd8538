#include "core/record/atomic_file.hpp"

#include <cstdint>
#include <cstdio>
#include <random>
#include <system_error>
#include <utility>

#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/platform/file.hpp"
#include "core/platform/file_copy.hpp"
#include "core/platform/file_error.hpp"
#include "core/run_layout.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Small enough to keep memory flat for huge manifests, large enough that a manifest of
// many thousand records takes few system calls.
constexpr std::size_t BUFFER_SIZE = std::size_t{64} * 1024;

[[noreturn]] void fail(FileOperation what, const fs::path& path, const std::error_code& error) {
    throw FileError(what, path, error);
}

// A name of fixed length, so a long target name cannot push it past the name length limit;
// the leading dot keeps a left-over from a crash out of hidden-excluding scans, and the run
// id (when there is one) tells the run that left it.
fs::path temp_name(std::string_view run_id, std::uint64_t random) {
    char digits[20];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(random));
    const std::string prefix = run_id.empty() ? ".quelvar-" : temp_file_prefix(run_id);
    return to_path(prefix + digits + ".tmp");
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(fs::path target, std::string_view run_id)
    : target_(std::move(target)) {
    std::random_device random;
    const fs::path folder = target_.parent_path();
    for (int attempt = 0; !file_.is_open(); ++attempt) {
        const std::uint64_t bits = (std::uint64_t{random()} << 32) ^ random();
        temp_ = folder / temp_name(run_id, bits);
        std::error_code error;
        file_ = platform::File::create_exclusive(temp_, error);
        if (error && (error != std::errc::file_exists || attempt >= 100)) {
            throw FileError(FileOperation::create_temporary_file, target_, temp_, error);
        }
    }
    if (const std::error_code error = file_.take_permissions_of(target_)) {
        close_file();
        std::error_code ignored;
        platform::remove_entry(temp_, ignored);
        throw FileError(FileOperation::set_temporary_permissions, target_, temp_, error);
    }
    buffer_.reserve(BUFFER_SIZE);
}

AtomicFileWriter::~AtomicFileWriter() {
    close_file();
    if (!committed_) {
        std::error_code ignored;
        platform::remove_entry(temp_, ignored);
    }
}

void AtomicFileWriter::write(std::string_view bytes) {
    buffer_.append(bytes);
    if (buffer_.size() >= BUFFER_SIZE) flush_buffer();
}

void AtomicFileWriter::flush_buffer() {
    if (const std::error_code error = file_.write_all(buffer_)) {
        fail(FileOperation::write_file, target_, error);
    }
    buffer_.clear();
}

void AtomicFileWriter::close_file() noexcept {
    platform::File closing = std::move(file_);  // closed as it goes, errors ignored
}

void AtomicFileWriter::commit(const std::function<void(const fs::path&)>& before_rename) {
    flush_buffer();
    if (const std::error_code error = file_.sync()) fail(FileOperation::write_file, target_, error);
    if (const std::error_code error = file_.close())
        fail(FileOperation::write_file, target_, error);
    if (before_rename) before_rename(temp_);
    platform::rename_replacing(temp_, target_);
    committed_ = true;
    platform::sync_folder(target_.parent_path());
}

void write_file_atomically(const fs::path& target, std::string_view content,
                           std::string_view run_id) {
    AtomicFileWriter writer(target, run_id);
    writer.write(content);
    writer.commit();
}

void copy_file_atomically(const fs::path& source, const fs::path& target, std::string_view run_id) {
    AtomicFileWriter writer(target, run_id);
    writer.commit([&](const fs::path& temp) {
        // The fast copy keeps content, both times and the permission bits; it is made durable
        // before the rename puts it in the target's place.
        platform::copy_file(source, temp, true, {});
        std::error_code error;
        platform::File file = platform::File::open_for_sync(temp, error);
        if (error) fail(FileOperation::open_file, temp, error);
        if (const std::error_code synced = file.sync())
            fail(FileOperation::write_file, temp, synced);
    });
}

}  // namespace quelvar
