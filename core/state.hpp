#pragma once
// The run state store: a record of every run that copied files, inside the output folder.

#include <filesystem>
#include <string>

#include "core/diff.hpp"
#include "core/options.hpp"

namespace quelvar {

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
    /// "runs/run_<run_id>", then last_run.json; returns the run folder. Throws on any failure.
    std::filesystem::path write_run(const std::string& run_id, const Options& options,
                                    const DiffResult& diff,
                                    const std::filesystem::path& manifest_path) const;
};

}  // namespace quelvar
