/*
 * Checks that a job's options survive the way into a JSON file and back, and that a text which
 * holds no job is refused with a precise fault. Whole option sets are compared by turning both
 * into text through the OPTION_FIELDS table, so an option listed there is covered without being
 * named in a test. Parsing is tested on bare texts and on files, because only an error from a file
 * can tell which path it came from.
 */
#include "core/record/job_file.hpp"

#include <gtest/gtest.h>

#include <string>

#include "core/option_fields.hpp"
#include "core/platform/file_error.hpp"
#include "core/record/state.hpp"
#include "tests/support/temp_tree.hpp"

namespace fs = std::filesystem;

namespace quelvar {
namespace {

using testing::TempTree;

// Every option of `options` as "key=value" lines, in record order: equal texts, equal jobs.
std::string all_options(const Options& options) {
    std::string text;
    for (const OptionField& field : OPTION_FIELDS) {
        text += std::string(field.key) + "=";
        // A field points to a text member or to a flag member. The flag pointer is followed only
        // when the text pointer is null, so an entry needs at least one of them set.
        if (field.text != nullptr) {
            text += options.*field.text;
        } else {
            text += options.*field.flag ? "true" : "false";
        }
        text += "\n";
    }
    return text;
}

// Every option set away from its default, with texts that need escaping.
Options unusual_options() {
    return Options{
        .parent_dir = "/照片/每月 \"原片\"",
        .output_dir = "C:\\增量\\2024",
        .compare_mode = std::string(CompareMode::BASELINE_VS_COMPARE),
        .file_type = std::string(FileType::VIDEO),
        .custom_exts_csv = "raw，dng",
        .preserve_structure = false,
        .exclude_hidden = false,
        .dry_run = true,
        .baseline_folder = "2024-01",
        .compare_folder = "2024-02",
        .skip_existing = true,
        .match = std::string(MatchMode::NAME_AND_CONTENT),
        .use_hash_cache = false,
    };
}

TEST(JobFileTest, WritesEveryOptionUnderItsRecordKeyAndReadsItBack) {
    TempTree tree;
    const fs::path file = tree.path("每月.quelvar-job");
    write_job_file(file, unusual_options());

    const std::string text = testing::read_file(file);
    // The version comes first, then the options, indented by two spaces. Quotes inside a value are
    // escaped, while Chinese characters stand in the file as plain UTF-8.
    EXPECT_TRUE(
        text.starts_with("{\n  \"version\": 1,\n  \"parent_dir\": \"/照片/每月 \\\"原片\\\"\","))
        << text;
    EXPECT_NE(text.find("\n  \"skip_existing\": true,\n  \"match\": \"name+content\",\n"),
              std::string::npos)
        << text;
    EXPECT_EQ(all_options(read_job_file(file)), all_options(unusual_options()));
}

TEST(JobFileTest, MissingKeysTakeTheDefaultsAndUnknownOnesAreIgnored) {
    // "matching" resembles the real key "match" but must count as unknown: the match mode stays at
    // its default. The object under "x" shows that an unknown key may hold a value of any JSON
    // type.
    const Options options = parse_job_file_text(
        "{\"output_dir\": \"/out\", \"dry_run\": true, \"matching\": \"content\", \"x\": {}}");
    Options expected;
    expected.output_dir = "/out";
    expected.dry_run = true;
    EXPECT_EQ(all_options(options), all_options(expected));

    // A run record's options.json has no version and reads as the job it ran.
    TempTree tree;
    tree.file("manifest.csv", "m");
    Options recorded = unusual_options();
    recorded.dry_run = false;
    const fs::path run_dir =
        StateManager(tree.path("out"))
            .write_run("20240315_142501", recorded, {}, tree.path("manifest.csv"));
    EXPECT_EQ(all_options(read_job_file(run_dir / "options.json")), all_options(recorded));
}

TEST(JobFileTest, ATextThatHoldsNoJobSaysWhatIsWrongAndWhere) {
    using Kind = JobFileFault::Kind;
    struct Case {
        const char* text;
        Kind kind;
        const char* key;
        std::size_t line;
    };
    const Case cases[] = {
        {"", Kind::not_json, "", 1},
        {"{\n  \"parent_dir\": \"/a\",\n  \"dry_run\": tru\n}", Kind::not_json, "", 3},
        {"[\"parent_dir\"]", Kind::not_an_object, "", 0},
        {"{\"output_dir\": null}", Kind::not_a_text, "output_dir", 0},
        {"{\"exclude_hidden\": 0}", Kind::not_a_switch, "exclude_hidden", 0},
        {"{\"file_type\": \"IMAGE\"}", Kind::not_a_choice, "file_type", 0},
        {"{\"version\": 0}", Kind::bad_version, "version", 0},
        {"{\"version\": \"1\"}", Kind::bad_version, "version", 0},
        {"{\"version\": 2}", Kind::newer_version, "version", 0},
    };
    for (const Case& c : cases) {
        try {
            parse_job_file_text(c.text);
            ADD_FAILURE() << "read as a job: " << c.text;
        } catch (const JobFileError& error) {
            EXPECT_EQ(error.fault().kind, c.kind) << c.text;
            EXPECT_EQ(error.fault().key, c.key) << c.text;
            EXPECT_EQ(error.fault().line, c.line) << c.text;
            // The text was passed in directly, so there is no file to name.
            EXPECT_TRUE(error.path().empty());
        }
    }
}

TEST(JobFileTest, AFileThatCannotBeUsedNamesItself) {
    TempTree tree;
    const fs::path damaged = tree.file("damaged.quelvar-job", "{\"compare_mode\": \"newest\"}");
    try {
        read_job_file(damaged);
        ADD_FAILURE() << "read as a job";
    } catch (const JobFileError& error) {
        EXPECT_EQ(error.path(), damaged);
        EXPECT_EQ(error.fault().value, "newest");
        EXPECT_EQ(error.fault().choices.size(), 3U);
    }
    // A file that cannot be opened gives a FileError with the system's code, not a JobFileError,
    // so callers can tell an unreadable file from a bad job.
    try {
        read_job_file(tree.path("missing.quelvar-job"));
        ADD_FAILURE() << "read a missing file";
    } catch (const FileError& error) {
        EXPECT_EQ(error.operation(), FileOperation::open_file);
        EXPECT_EQ(error.code(), std::errc::no_such_file_or_directory);
    }
}

}  // namespace
}  // namespace quelvar
