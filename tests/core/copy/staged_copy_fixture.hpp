#pragma once
// A source tree "src/<folder>/<rel>" with its candidates, planned into "out", for the tests
// of staging and committing copies.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "core/incremental_core.hpp"
#include "tests/support/temp_tree.hpp"

namespace quelvar::testing {

inline std::vector<std::string> staging_folders(const std::filesystem::path& output) {
    std::vector<std::string> names;
    for (const std::string& entry : tree_listing(output)) {
        if (entry.starts_with(".staging_")) names.push_back(entry);
    }
    return names;
}

// A source tree "src/<folder>/<rel>" and its candidates, planned into "out".
class StagedCopy : public ::testing::Test {
protected:
    void add(const std::string& folder, const std::string& rel, const std::string& content) {
        tree.file("src/" + folder + "/" + rel, content);
        diff.candidates.push_back({tree.text("src/" + folder + "/" + rel), folder, rel});
    }

    CopyPlan plan(bool preserve = true) const {
        const Options options{.parent_dir = tree.text("src"),
                              .output_dir = tree.text("out"),
                              .preserve_structure = preserve};
        return IncrementalCore::build_copy_plan(options, diff);
    }

    // The output folder must look exactly as before the run (`before`), with no staging
    // folder left.
    void expect_nothing_of_the_run(const std::set<std::string>& before) const {
        EXPECT_EQ(tree_listing(tree.path("out")), before);
    }

    TempTree tree;
    DiffResult diff;
};

}  // namespace quelvar::testing
