// SPDX-License-Identifier: GPL-3.0-or-later
#include "files/recording_file.h"

#include <charconv>
#include <ctime>
#include <string>
#include <vector>

namespace korvix::files {

namespace {

constexpr std::string_view magic = "# Korvix recording, format ";
constexpr std::size_t countColumns = 18;
constexpr std::size_t pixelColumns = 18 * 18;
constexpr std::size_t columns = 4 + 2 * countColumns + pixelColumns;

// Every column's name, in order: written as the header row, and named
// again when a line's value in that column is wrong.
const std::vector<std::string>& columnNames()
{
    static const std::vector<std::string> names = [] {
        std::vector<std::string> all{"frame", "t_ms", "scan", "silent"};
        for (const char* axis : {"dy", "dx"}) {
            for (std::size_t c = 0; c < countColumns; ++c) all.push_back(axis + std::to_string(c));
        }
        for (int r = 0; r < 18; ++r) {
            for (int c = 0; c < 18; ++c) all.push_back(std::string("r").append(std::to_string(r)).append("c").append(std::to_string(c)));
        }
        return all;
    }();
    return names;
}

std::string headerRow()
{
    std::string row;
    for (const std::string& name : columnNames()) row += (row.empty() ? "" : ",") + name;
    return row;
}

// A "#" line's value: "# sensor: X" gives "X"; newlines cannot get in.
std::string oneLine(std::string text)
{
    for (char& ch : text) {
        if (ch == '\n' || ch == '\r') ch = ' ';
    }
    return text;
}

void append(std::string& out, long long value)
{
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
    out.reserve(200 + headerRow().size() + frames.size() * 1400);
    out += std::string(magic) + std::to_string(recordingFormatVersion) + "\n";
    out += "# korvix: " KORVIX_VERSION "\n";
    out += "# sensor: " + oneLine(header.sensor) + "\n";
    out += "# port: " + oneLine(header.port) + "\n";
    out += "# started: " + oneLine(header.started) + "\n";
    out += headerRow() + "\n";
    long long index = 0;
    for (const RecordedFrame& frame : frames) {
        append(out, index++);
        out += ',';
        append(out, frame.msSinceGo);
        out += frame.scanning ? ",1" : ",0";
        out += frame.silent ? ",1" : ",0";
        for (const std::int8_t dy : frame.dy) {
            out += ',';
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
    return out;
}

std::string utcTimestamp(std::int64_t secondsSinceEpoch)
{
    const auto t = static_cast<std::time_t>(secondsSinceEpoch);
    std::tm utc{};
#ifdef _WIN32
    gmtime_s(&utc, &t);
#else
    gmtime_r(&t, &utc);
#endif
    char text[32];
    const std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return std::string(text, n);
}

namespace {

class Lines {
public:
    explicit Lines(std::string_view text) : text_(text) {}

    // The next line without its end, or false at the end of the text.
    bool next(std::string_view& line)
    {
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
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        ++number_;
        return true;
    }
    [[nodiscard]] std::size_t number() const { return number_; }
    // The last line had no newline: the file was cut off there.
    [[nodiscard]] bool unterminated() const { return unterminated_; }

private:
    std::string_view text_;
    std::size_t at_ = 0;
    std::size_t number_ = 0;
    bool unterminated_ = false;
};

long long field(std::string_view value, std::string_view name, long long low, long long high, std::size_t line)
{
    long long number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size()) {
        throw RecordingFormatError(line, std::string(name) + " \"" + std::string(value) + "\" is not a whole number");
    }
    if (number < low || number > high) {
        throw RecordingFormatError(line, std::string(name) + " " + std::string(value) + " is outside " +
                                             std::to_string(low) + "…" + std::to_string(high));
    }
    return number;
}

}  // namespace

RecordingFile parseRecording(std::string_view text)
{
    RecordingFile file;
    Lines lines{text};
    std::string_view line;
    if (!lines.next(line) || line.substr(0, magic.size()) != magic) {
        throw RecordingFormatError(1, "not a Korvix recording (it does not begin \"" + std::string(magic) + "N\")");
    }
    const long long version = field(line.substr(magic.size()), "the format", 1, 1'000'000, 1);
    if (version != recordingFormatVersion) {
        throw RecordingFormatError(1, "format " + std::to_string(version) + " is not one this Korvix reads (it reads " +
                                          std::to_string(recordingFormatVersion) + ")");
    }
    const std::string header = headerRow();
    bool headerSeen = false;
    while (lines.next(line)) {
        if (!line.empty() && line.front() == '#') {
            if (headerSeen) throw RecordingFormatError(lines.number(), "a \"#\" line among the frames");
            const auto colon = line.find(": ");
            if (colon == std::string_view::npos) continue;  // a remark of someone's own
            const std::string_view key = line.substr(2, colon - 2);
            const std::string value{line.substr(colon + 2)};
            if (key == "korvix") file.header.korvixVersion = value;
            else if (key == "sensor") file.header.sensor = value;
            else if (key == "port") file.header.port = value;
            else if (key == "started") file.header.started = value;
            continue;
        }
        if (!headerSeen) {
            if (line != header) throw RecordingFormatError(lines.number(), "the header row does not name the columns of format 1");
            headerSeen = true;
            continue;
        }
        if (lines.unterminated()) throw RecordingFormatError(lines.number(), "the line is cut off: the file ends inside it");
        RecordedFrame frame;
        std::size_t column = 0;
        std::size_t start = 0;
        const std::size_t n = lines.number();
        // The next column's value, in its range.
        const auto take = [&](long long low, long long high) {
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
        if (index != static_cast<long long>(file.frames.size())) {
            throw RecordingFormatError(n, "frame " + std::to_string(index) + " where frame " +
                                              std::to_string(file.frames.size()) + " comes next");
        }
        frame.msSinceGo = take(0, 1LL << 40);
        if (!file.frames.empty() && frame.msSinceGo < file.frames.back().msSinceGo) {
            throw RecordingFormatError(n, "t_ms goes back in time");
        }
        frame.scanning = take(0, 1) == 1;
        frame.silent = take(0, 1) == 1;
        for (std::int8_t& dy : frame.dy) dy = static_cast<std::int8_t>(take(-128, 127));
        for (std::int8_t& dx : frame.dx) dx = static_cast<std::int8_t>(take(-128, 127));
        for (std::uint8_t& byte : frame.bytes) byte = static_cast<std::uint8_t>(take(0, 255));
        if (start <= line.size()) {
            throw RecordingFormatError(n, "more columns than the " + std::to_string(columns) + " the header names");
        }
        file.frames.push_back(frame);
    }
    if (!headerSeen) throw RecordingFormatError(lines.number() + 1, "the file ends before its header row");
    return file;
}

}  // namespace korvix::files
