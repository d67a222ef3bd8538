// The CSV manifest of a run.

#include <algorithm>
#include <string>
#include <string_view>

#include "core/atomic_file.hpp"
#include "core/incremental_core.hpp"
#include "core/text.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::string_view RECORD_END = "\r\n";
constexpr std::string_view HEADER[] = {
    "compare_mode",  "parent_dir", "selected_latest", "selected_baseline", "selected_compare",
    "source_folder", "rel_path",   "source_path",     "dest_path",
};

// Quotes only where a reader would otherwise split the field; a name that is not valid
// UTF-8 is written with replacement characters, while the file on disk keeps its name.
void append_field(std::string& record, std::string_view raw) {
    const std::string value = to_valid_utf8(raw);
    if (value.find_first_of(",\"\r\n") == std::string::npos) {
        record.append(value);
        return;
    }
    record.push_back('"');
    for (const char c : value) {
        if (c == '"') record.push_back('"');
        record.push_back(c);
    }
    record.push_back('"');
}

template <typename Fields>
std::string make_record(const Fields& fields) {
    std::string record;
    bool first = true;
    for (const auto& field : fields) {
        if (!first) record.push_back(',');
        first = false;
        append_field(record, field);
    }
    record.append(RECORD_END);
    return record;
}

}  // namespace

void IncrementalCore::write_manifest_csv(const fs::path& manifest_path, const DiffResult& diff,
                                         const CopyPlan& plan,
                                         const std::vector<std::string>& final_paths) {
    if (manifest_path.has_parent_path()) fs::create_directories(manifest_path.parent_path());
    // Written through a temporary file, so a failure never leaves a cut-off manifest.
    AtomicFileWriter out(manifest_path, plan.run_id);
    out.write(BYTE_ORDER_MARK);
    out.write(make_record(HEADER));
    const std::size_t count = std::min(plan.items.size(), final_paths.size());
    for (std::size_t i = 0; i < count; ++i) {
        const CopyPlanItem& item = plan.items[i];
        const std::string_view fields[] = {
            diff.compare_mode,     diff.parent_dir,    diff.selected_latest, diff.selected_baseline,
            diff.selected_compare, item.source_folder, item.rel_path,        item.src,
            final_paths[i],
        };
        out.write(make_record(fields));
    }
    out.commit();
}

}  // namespace quelvar
