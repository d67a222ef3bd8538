#include "ui/recent_runs.hpp"

#include <memory>

#include <QSettings>

#include "core/record/job_file.hpp"
#include "ui/qt_text.hpp"

namespace quelvar {
namespace {

const QString PARENT_FOLDERS_KEY = QStringLiteral("recent/parent_folders");
const QString OUTPUT_FOLDERS_KEY = QStringLiteral("recent/output_folders");
// Each job as the text of its job file, so that the jobs kept here read every option a job
// file has, those added later included.
const QString JOBS_KEY = QStringLiteral("recent/jobs");

// The user's own settings of the program, in the platform's usual place and form.
std::unique_ptr<QSettings> settings() {
    return std::make_unique<QSettings>(QSettings::defaultFormat(), QSettings::UserScope,
                                       QStringLiteral("Quelvar"), QStringLiteral("Quelvar"));
}

QStringList with_in_front(QStringList kept, const QString& newest) {
    if (newest.isEmpty()) return kept;
    kept.removeAll(newest);
    kept.prepend(newest);
    while (kept.size() > RECENT_RUNS_KEPT) kept.removeLast();
    return kept;
}

}  // namespace

QStringList recent_parent_folders() {
    return settings()->value(PARENT_FOLDERS_KEY).toStringList();
}

QStringList recent_output_folders() {
    return settings()->value(OUTPUT_FOLDERS_KEY).toStringList();
}

std::vector<Options> recent_jobs() {
    std::vector<Options> jobs;
    for (const QString& text : settings()->value(JOBS_KEY).toStringList()) {
        try {
            jobs.push_back(parse_job_file_text(std_text(text)));
        } catch (...) {
            // Edited by hand, or kept by a newer version: not offered.
        }
    }
    return jobs;
}

void remember_finished_run(const Options& options) {
    try {
        const std::unique_ptr<QSettings> store = settings();
        const auto keep = [&store](const QString& key, const QString& newest) {
            store->setValue(key, with_in_front(store->value(key).toStringList(), newest));
        };
        keep(PARENT_FOLDERS_KEY, qt_text(options.parent_dir));
        keep(OUTPUT_FOLDERS_KEY, qt_text(options.output_dir));
        keep(JOBS_KEY, qt_text(job_file_text(options)));
    } catch (...) {
    }
}

}  // namespace quelvar
