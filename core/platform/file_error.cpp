/*
 * Pairs each kind of file failure with a fixed English phrase and builds the exception that
 * carries both. A constructor looks up the phrase, hands it with the paths and the error code to
 * std::filesystem::filesystem_error, whose what() includes it, and keeps the operation itself, so
 * that a handler can choose its wording by value instead of parsing text. The phrases name no
 * path, since the base class holds the paths separately.
 */
#include "core/platform/file_error.hpp"

#include <string>

namespace quelvar {

std::string_view operation_name(FileOperation operation) noexcept {
    // Without a default label, a compiler that checks switches over enumerations can point out an
    // enumerator added without a phrase. The returned view points at a string literal, so it stays
    // valid for the whole run.
    switch (operation) {
        case FileOperation::open_file:
            return "cannot open file";
        case FileOperation::read_file:
            return "cannot read file";
        case FileOperation::read_file_status:
            return "cannot read file status";
        case FileOperation::not_regular_file:
            return "not a regular file";
        case FileOperation::read_not_regular_file:
            return "not a regular file, its content is not read";
        case FileOperation::create_file:
            return "cannot create file";
        case FileOperation::write_file:
            return "cannot write file";
        case FileOperation::set_permissions:
            return "cannot set permissions";
        case FileOperation::set_file_times:
            return "cannot set file times";
        case FileOperation::copy_file:
            return "cannot copy file";
        case FileOperation::copy_onto_itself:
            return "cannot copy a file onto itself";
        case FileOperation::create_temporary_file:
            return "cannot create a temporary file";
        case FileOperation::set_temporary_permissions:
            return "cannot set the permissions of a temporary file";
        case FileOperation::open_folder:
            return "cannot open folder";
        case FileOperation::read_folder:
            return "cannot read folder";
        case FileOperation::create_folder:
            return "cannot create folder";
        case FileOperation::test_name:
            return "cannot test name";
        case FileOperation::move:
            return "cannot move";
        case FileOperation::rename:
            return "cannot rename";
        case FileOperation::remove:
            return "cannot remove";
        case FileOperation::read_link:
            return "cannot read link";
        case FileOperation::read_free_space:
            return "cannot read free space";
        case FileOperation::read_current_folder:
            return "cannot get current path";
        case FileOperation::make_absolute:
            return "cannot make absolute path";
        case FileOperation::run_id_taken:
            return "the run id is taken by another run";
        case FileOperation::outside_staging:
            return "destination lies outside the staging folder";
        case FileOperation::staging_not_of_output:
            return "staging folder is not a staging folder of the output folder";
        case FileOperation::name_outside_staging:
            return "name would place a copy outside the staging folder";
    }
    // Reached only by a value that matches no enumerator, such as one cast from an integer.
    return "file operation failed";
}

// The base is built before operation_, so the phrase must come from the parameter; the member has
// no value yet at that point.
FileError::FileError(FileOperation operation, const std::filesystem::path& path,
                     std::error_code code)
    : std::filesystem::filesystem_error(std::string(operation_name(operation)), path, code),
      operation_(operation) {}

// The order of the paths is kept: a handler gets them back through path1() and path2().
FileError::FileError(FileOperation operation, const std::filesystem::path& path1,
                     const std::filesystem::path& path2, std::error_code code)
    : std::filesystem::filesystem_error(std::string(operation_name(operation)), path1, path2, code),
      operation_(operation) {}

}  // namespace quelvar
