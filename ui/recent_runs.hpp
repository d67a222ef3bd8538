#pragma once
// What the window keeps of the runs that finished, from one start to the next: the folders
// and whole jobs of the last runs, in the user's settings where the platform keeps them (the
// registry on Windows, ~/.config on Linux).

#include <vector>

#include <QStringList>

#include "core/options.hpp"

namespace quelvar {

/// How many folders of each kind, and how many jobs, are kept.
inline constexpr int RECENT_RUNS_KEPT = 10;

/// The parent folders of the last runs that finished, newest first, each once.
QStringList recent_parent_folders();

/// The output folders of the last runs that finished, newest first, each once.
QStringList recent_output_folders();

/// The options of the last runs that finished, newest first, each job once; a kept job that
/// no longer reads as one is passed over.
std::vector<Options> recent_jobs();

/// Keeps the folders and the job of a run of `options` that finished, in front of those kept
/// already; the oldest beyond RECENT_RUNS_KEPT go. Never fails: settings that cannot be
/// written only mean nothing is offered next time.
void remember_finished_run(const Options& options);

}  // namespace quelvar
