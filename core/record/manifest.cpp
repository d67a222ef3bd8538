// The CSV manifest of a run.

#include <algorithm>
#include <string>
#include <string_view>

#include "core/platform/entries.hpp"
#include "core/record/atomic_file.hpp"
#include "core/record/csv.hpp"
#include "core/record/manifest.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

// Matched with `fields` in write_manifest_csv by position alone, so a column that is added,
// dropped or moved here has to change there too.
constexpr std::string_view HEADER[] = {
    "compare_mode",  "parent_dir", "selected_latest", "selected_baseline", "selected_compare",
    "source_folder", "rel_path",   "source_path",     "dest_path",
};

}  // namespace

void write_manifest_csv(const fs::path& manifest_path, const DiffResult& diff, const CopyPlan& plan,
                        const std::vector<std::string>& final_paths) {
    if (manifest_path.has_parent_path()) platform::make_folders(manifest_path.parent_path());
    // Written through a temporary file, so a failure never leaves a cut-off manifest.
    AtomicFileWriter out(manifest_path, plan.run_id);
    out.write(CSV_BYTE_ORDER_MARK);
    out.write(csv_record(HEADER));
    // Items and final paths are paired by index, and the shorter list sets the count: with 5 items
    // and 3 final paths, the first 3 items get a record.
    const std::size_t count = std::min(plan.items.size(), final_paths.size());
    for (std::size_t i = 0; i < count; ++i) {
        const CopyPlanItem& item = plan.items[i];
        // The first five values come from the diff and repeat in every record. The views borrow
        // the strings of `diff`, `item` and `final_paths`, which outlive the loop body.
        const std::string_view fields[] = {
            diff.compare_mode,     diff.parent_dir,    diff.selected_latest, diff.selected_baseline,
            diff.selected_compare, item.source_folder, item.rel_path,        item.src,
            final_paths[i],
        };
        out.write(csv_record(fields));
    }
    out.commit();
}

}  // namespace quelvar
