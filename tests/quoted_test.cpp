// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/quoted.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace {

// Checks how korvix::quoted and korvix::quotedName render arbitrary bytes as quoted text with
// control characters escaped. Each table row pairs a raw value with the exact text expected, and
// its label becomes part of the test's name. Separate tests cover file names and very long input.
struct QuotedCase {
    const char* what;
    std::string value;
    std::string shown;
};

class Quoted : public ::testing::TestWithParam<QuotedCase> {};

TEST_P(Quoted, ShowsTheValueSafely)
{
    // Every row runs with limit 8, so ten digits keep eight and gain an ellipsis and byte count,
    // while exactly eight stay whole.
    EXPECT_EQ(korvix::quoted(GetParam().value, 8), GetParam().shown);
}

// The NUL row passes length 3 because construction from a bare literal would stop at "a". "\x9b"
// is split from "2J" because a hex escape would swallow the 2.
INSTANTIATE_TEST_SUITE_P(
    Values, Quoted,
    ::testing::Values(
        QuotedCase{"empty", "", "\"\""},
        QuotedCase{"plain", "12x", "\"12x\""},
        QuotedCase{"quote and backslash", "a\"b\\c", "\"a\\\"b\\\\c\""},
        QuotedCase{"line breaks and tab", "a\nb\r\tc", "\"a\\nb\\r\\tc\""},
        QuotedCase{"NUL does not cut it short", std::string("a\0b", 3), "\"a\\x00b\""},
        QuotedCase{"terminal escape", "\x1b]0;t\x07", "\"\\x1b]0;t\\x07\""},
        QuotedCase{"C1 control as UTF-8", "\xc2\x9b" "2J", "\"\\u009b2J\""},
        QuotedCase{"byte-order mark", "\xef\xbb\xbf" "#", "\"\\ufeff#\""},
        QuotedCase{"letters beyond ASCII pass", "grün", "\"grün\""},
        QuotedCase{"bytes that are not UTF-8", "\xff\xc3(", "\"\\xff\\xc3(\""},
        QuotedCase{"overlong form", "\xc0\xaf", "\"\\xc0\\xaf\""},
        QuotedCase{"cut to the limit, length said", "0123456789", "\"01234567…\" (10 bytes)"},
        QuotedCase{"exactly the limit is whole", "01234567", "\"01234567\""}),
    [](const ::testing::TestParamInfo<QuotedCase>& row) {
        std::string name;
        // GoogleTest names allow only letters, digits and underscores, and must be unique, so
        // labels must still differ after replacement. The cast keeps negative chars out of
        // isalnum, where they are undefined behaviour.
        for (const char ch : std::string(row.param.what)) name += std::isalnum(static_cast<unsigned char>(ch)) ? ch : '_';
        return name;
    });

TEST(QuotedName, AFileNameKeepsItsBackslashesAndItsLengthButNotItsControls)
{
    const std::string folder = "C:\\Users\\someone\\Documents\\scans of the old atlas\\";
    EXPECT_EQ(korvix::quotedName(folder + "page.csv"), "\"" + folder + "page.csv\"");
    EXPECT_EQ(korvix::quotedName("a\x1b[2Jb"), "\"a\\x1b[2Jb\"");
    EXPECT_LT(korvix::quotedName(std::string(100'000, 'x')).size(), 300u);
}

TEST(QuotedLimit, AHugeFieldStaysShort)
{
    const std::string field(50'000'000, 'x');
    // No limit is passed, so this pins the default; the 80 bytes include quotes and any length
    // note.
    EXPECT_LT(korvix::quoted(field).size(), 80u);
}

}  // namespace
