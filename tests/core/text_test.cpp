/*
 * Pins down the text rules for names: lower-casing, replacing ill-formed UTF-8, trimming and
 * splitting off the suffix. Each test runs a function over inputs and compares exact results. The
 * two ways of treating invalid bytes differ on purpose: to_lower keeps them as they are, while
 * to_valid_utf8 puts U+FFFD in their place.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

namespace quelvar {
namespace {

// Also serves the tables for replacement and trimming, where expected is simply the function's
// result.
struct LowerCase {
    const char* label;
    std::string input;
    std::string expected;
};

TEST(TextRules, LowerCasingUsesTheFullUnicodeMapping) {
    // Some literals are split in two because a hex escape takes in every hex digit after it:
    // "\xffB" would be read as one escape. The results may differ in length from the input, as
    // when U+0130 becomes two code points.
    const LowerCase cases[] = {
        {"ascii", "IMG_01.JPG", "img_01.jpg"},
        {"chinese unchanged", "照片/A.JPG", "照片/a.jpg"},
        {"dotted capital i becomes i plus combining dot", "\u0130", "i\u0307"},
        {"final sigma", "\u039F\u0394\u039F\u03A3", "\u03BF\u03B4\u03BF\u03C2"},
        {"non-final sigma", "\u03A3\u0391", "\u03C3\u03B1"},
        {"sharp s capital", "\u1E9E", "\u00DF"},
        {"fullwidth latin", "\uFF21", "\uFF41"},
        {"invalid byte kept, valid parts folded",
         "A\xff"
         "B",
         "a\xff"
         "b"},
        {"truncated sequence kept",
         "\xC3"
         "A",
         "\xC3"
         "a"},
        {"stray continuation kept", "\u00C9\x80", "\u00E9\x80"},
        {"encoded surrogate kept", "\xED\xA0\x80X", "\xED\xA0\x80x"},
        {"empty", "", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_lower(c.input), c.expected) << c.label;
    }
}

TEST(TextRules, InvalidBytesNeverMergeDifferentNames) {
    // Latin-1 "é" (0xE9) and UTF-8 "é" are different names and stay different keys.
    EXPECT_NE(to_lower("caf\xE9"), to_lower("caf\u00E9"));
    // In Latin-1 these bytes are a lower and upper case pair, but as invalid UTF-8 they must not
    // be folded together.
    EXPECT_NE(to_lower("\xE9"), to_lower("\xC9"));
    EXPECT_EQ(to_lower("CAF\xE9"), to_lower("caf\xE9"));
}

TEST(TextRules, IllFormedUtf8BecomesOneReplacementPerMaximalSubpart) {
    // E2 82 is a valid start of a three-byte sequence, so it is replaced once. A0 cannot follow
    // ED, nor can C0 start a sequence, so there each byte counts alone.
    const LowerCase cases[] = {
        {"valid unchanged", "照片 a.jpg", "照片 a.jpg"},
        {"lone latin-1 byte", "caf\xE9.jpg", "caf\uFFFD.jpg"},
        {"truncated three-byte sequence is one subpart", "\xE2\x82x", "\uFFFDx"},
        {"two stray continuation bytes are two subparts", "\x80\x80", "\uFFFD\uFFFD"},
        {"encoded surrogate", "\xED\xA0\x80", "\uFFFD\uFFFD\uFFFD"},
        {"overlong form", "\xC0\xAF", "\uFFFD\uFFFD"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(to_valid_utf8(c.input), c.expected) << c.label;
    }
}

TEST(TextRules, TrimmingRemovesUnicodeWhiteSpaceOnly) {
    // Only the ends are trimmed, up to the first character or invalid byte that is not white
    // space.
    const LowerCase cases[] = {
        {"ascii blanks and tab", " \t mp4 \n", "mp4"},
        {"ideographic space", "\u3000mp4\u3000", "mp4"},
        {"no-break space and NEL", "\u00A0\u0085x\u2028\u2029", "x"},
        {"en quad to hair space", "\u2000\u200Ax\u202F\u205F\u1680", "x"},
        {"inner blanks stay", " a b ", "a b"},
        {"zero width space is not white space", "\u200Bx", "\u200Bx"},
        {"only blanks", " \u3000 ", ""},
        {"invalid byte stops trimming", " \xff ", "\xff"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trim_white_space(c.input), c.expected) << c.label;
    }
}

TEST(TextRules, NamesSplitAtTheLastInnerDot) {
    struct Case {
        const char* name;
        const char* stem;
        const char* suffix;
    };
    // A dot splits only with something on both sides of it, so .bashrc and photo. stay whole with
    // an empty suffix.
    const Case cases[] = {
        {"a.jpg", "a", ".jpg"},     {"archive.tar.gz", "archive.tar", ".gz"},
        {".bashrc", ".bashrc", ""}, {"README", "README", ""},
        {"photo.", "photo.", ""},   {"IMG_01.JPG", "IMG_01", ".JPG"},
        {"..", "..", ""},           {"", "", ""},
    };
    for (const auto& c : cases) {
        const NameParts parts = split_name(c.name);
        EXPECT_EQ(parts.stem, c.stem) << c.name;
        EXPECT_EQ(parts.suffix, c.suffix) << c.name;
    }
}

}  // namespace
}  // namespace quelvar
