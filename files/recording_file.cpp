// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/recording_file.h"

#include "model/frame_geometry.h"
#include "model/quoted.h"

#include <algorithm>
#include <charconv>
#include <ctime>
#include <string>
#include <vector>

namespace korvix::files {

namespace {

// Turns a recording into comma-separated text and back. Writing and reading share these constants
// and columnNames, so a change to the layout reaches both. recordingText writes the format line,
// the "#" lines, the header row, one row a frame and the closing count. parseRecording takes the
// same parts in the same order through Lines, which splits and counts the lines, and field, which
// turns a column's text into a number within bounds. It gives up at the first thing wrong, with a
// RecordingFormatError that names the line.
constexpr std::string_view magic = "# Korvix recording, format ";
// The closing line, from format 2: "# frames: N", N the frames above it.
constexpr std::string_view closing = "# frames: ";
// What spreadsheet programs put before UTF-8 text they save.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";
constexpr std::size_t countColumns = frameSide;
constexpr std::size_t pixelColumns = frameCells;
// Frame, time and two flags, then dy and dx, then the pixels. columnNames must come to this same
// length, as parseRecording names it as the number the header has.
constexpr std::size_t columns = 4 + 2 * countColumns + pixelColumns;

// Every column's name, in order: written as the header row, and named
// again when a line's value in that column is wrong.
const std::vector<std::string>& columnNames()
{
    // Built at the first call and kept, so the reference returned stays good and parsing can ask
    // for it at each value.
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all{"frame", "t_ms", "scan", "silent"};
        // All of dy comes before any of dx: dy0, dy1 and on, then dx0. recordingText and
        // parseRecording walk the arrays in this order.
        for (const char* axis : {"dy", "dx"}) {
            for (std::size_t c = 0; c < countColumns; ++c) all.push_back(axis + std::to_string(c));
        }
        // Row by row: r0c0, r0c1 and on, then r1c0.
        for (int r = 0; r < frameSide; ++r) {
            for (int c = 0; c < frameSide; ++c) all.push_back(std::string("r").append(std::to_string(r)).append("c").append(std::to_string(c)));
        }
        return all;
    }();
    return names;
}

// Put together from columnNames each time it is called, so parseRecording calls it once and keeps
// the result to compare with.
std::string headerRow()
{
    std::string row;
    for (const std::string& name : columnNames()) row += (row.empty() ? "" : ",") + name;
    return row;
}

// A "#" line's value: "# sensor: X" gives "X"; newlines cannot get in.
std::string oneLine(std::string text)
{
    // A line end inside a value would start a new line, which the reader would take for a header
    // row or a frame. Each is replaced by one space, so "\r\n" becomes two.
    for (char& ch : text) {
        if (ch == '\n' || ch == '\r') ch = ' ';
    }
    return text;
}

void append(std::string& out, long long value)
{
    // The longest long long has 19 digits and a sign, 20 characters, so the conversion cannot run
    // out of room.
    char digits[24];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    (void)error;
    out.append(digits, end);
}

}  // namespace

RecordingFormatError::RecordingFormatError(std::size_t line, const std::string& reason)
    : std::runtime_error("line " + std::to_string(line) + ": " + reason), line_(line)
{
}

std::string recordingText(const RecordingHeader& header, const std::vector<RecordedFrame>& frames)
{
    std::string out;
    // Only an estimate of the size: a longer text still fits, at the cost of growing the string.
    out.reserve(200 + headerRow().size() + frames.size() * 1400);
    out += std::string(magic) + std::to_string(recordingFormatVersion) + "\n";
    out += "# korvix: " KORVIX_VERSION "\n";
    out += "# sensor: " + oneLine(header.sensor) + "\n";
    out += "# port: " + oneLine(header.port) + "\n";
    out += "# started: " + oneLine(header.started) + "\n";
    out += headerRow() + "\n";
    long long index = 0;
    for (const RecordedFrame& frame : frames) {
        // The frame's number is its place in the vector, from 0. parseRecording insists on that
        // same run without gaps.
        append(out, index++);
        out += ',';
        append(out, frame.msSinceGo);
        out += frame.scanning ? ",1" : ",0";
        out += frame.silent ? ",1" : ",0";
        for (const std::int8_t dy : frame.dy) {
            out += ',';
            // Widened to long long on the way, so -3 is written as "-3" and not as a single
            // character.
            append(out, dy);
        }
        for (const std::int8_t dx : frame.dx) {
            out += ',';
            append(out, dx);
        }
        for (const std::uint8_t byte : frame.bytes) {
            out += ',';
            append(out, byte);
        }
        out += '\n';
    }
    // So a file cut at a line's end is told from a shorter recording.
    out += std::string(closing);
    // By now index has gone one past the last frame, which makes it the count: 0 for a recording
    // without frames.
    append(out, index);
    out += '\n';
    return out;
}

// ISO 8601 in UTC, to the second: 0 gives "1970-01-01T00:00:00Z".
std::string utcTimestamp(std::int64_t secondsSinceEpoch)
{
    const auto t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
#ifdef _WIN32
    // The two functions do the same work but take their arguments in opposite order.
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, n);
}

namespace {

// Hands out a text line by line as views into it, without copying, so the text must outlive both
// this and the lines taken from it.
class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    // The next line without its end, or false at the end of the text.
    bool next(std::string_view& line)
    {
        // A text that ends in a newline has no empty line after it: "a\nb\n" gives "a", "b" and
        // then false.
        if (at_ >= text_.size()) return false;
        const std::size_t end = text_.find('\n', at_);
        if (end == std::string_view::npos) {
            line = text_.substr(at_);
            at_ = text_.size();
            unterminated_ = true;
        } else {
            line = text_.substr(at_, end - at_);
            at_ = end + 1;
        }
        // Files saved with "\r\n" read the same as those with "\n"; just one "\r" is dropped.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number_;
        return true;
    }
    // Counted from 1, and that of the line last given out; 0 before the first.
    [[nodiscard]] std::size_t number() const { return number_; }
    // The last line had no newline: the file was cut off there.
    [[nodiscard]] bool unterminated() const { return unterminated_; }
    // Nothing but line ends from here on: blank lines an editor left at the
    // end. Read once, as a line would be.
    [[nodiscard]] bool restIsBlank() const
    {
        return text_.find_first_not_of("\r\n", at_) == std::string_view::npos;
    }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t number_ = 0;
    bool unterminated_ = false;
};

// Both ends are included: 0 and 255 give "0…255".
std::string range(long long low, long long high)
{
    return std::to_string(low) + "…" + std::to_string(high);
}

// Reads the whole of value as a decimal number from low to high, both included. from_chars skips
// no spaces and takes no "+", so " 5" and "+5" are refused, as is "5x", where it stops early.
long long field(std::string_view value, std::string_view name, long long low, long long high, std::size_t line)
{
    if (value.empty()) throw RecordingFormatError(line, std::string(name) + " is empty");
    long long number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    const bool whole = end == value.data() + value.size();
    // Digits only, then: shown as they are unless there are very many.
    const auto digits = [&] { return value.size() <= 40 ? std::string(value) : quoted(value); };
    // On overflow from_chars still moves past all the digits, so whole tells a number that is
    // merely too big from one with something else after it, which the next check refuses.
    if (error == std::errc::result_out_of_range && whole) {
        throw RecordingFormatError(line, std::string(name) + " " + digits() + " is outside " + range(low, high));
    }
    if (error != std::errc{} || !whole) {
        throw RecordingFormatError(line, std::string(name) + " " + quoted(value) + " is not a whole number");
    }
    if (number < low || number > high) {
        throw RecordingFormatError(line, std::string(name) + " " + digits() + " is outside " + range(low, high));
    }
    return number;
}

// Where a header row parts from the one the format has.
std::string headerFault(std::string_view row)
{
    const std::vector<std::string>& names = columnNames();
    std::size_t start = 0;
    for (std::size_t column = 0; column < names.size(); ++column) {
        // After the last name start is one past the row's end. For "frame,t_ms", 10 characters, it
        // is 11, and 2 columns are reported. A comma at the very end leaves start equal to the
        // size, which counts as one more, empty name.
        if (start > row.size()) {
            return std::to_string(column) + " columns where it has " + std::to_string(names.size());
        }
        const std::size_t comma = std::min(row.find(',', start), row.size());
        const std::string_view name = row.substr(start, comma - start);
        if (name != names[column]) {
            return "column " + std::to_string(column + 1) + " is " + quoted(name) + " where it is \"" + names[column] + "\"";
        }
        start = comma + 1;
    }
    // Reached when all the names agree. The caller asks only about a row that differs, so there
    // must be something after them.
    return "more columns than its " + std::to_string(names.size());
}

// Gives "1", "1 and 2" or "1, 2 and 3", depending on recordingFormatVersion.
std::string versionsRead()
{
    std::string versions;
    for (int v = 1; v <= recordingFormatVersion; ++v) {
        versions += (v == 1 ? "" : v == recordingFormatVersion ? " and " : ", ") + std::to_string(v);
    }
    return versions;
}

}  // namespace

// One pass over the text, in which headerSeen and closed say which part a line belongs to. A frame
// is added only after its whole line has been checked.
RecordingFile parseRecording(std::string_view text)
{
    RecordingFile file;
    // Spreadsheet programs begin what they save with one; it says nothing.
    if (text.substr(0, byteOrderMark.size()) == byteOrderMark) text.remove_prefix(byteOrderMark.size());
    Lines lines{text};
    std::string_view line;
    if (!lines.next(line)) throw RecordingFormatError(1, "not a Korvix recording: the file is empty");
    if (line.substr(0, magic.size()) != magic) {
        throw RecordingFormatError(1, "not a Korvix recording: it begins " + quoted(line, 30) + ", where a recording begins \"" +
                                          std::string(magic) + "N\"");
    }
    // The wide upper bound lets a later format through to the next check, which can say which
    // formats are read.
    const long long version = field(line.substr(magic.size()), "the format", 1, 1'000'000, 1);
    if (version > recordingFormatVersion) {
        throw RecordingFormatError(1, "format " + std::to_string(version) + " is not one this Korvix reads (it reads " +
                                          versionsRead() + ")");
    }
    const std::string header = headerRow();
    bool headerSeen = false;
    bool closed = false;
    std::size_t lastLine = 1;  // the last line that was not blank
    while (lines.next(line)) {
        if (line.empty()) {
            if (lines.restIsBlank()) break;
            // Skipped because restIsBlank has found more text further on: the loop goes on to that
            // line and reports it instead.
            if (closed) continue;  // what follows is told
            throw RecordingFormatError(lines.number(), headerSeen ? "a blank line among the frames"
                                                                  : "a blank line before the header row");
        }
        lastLine = lines.number();
        if (closed) throw RecordingFormatError(lines.number(), "a line after the closing line \"" + std::string(closing) + "N\"");
        if (line.front() == '#') {
            // Format 1 has no closing line, so there this text falls through and is refused as a
            // "#" line among the frames.
            if (headerSeen && version >= 2 && line.substr(0, closing.size()) == closing) {
                const long long count = field(line.substr(closing.size()), "the closing line's count of frames", 0,
                                              1LL << 40, lines.number());
                // This also catches a count that was itself cut short: "# frames: 12" left of 120
                // does not match the 120 frames above it.
                if (count != static_cast<long long>(file.frames.size())) {
                    throw RecordingFormatError(lines.number(), "the closing line says " + std::to_string(count) +
                                                                   " frames where " + std::to_string(file.frames.size()) +
                                                                   " come before it");
                }
                closed = true;
                continue;
            }
            if (headerSeen) throw RecordingFormatError(lines.number(), "a \"#\" line among the frames");
            const auto colon = line.find(": ");
            // In "#: x" the colon is at 1, and colon - 2 below would wrap round to a huge length.
            if (colon == std::string_view::npos || colon < 2) continue;  // a remark of someone's own
            // In "# sensor: X" the colon is at 8, so the key is the 6 characters from 2 and the
            // value starts at 10. The first ": " divides them, so a value may hold another.
            // Unknown keys are passed over, and a repeated one keeps its last value.
            const std::string_view key = line.substr(2, colon - 2);
            const std::string value{line.substr(colon + 2)};
            if (key == "korvix") file.header.korvixVersion = value;
            else if (key == "sensor") file.header.sensor = value;
            else if (key == "port") file.header.port = value;
            else if (key == "started") file.header.started = value;
            continue;
        }
        if (!headerSeen) {
            if (line != header) {
                throw RecordingFormatError(lines.number(), "the header row does not name the columns of format " +
                                                               std::to_string(version) + ": " + headerFault(line));
            }
            headerSeen = true;
            continue;
        }
        // Must come before the values are read: a last value of 255 cut to "25" would still be in
        // range and pass.
        if (lines.unterminated()) throw RecordingFormatError(lines.number(), "the line is cut off: the file ends inside it");
        RecordedFrame frame;
        std::size_t column = 0;
        std::size_t start = 0;
        const std::size_t n = lines.number();
        // The next column's value, in its range.
        const auto take = [&](long long low, long long high) {
            // Taking the last value leaves start one past the line's end, so a further call finds
            // the line too short. An empty value after a final comma is left for field to refuse.
            if (start > line.size()) {
                throw RecordingFormatError(n, std::to_string(column) + " columns where the header names " +
                                                  std::to_string(columns));
            }
            const std::size_t comma = std::min(line.find(',', start), line.size());
            const std::string_view value = line.substr(start, comma - start);
            start = comma + 1;
            return field(value, columnNames()[column++], low, high, n);
        };
        const long long index = take(0, 1LL << 40);
        // Catches a frame line that was lost, repeated or moved.
        if (index != static_cast<long long>(file.frames.size())) {
            throw RecordingFormatError(n, "frame " + std::to_string(index) + " where frame " +
                                              std::to_string(file.frames.size()) + " comes next");
        }
        frame.msSinceGo = take(0, 1LL << 40);
        // Equal times are allowed; only a step back is refused.
        if (!file.frames.empty() && frame.msSinceGo < file.frames.back().msSinceGo) {
            throw RecordingFormatError(n, "t_ms goes back in time");
        }
        frame.scanning = take(0, 1) == 1;
        frame.silent = take(0, 1) == 1;
        for (std::int8_t& dy : frame.dy) dy = static_cast<std::int8_t>(take(-128, 127));
        for (std::int8_t& dx : frame.dx) dx = static_cast<std::int8_t>(take(-128, 127));
        for (std::uint8_t& byte : frame.bytes) byte = static_cast<std::uint8_t>(take(0, 255));
        // A line with just the right columns leaves start at its size plus one. Anything less
        // means a comma followed the last value.
        if (start <= line.size()) {
            throw RecordingFormatError(n, "more columns than the " + std::to_string(columns) + " the header names");
        }
        file.frames.push_back(frame);
    }
    if (!headerSeen) throw RecordingFormatError(lastLine + 1, "the file ends before its header row");
    // A format 1 file cut exactly at a line's end cannot be told from a shorter recording, so it
    // is accepted.
    if (version >= 2 && !closed) {
        throw RecordingFormatError(lastLine + 1, "the file ends after " + std::to_string(file.frames.size()) +
                                                     " frames without its closing line \"" + std::string(closing) +
                                                     std::to_string(file.frames.size()) + "\": it was cut off");
    }
    return file;
}

}  // namespace korvix::files
