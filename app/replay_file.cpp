// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/replay_file.h"

#include "files/file_error.h"
#include "files/file_reading.h"
#include "files/recording_file.h"
#include "files/safe_writer.h"

#include <string_view>

namespace korvix {

// Reads the whole file into memory, parses it as a recording and moves the frames into a
// ReplayedSensor that runs on the caller's clock. File and format errors are caught here and
// become null with a sentence in `why`; exceptions of other types pass on to the caller.
std::unique_ptr<replay::ReplayedSensor> openReplay(const std::filesystem::path& file, const sim::Clock& clock,
                                                   std::string& why)
{
    const std::string shown = files::shown(file);
    try {
        const std::vector<std::uint8_t> bytes = files::readWholeFile(file);
        // The view borrows from `bytes`, which therefore has to stay alive while the parser runs.
        files::RecordingFile recording = files::parseRecording(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
        // A file can parse well and still have no frames; that raises no exception, so it needs
        // its own message.
        if (recording.frames.empty()) {
            why = shown + " holds no frames to replay";
            return nullptr;
        }
        return std::make_unique<replay::ReplayedSensor>(std::move(recording.frames), clock,
                                                        "Recording " + files::shown(file.filename()));
    } catch (const files::FileError& e) {
        why = "cannot read " + shown + ": " + e.reason();
    } catch (const files::RecordingFormatError& e) {
        why = shown + " is not a recording Korvix reads: " + e.what();
    }
    return nullptr;
}

}  // namespace korvix
