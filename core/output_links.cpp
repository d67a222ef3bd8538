#include "core/output_links.hpp"

#include <string>
#include <unordered_set>
#include <utility>

#include "core/options.hpp"
#include "core/paths.hpp"
#include "core/platform/entries.hpp"
#include "core/run_layout.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

constexpr std::string_view LINK_IN_OUTPUT =
    "输出目录中存在符号链接，为避免写到输出目录之外，本次未做任何拷贝：";

// Tests each level of the "/"-separated relative folder `rel` once per run, top down, so
// that every level is looked at through levels already known to be real folders.
class LinkFinder {
public:
    explicit LinkFinder(fs::path output) : output_(std::move(output)) {}

    void check(std::string_view rel) {
        std::size_t end = 0;
        while (end != std::string_view::npos) {
            end = rel.find('/', end + 1);
            const std::string_view prefix = rel.substr(0, end);
            if (!checked_.insert(std::string(prefix)).second) continue;
            const fs::path path = output_ / to_path(prefix);
            const platform::EntryType type = platform::entry_type(path);
            if (type == platform::EntryType::link) refuse_link_in_output(path);
            // Below a missing folder everything is created by the run itself; a file in the
            // way fails where the folder is created.
            if (type != platform::EntryType::folder) return;
        }
    }

private:
    fs::path output_;
    std::unordered_set<std::string> checked_;
};

}  // namespace

void refuse_link_in_output(const fs::path& link) {
    throw ValueError(std::string(LINK_IN_OUTPUT) + path_text(link));
}

void check_no_links_in_output(const RunLayout& layout) {
    LinkFinder finder(layout.output_dir);
    for (const std::string& folder : record_folders()) finder.check(folder);
    std::string last;
    for (const std::string_view destination : layout.destinations) {
        const std::string rel = to_path(destination).parent_path().generic_string();
        if (rel.empty() || rel == last) continue;
        finder.check(rel);
        last = rel;
    }
}

}  // namespace quelvar
