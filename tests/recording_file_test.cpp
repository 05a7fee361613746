// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/recording_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace korvix::files {
namespace {

// Round-trips a recording through recordingText and parseRecording, then feeds parseRecording
// damaged variants of the same text and checks the RecordingFormatError each one raises. twoFrames
// supplies the frames for both tests. Frame 0 reaches both ends of the signed counts, -128 in
// dy[0] and 127 in dx[17], and its 324 bytes run 0 to 255 and then start over at 0. Frame 1 is a
// silent one, every byte 0xFF. The damage cases find their place by searching for values such as
// -128, 50, 100 and 255, so a change to these frames must be carried into those cases.
std::vector<RecordedFrame> twoFrames()
{
    std::vector<RecordedFrame> frames(2);
    frames[0].msSinceGo = 50;
    frames[0].scanning = true;
    for (int c = 0; c < 18; ++c) {
        frames[0].dy[std::size_t(c)] = static_cast<std::int8_t>(c == 0 ? -128 : c - 9);
        frames[0].dx[std::size_t(c)] = static_cast<std::int8_t>(c == 17 ? 127 : 9 - c);
    }
    for (int k = 0; k < 324; ++k) frames[0].bytes[std::size_t(k)] = static_cast<std::uint8_t>(k % 256);
    frames[1].msSinceGo = 100;
    frames[1].silent = true;
    frames[1].bytes.fill(0xFF);
    return frames;
}

// The newline in the sensor name is deliberate: written raw, it would start a line without "#"
// inside the header lines. The round trip expects a space in its place.
const RecordingHeader header{"0.1.0", "Simulated sensor\nsecond line", "&h378", "2026-12-22T10:40:00Z"};

TEST(RecordingFile, WhatIsWrittenReadsBackTheSame)
{
    // This one text is also the base for the variants further down: Windows line ends, a
    // byte-order mark, trailing blank lines and format 1.
    const std::string text = recordingText(header, twoFrames());
    EXPECT_EQ(text.substr(0, text.find('\n')), "# Korvix recording, format 2");
    // The text ends in a newline, so the backward search starts one character before it, at size -
    // 2. It then stops at the newline that ends the line before, and + 1 gives the start of the
    // last line.
    EXPECT_EQ(text.substr(text.rfind('\n', text.size() - 2) + 1), "# frames: 2\n") << "the closing line";
    const RecordingFile file = parseRecording(text);
    EXPECT_FALSE(file.header.korvixVersion.empty()) << "the writer names itself";
    EXPECT_EQ(file.header.sensor, "Simulated sensor second line") << "a newline cannot break the # lines";
    EXPECT_EQ(file.header.port, "&h378");
    EXPECT_EQ(file.header.started, "2026-12-22T10:40:00Z");
    const std::vector<RecordedFrame> expected = twoFrames();
    // The sizes must agree before the loop, which indexes file.frames by the expected count.
    ASSERT_EQ(file.frames.size(), expected.size());
    for (std::size_t f = 0; f < expected.size(); ++f) {
        SCOPED_TRACE(f);
        EXPECT_EQ(file.frames[f].msSinceGo, expected[f].msSinceGo);
        EXPECT_EQ(file.frames[f].scanning, expected[f].scanning);
        EXPECT_EQ(file.frames[f].silent, expected[f].silent);
        EXPECT_EQ(file.frames[f].dy, expected[f].dy);
        EXPECT_EQ(file.frames[f].dx, expected[f].dx);
        EXPECT_EQ(file.frames[f].bytes, expected[f].bytes);
    }
    // Every line a frame has every column; Windows line ends read as well.
    std::string crlf;
    for (const char ch : text) crlf += ch == '\n' ? std::string("\r\n") : std::string(1, ch);
    EXPECT_EQ(parseRecording(crlf).frames.size(), 2u);
    // A recording without frames is valid: it parses to an empty list and does not throw.
    EXPECT_TRUE(parseRecording(recordingText(header, {})).frames.empty());
    // What a spreadsheet program or an editor adds is let be: a byte-order
    // mark before, blank lines after.
    EXPECT_EQ(parseRecording("\xEF\xBB\xBF" + text).frames.size(), 2u);
    EXPECT_EQ(parseRecording(text + "\n").frames.size(), 2u);
    EXPECT_EQ(parseRecording(crlf + "\r\n\r\n").frames.size(), 2u);
    // A recording of format 1, before the closing line, still reads.
    std::string first = text.substr(0, text.rfind("# frames: "));
    // The closing line was cut away first because format 1 has none: a "#" line after its frames
    // is refused, as the next test shows. The 8 is the length of "format 2".
    first.replace(first.find("format 2"), 8, "format 1");
    EXPECT_EQ(parseRecording(first).frames.size(), 2u);
    // 1797984000 is 20810 whole days of 86400 seconds, so the time of day must come out as
    // midnight.
    EXPECT_EQ(utcTimestamp(1797984000), "2026-12-23T00:00:00Z");
}

TEST(RecordingFile, ADamagedOrForeignFileIsRefusedWithItsLine)
{
    const std::string good = recordingText(header, twoFrames());
    // The lines: 1-5 "#", 6 the header row, 7 and 8 the frames, 9 the closing line.
    const auto lineStart = [&](int n) {
        std::size_t at = 0;
        // Lines count from 1: n = 1 gives offset 0, and each round steps past one newline. Line n
        // must exist, or be the one just past the end, because a failed find gives npos and adding
        // 1 wraps it back to 0.
        for (int i = 1; i < n; ++i) at = good.find('\n', at) + 1;
        return at;
    };
    const auto replaceInLine = [&](int n, const std::string& from, const std::string& to) {
        std::string text = good;
        const std::size_t at = text.find(from, lineStart(n));
        text.replace(at, from.size(), to);
        return text;
    };
    const std::string frame7 = good.substr(lineStart(7), lineStart(8) - lineStart(7));
    // The inserted text becomes line n and the old line n moves down, so a bad insertion is
    // reported at n itself.
    const auto insertAt = [&](int n, const std::string& text) { return good.substr(0, lineStart(n)) + text + good.substr(lineStart(n)); };
    const std::string huge(1'000'000, '7');
    const struct {
        const char* what;
        std::string text;
        std::size_t line;
        // Only a fragment of the message, so the words around it may change without breaking the
        // case.
        const char* reason;
    } cases[] = {
        {"a PNG", "\x89PNG\r\n\x1a\n", 1, "not a Korvix recording"},
        {"an empty file", "", 1, "not a Korvix recording"},
        {"a newer format", replaceInLine(1, "format 2", "format 3"), 1,
         "format 3 is not one this Korvix reads (it reads 1 and 2)"},
        {"a text file", "frame,t_ms\n", 1, "not a Korvix recording: it begins \"frame,t_ms\", where a recording"},
        {"no header row", good.substr(0, lineStart(6)), 6, "ends before its header row"},
        {"a header row of other columns", replaceInLine(6, "t_ms", "time"), 6,
         "does not name the columns of format 2: column 2 is \"time\" where it is \"t_ms\""},
        {"cut off inside a frame", good.substr(0, lineStart(8) + 40), 8, "cut off"},
        {"a column missing", replaceInLine(7, ",0,1,2,", ",0,1,"), 7, "columns where the header names 364"},
        {"a column too many", good.substr(0, lineStart(8) - 1) + ",5\n", 7, "more columns"},
        {"a count out of range", replaceInLine(7, "-128", "-129"), 7, "dy0 -129 is outside -128…127"},
        {"a byte out of range", replaceInLine(8, "255", "256"), 8, "r0c0 256 is outside 0…255"},
        {"a word for a number", replaceInLine(7, ",50,", ",fifty,"), 7, "t_ms \"fifty\" is not a whole number"},
        {"a frame missing", good.substr(0, lineStart(7)) + good.substr(lineStart(8)), 7, "frame 1 where frame 0"},
        {"time going back", replaceInLine(8, ",100,", ",10,"), 8, "goes back in time"},
        {"a remark among the frames", insertAt(8, "# a remark\n"), 8, "among the frames"},
        {"cut off at the end of a frame", good.substr(0, lineStart(8)), 8,
         "ends after 1 frames without its closing line \"# frames: 1\": it was cut off"},
        {"cut off before the closing line", good.substr(0, lineStart(9)), 9, "ends after 2 frames without"},
        {"a closing line that counts wrong", replaceInLine(9, "frames: 2", "frames: 3"), 9,
         "the closing line says 3 frames where 2 come before it"},
        {"a closing line in format 1", replaceInLine(1, "format 2", "format 1"), 9, "a \"#\" line among the frames"},
        {"a line after the closing line", good + frame7, 10, "after the closing line"},
        {"a line after the closing line and a blank one", good + "\n" + frame7, 11, "after the closing line"},
        {"a blank line among the frames", insertAt(8, "\r\n"), 8, "a blank line among the frames"},
        {"a blank line before the header row", insertAt(6, "\n"), 6, "a blank line before the header row"},
        {"a value too long for any number", replaceInLine(7, ",50,", ",99999999999999999999,"), 7,
         "t_ms 99999999999999999999 is outside 0…1099511627776"},
        {"an empty value", replaceInLine(7, ",50,", ",,"), 7, "t_ms is empty"},
        {"a megabyte of digits", replaceInLine(7, ",50,", "," + huge + ","), 7,
         "t_ms \"7777777777777777777777777777777777777777…\" (1000000 bytes) is outside"},
        {"a megabyte of text", replaceInLine(7, ",50,", ",x" + huge + ","), 7, "…\" (1000001 bytes) is not a whole"},
        {"terminal escapes", replaceInLine(7, ",50,", ",\x1b]0;title\x07\x1b[31m,"), 7,
         R"(t_ms "\x1b]0;title\x07\x1b[31m" is not a whole number)"},
        {"a NUL", replaceInLine(7, ",50,", std::string(",5\0x,", 5)), 7, R"(t_ms "5\x00x" is not a whole number)"},
        {"frame lines swapped", good.substr(0, lineStart(7)) + good.substr(lineStart(8)) + frame7, 7, "frame 1 where"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            (void)parseRecording(c.text);
            // Reached only when parseRecording returns; any exception of another type leaves the
            // loop and fails the test.
            ADD_FAILURE() << "read without complaint";
        } catch (const RecordingFormatError& e) {
            EXPECT_EQ(e.line(), c.line) << e.what();
            EXPECT_NE(std::string(e.what()).find(c.reason), std::string::npos) << e.what();
            // rfind with start position 0 can match only at the very beginning, so this checks
            // that the message starts with "line N: ".
            EXPECT_EQ(std::string(e.what()).rfind("line " + std::to_string(c.line) + ": ", 0), 0u) << e.what();
            // This limit matters for the megabyte cases: the message must give a shortened value
            // and its byte count, not a million characters.
            EXPECT_LT(std::string(e.what()).size(), 200u) << "a bad value is quoted in part";
        }
    }
}

}  // namespace
}  // namespace korvix::files
