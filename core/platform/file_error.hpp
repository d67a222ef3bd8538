#pragma once
// The one error the Core throws when the file system refuses it, or when a path would lead a
// copy where it must not go: what it was doing, on which paths, and the system's reason.

#include <filesystem>
#include <string_view>
#include <system_error>

namespace quelvar {

/// What the Core was doing when it failed. The front ends word each one in their language;
/// `what()` carries its English name.
enum class FileOperation {
    // On a file that is copied: the source first, the target second.
    open_file,              ///< opening a file to read it
    read_file,              ///< reading a file
    read_file_status,       ///< reading a file's size, times or kind
    not_regular_file,       ///< a copy's source is no regular file
    read_not_regular_file,  ///< a file whose content is read to compare it is no regular file
    create_file,            ///< creating a file
    write_file,             ///< writing a file, syncing it or closing it
    set_permissions,        ///< giving a copy its source's permission bits
    set_file_times,         ///< giving a copy its source's times
    copy_file,              ///< copying a file's bytes in the kernel or the system
    copy_onto_itself,       ///< a copy whose target is its own source
    // A file written whole: the file meant first, its temporary file second.
    create_temporary_file,
    set_temporary_permissions,
    // Folders and names.
    open_folder,
    read_folder,
    create_folder,
    test_name,  ///< telling whether a name exists, and what it is
    move,       ///< moving an entry without replacing another
    rename,     ///< renaming an entry, replacing what has the new name
    remove,
    read_link,
    read_free_space,
    read_current_folder,
    make_absolute,
    // The Core's own refusals: the reason adds nothing to these.
    run_id_taken,           ///< another run claimed the plan's run id
    outside_staging,        ///< a destination outside the staging folder
    staging_not_of_output,  ///< a staging folder that is not the output folder's own
    name_outside_staging,   ///< a name that would place a copy outside the staging folder
};

/// The English name of `operation`, as `what()` shows it.
std::string_view operation_name(FileOperation operation) noexcept;

/// A failure of `operation` on one or two paths, for the reason `code`. A
/// std::filesystem::filesystem_error, so that what reads paths and codes reads them as before.
class FileError : public std::filesystem::filesystem_error {
public:
    FileError(FileOperation operation, const std::filesystem::path& path, std::error_code code);
    FileError(FileOperation operation, const std::filesystem::path& path1,
              const std::filesystem::path& path2, std::error_code code);

    FileOperation operation() const noexcept { return operation_; }

private:
    FileOperation operation_;
};

}  // namespace quelvar
