/*
 * Pins down how the options of a run turn into a filter: the defaults, the splitting and
 * normalising of typed extensions, their union with a preset, and which names count as hidden. It
 * also fixes the form of a run id and the type of the cancel error. The checks compare against
 * literal values, so a changed default or preset size fails here first.
 */
#include "core/options.hpp"

#include <gtest/gtest.h>

#include <regex>

namespace quelvar {
namespace {

TEST(OptionsTest, DefaultsMatchTheFormsInitialState) {
    // Just the two folders are given, so the values checked below come from the member defaults.
    const Options options{.parent_dir = "p", .output_dir = "o"};
    EXPECT_EQ(options.compare_mode, "unique_name");
    EXPECT_EQ(options.file_type, "all");
    EXPECT_EQ(options.custom_exts_csv, "");
    EXPECT_TRUE(options.preserve_structure);
    EXPECT_TRUE(options.exclude_hidden);
    EXPECT_FALSE(options.dry_run);
    EXPECT_EQ(options.baseline_folder, "");
    EXPECT_EQ(options.compare_folder, "");
}

TEST(OptionsTest, CustomExtensionsAreNormalised) {
    struct Case {
        const char* text;
        ExtensionSet expected;
    };
    const Case cases[] = {
        {"", {}},
        {" , ,", {}},
        {"JPG, .Png ,mp4", {".jpg", ".png", ".mp4"}},
        {"jpg,JPG,.jpg", {".jpg"}},
        {"\u3000mp4\u3000", {".mp4"}},
        {"*.jpg", {".*.jpg"}},
        {"tar.gz", {".tar.gz"}},
        {".", {"."}},
        {"\u00C9X", {".\u00E9x"}},
        // Every separator a Chinese keyboard or a hurried hand types.
        {"jpg\uFF0Cmov", {".jpg", ".mov"}},
        {"jpg;png\uFF1Bmp4\u3001raw", {".jpg", ".png", ".mp4", ".raw"}},
        {"jpg png\tmov\nmp4\u3000raw\u00A0dng", {".jpg", ".png", ".mov", ".mp4", ".raw", ".dng"}},
        {"\uFF0C\u3001 ;\uFF1B", {}},
        {"JPG\uFF0C .Jpg \u3001jpg", {".jpg"}},
        // Characters that only look alike stay part of the extension.
        {"jpg\uFF0Epng", {".jpg\uFF0Epng"}},
        // Bytes that are not UTF-8 separate nothing and are kept.
        {"a\xFF"
         "b,c",
         {".a\xFF"
          "b",
          ".c"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(_normalize_custom_exts(c.text), c.expected) << c.text;
    }
}

TEST(OptionsTest, AllowedExtensionsCombinePresetAndCustom) {
    const auto image = PRESET_EXTS.at("image");
    const auto video = PRESET_EXTS.at("video");
    EXPECT_EQ(image.size(), 9u);
    EXPECT_EQ(video.size(), 10u);
    EXPECT_EQ(PRESET_EXTS.at("audio").size(), 7u);
    EXPECT_EQ(PRESET_EXTS.count("all"), 0u);

    auto filter = [](const char* type, const char* custom) {
        return Options{
            .parent_dir = "p", .output_dir = "o", .file_type = type, .custom_exts_csv = custom}
            .allowed_exts();
    };
    // No value means that nothing is filtered, which differs from the empty set further down,
    // which lets no file through. Separators alone count as no custom extension.
    EXPECT_EQ(filter("all", ""), std::nullopt);
    EXPECT_EQ(filter("all", " , ,"), std::nullopt);
    EXPECT_EQ(filter("all", "txt"), ExtensionSet({".txt"}));
    EXPECT_EQ(filter("image", ""), image);
    // The custom extension joins the preset: 9 + 1 = 10. With "video", mp4 is in the preset
    // already and the set stays the same.
    EXPECT_EQ(filter("image", "raw")->size(), 10u);
    EXPECT_TRUE(filter("image", "raw")->contains(".raw"));
    EXPECT_EQ(filter("video", "mp4"), video);
    // A type outside the table filters everything unless custom extensions are given.
    EXPECT_EQ(filter("doc", ""), ExtensionSet());
    EXPECT_EQ(filter("doc", "pdf"), ExtensionSet({".pdf"}));
}

TEST(OptionsTest, EachFilterIsANewSet) {
    const Options options{.parent_dir = "p", .output_dir = "o", .file_type = "image"};
    auto first = options.allowed_exts();
    // Changes the returned set, then asks again: neither a second call nor the shared preset table
    // may see the addition.
    first->insert(".zzz");
    EXPECT_FALSE(options.allowed_exts()->contains(".zzz"));
    EXPECT_FALSE(PRESET_EXTS.at("image").contains(".zzz"));
}

TEST(OptionsTest, HiddenNamesBeginWithADot) {
    EXPECT_TRUE(_is_hidden_name(".git"));
    EXPECT_TRUE(_is_hidden_name(".env"));
    // Only the first character counts, so a name of nothing but dots is hidden, while a trailing
    // dot or an empty name is not.
    EXPECT_TRUE(_is_hidden_name("..."));
    EXPECT_FALSE(_is_hidden_name("a.txt"));
    EXPECT_FALSE(_is_hidden_name("a.b."));
    EXPECT_FALSE(_is_hidden_name(""));
}

TEST(OptionsTest, RunIdIsLocalTimeToTheSecond) {
    const std::string id = _now_run_id();
    EXPECT_TRUE(std::regex_match(id, std::regex(R"(\d{8}_\d{6})"))) << id;

    std::tm moment{};
    // std::tm counts years from 1900 and months from 0, so 125 and 2 stand for March 2025.
    moment.tm_year = 2025 - 1900;
    moment.tm_mon = 2;
    moment.tm_mday = 14;
    moment.tm_hour = 9;
    moment.tm_min = 5;
    moment.tm_sec = 3;
    // Leaves it to mktime to work out whether daylight saving time applies. The fields go in as
    // local time and come out as local time, so the expected text does not hang on the machine's
    // time zone.
    moment.tm_isdst = -1;
    EXPECT_EQ(format_run_id(std::mktime(&moment)), "20250314_090503");
}

TEST(OptionsTest, CancelledErrorIsItsOwnKind) {
    const CancelledError error;
    EXPECT_STREQ(error.what(), "cancelled");
    const std::runtime_error& base = error;
    // The cast goes through the shared base class, so it asks the object's real type: code that
    // catches ValueError must not catch a cancel.
    EXPECT_EQ(dynamic_cast<const ValueError*>(&base), nullptr);
}

}  // namespace
}  // namespace quelvar
