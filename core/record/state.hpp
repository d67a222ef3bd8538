#pragma once
// The run state store: a record of every run that copied files, inside the output folder.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/clock.hpp"
#include "core/diff.hpp"
#include "core/options.hpp"
#include "core/run_layout.hpp"

namespace quelvar {

/// What a verified run proved of its copies, for its record.
struct RunVerification {
    std::uint64_t files = 0;              ///< copies proven equal to their sources
    std::uint64_t bytes = 0;              ///< their bytes in all
    std::filesystem::path checksum_path;  ///< the run's checksum file, beside its manifest
};

/// Writes run records under "<output_dir>/.inc_state"; holds nothing but its three paths.
class StateManager {
public:
    /// Sets the three paths; creates nothing.
    explicit StateManager(std::filesystem::path output_dir);

    const std::filesystem::path output_dir;
    const std::filesystem::path state_dir;
    const std::filesystem::path runs_dir;

    /// Creates `runs_dir` and every missing folder above it.
    void _ensure_dirs() const;

    /// Writes options.json, summary.json, manifest.csv (a copy of `manifest_path`) into
    /// "runs/run_<run_id>", then last_run.json, each file whole; the summary's timestamp is
    /// read from `clock`. Returns the run folder. Throws on any failure, after removing the
    /// folders this call created (a record is whole or absent; last_run.json keeps naming the
    /// previous run); throws ValueError when a record folder is a link. A verified run's
    /// record also holds a copy of its checksum file, and its summary the counts verified.
    std::filesystem::path write_run(const std::string& run_id, const Options& options,
                                    const DiffResult& diff,
                                    const std::filesystem::path& manifest_path,
                                    const Clock& clock = {},
                                    const std::optional<RunVerification>& verified = {}) const;

private:
    explicit StateManager(const RunLayout& layout);

    // Creates the state folder, the runs folder and, for a non-empty id, its run folder,
    // refusing links; returns the folders it created, outermost first.
    std::vector<std::filesystem::path> make_record_folders(const std::string& run_id) const;
};

/// The run id that "last_run.json" in the state folder of `output_dir` names: the run whose
/// record was completed last. Empty when there is none or it cannot be read. Never throws.
std::string last_recorded_run_id(const std::filesystem::path& output_dir) noexcept;

}  // namespace quelvar
