// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "model/recorded_frame.h"

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace korvix::files {

// What a recording file says about itself in its "#" lines.
struct RecordingHeader {
    std::string korvixVersion;  // as read; the writer writes its own: "0.1.0"
    std::string sensor;         // "Simulated sensor", "Parallel port /dev/parport0 at &h378"
    std::string port;           // "&h378"
    std::string started;        // UTC, ISO 8601: "2026-12-22T10:40:00Z"
};

// A recording as read back from its file.
struct RecordingFile {
    RecordingHeader header;
    std::vector<RecordedFrame> frames;
};

// A file that is not a recording this Korvix reads, and the line that shows it.
class RecordingFormatError : public std::runtime_error {
public:
    RecordingFormatError(std::size_t line, const std::string& reason);
    [[nodiscard]] std::size_t line() const { return line_; }

private:
    std::size_t line_;
};

// The recording file's version, the one written; every one before it is
// read too, a newer one is refused, not guessed at. Format 2 added the
// closing line.
constexpr int recordingFormatVersion = 2;

// One line a frame, comma-separated, after the "#" lines and a header row
// naming every column, then a closing "#" line "# frames: N" saying how
// many frames there are, so a file cut at a line's end is refused rather
// than read as a shorter recording (CSV readers that skip "#" lines skip
// it). The columns:
//   frame        0, 1, 2, … in order
//   t_ms         milliseconds since "Go"
//   scan         1 if read in scan mode, else 0
//   silent       1 if no sensor answered (every byte 0x00 or 0xFF), else 0
//   dy0 … dy17   the vertical count read before each column (scan mode; else 0)
//   dx0 … dx17   the horizontal count read before each column
//   r0c0 … r17c17  the byte each pixel's last read returned, row by row from
//                the top-left cell: level = byte & 63, valid = (byte >> 6) & 1
[[nodiscard]] std::string recordingText(const RecordingHeader& header, const std::vector<RecordedFrame>& frames);

// The moment, in UTC, as the "started" line gives it.
[[nodiscard]] std::string utcTimestamp(std::int64_t secondsSinceEpoch);

// Reads what recordingText wrote, of this format or an earlier one; a
// byte-order mark before it and blank lines after it are let be. Throws
// RecordingFormatError naming the first line that is wrong, quoting what
// is wrong in it bounded and escaped; nothing is half-read.
[[nodiscard]] RecordingFile parseRecording(std::string_view text);

}  // namespace korvix::files
