// SPDX-License-Identifier: GPL-3.0-or-later
#include "probe/probe_run.h"

#include "acquisition/acquisition_session.h"
#include "app/output_formats.h"
#include "app/wiring_words.h"
#include "imaging/discarding_area.h"
#include "imaging/mosaic_image.h"
#include "imaging/whole_canvas.h"
#include "imaging/window_area.h"
#include "portio/port_error.h"
#include "files/file_error.h"
#include "files/recording_file.h"
#include "files/safe_writer.h"
#include "probe/probe_remedies.h"
#include "probe/terminal.h"
#include "app/restitch_job.h"
#include "stitching/restitcher.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace korvix::probe {

namespace {

// The reader of the output went away: the run ends quietly.
struct OutputClosed {};

std::int64_t steadyMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void put(std::FILE* stream, const std::string& text)
{
    if (std::fwrite(text.data(), 1, text.size(), stream) == text.size() && std::fflush(stream) == 0) return;
    if (errno == EPIPE || errno == EINVAL) throw OutputClosed{};
    throw std::runtime_error(std::string("cannot write the output: ") + std::strerror(errno));
}

// The line on a terminal's standard error that says, once a second, how
// the run goes; it is rewritten in place. Whether or not it is shown, a
// sensor that falls silent, and one that answers again, is said on
// standard error in the window's words.
class StatusLine : public FrameSink {
public:
    StatusLine(const Console& console, const AcquisitionSession& session) : console_(console), session_(session)
    {
        text_.reserve(256);
    }
    ~StatusLine() override
    {
        if (shown_) std::fputc('\n', console_.err);
    }

    // The closing line, with the exact count of frames read.
    void finish()
    {
        if (!console_.errIsTerminal || session_.frames() == 0) return;
        show();
    }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    void frameDone(const SessionFrame& frame) override
    {
        const FrameNews& news = frame.news;
        if (news.silenceChanged) {
            text_ = session_.silent() ? session_.silenceWarning()
                                      : "A sensor answers again on " + session_.sensorPlace();
            if (shown_) std::fputs("\r\x1b[K", console_.err);
            std::fprintf(console_.err, "korvix-probe: %s\n", text_.c_str());
            std::fflush(console_.err);
            shown_ = false;
        }
        if (!news.newRate || !console_.errIsTerminal) return;
        show();
    }

private:
    void show()
    {
        const std::int64_t frames = session_.frames();
        text_ = "\r\x1b[K" + std::to_string(frames) + (frames == 1 ? " frame" : " frames");
        if (session_.stats().hasRate()) text_ += ", " + session_.rateAndFigures(", ");
        std::fputs(text_.c_str(), console_.err);
        std::fflush(console_.err);
        shown_ = true;
    }

    const Console& console_;
    const AcquisitionSession& session_;
    std::string text_;
    bool shown_ = false;
};

// Frames through a sensor board, where one was opened.
void onBoard(AcquisitionSession& session, BridgeLink* board)
{
    if (board != nullptr) session.useBoard(board, board->device());
}

// The recording being replayed has given its last frame.
bool replayEnded(const replay::ReplayedSensor* replay)
{
    return replay != nullptr && replay->chip().ended();
}

void sayReplayEnded(const replay::ReplayedSensor* replay, const Console& console)
{
    if (!replayEnded(replay)) return;
    std::fprintf(console.err, "korvix-probe: the recording has ended, after its %zu frames\n",
                 replay->chip().frameCount());
}

// Each frame read, written to the output as --format asks. On a terminal,
// each text frame is drawn over the one before; one taller than the
// terminal could only be drawn below it, line after line into the
// scroll-back, so its top part is drawn instead.
class FrameWriter : public FrameSink {
public:
    FrameWriter(const ProbeOptions& options, const Console& console)
        : format_(options.format), console_(console), redraw_(options.format == Format::Text && console.outIsTerminal)
    {
        out_.reserve(16 * 1024);
        const int whole = textFrameLines(console.colours);
        if (redraw_ && console.outRows > 0 && console.outRows < whole + 2) fit_ = std::max(console.outRows - 2, 1);
    }

    // The CSV header, before the sensor is woken.
    void begin()
    {
        if (format_ != Format::Csv) return;
        appendCsvHeader(out_);
        put(console_.out, out_);
    }

    // Said once the sensor is awake, before the first frame.
    void sayWhatFits() const
    {
        if (fit_ == 0) return;
        std::fprintf(console_.err,
                     "korvix-probe: the terminal shows %d lines; each frame needs %d, so only its top %d are drawn\n",
                     console_.outRows, textFrameLines(console_.colours) + 1, fit_);
    }

    void frameDone(const SessionFrame& frame) override
    {
        const FrameLevels& levels = frame.report.levels;
        out_.clear();
        switch (format_) {
        case Format::Text:
            if (written_ > 0 && redraw_) {
                out_ += "\r\x1b[";
                out_ += std::to_string(drawn_);
                out_ += 'A';
            } else if (written_ > 0) {
                out_ += '\n';
            }
            drawn_ = appendTextFrame(out_, levels, console_.colours, fit_);
            break;
        case Format::Csv:
            appendCsvFrame(out_, levels);
            break;
        case Format::Pgm:
            appendPgmFrame(out_, levels);
            break;
        }
        put(console_.out, out_);
        ++written_;
    }

private:
    Format format_;
    const Console& console_;
    bool redraw_;
    int fit_ = 0;
    int drawn_ = 0;
    long written_ = 0;
    std::string out_;
};

int readFrames(const ProbeOptions& options, PortIo& port, Ticker& ticker, const Console& console,
               const replay::ReplayedSensor* replay, BridgeLink* board)
{
    DiscardingArea area;
    AcquisitionSession session{port, area, options.port};
    onBoard(session, board);
    if (replay != nullptr) session.follow(&replay->chip());

    FrameWriter writer{options, console};
    writer.begin();
    session.wake(ticker.nowMs());
    StatusLine status{console, session};
    writer.sayWhatFits();
    session.addSink(writer);
    session.addSink(status);
    for (long frame = 0; frame < options.frames && !replayEnded(replay); ++frame) {
        ticker.waitForTick();
        session.frame(ticker.nowMs());
    }
    status.finish();
    sayReplayEnded(replay, console);
    return 0;
}

// A target that cannot be written is found before the scan, not after it.
bool writable(const std::string& option, const std::string& path, const Console& console)
{
    if (path.empty()) return true;
    const auto why = files::whyNotWritable(path);
    if (!why) return true;
    std::fprintf(console.err, "korvix-probe: --%s: cannot write %s: %s\nTry 'korvix-probe --help'.\n", option.c_str(),
                 path.c_str(), why->c_str());
    return false;
}

void writeOrSay(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    try {
        files::writeFileSafely(path, bytes);
    } catch (const files::FileError& e) {
        throw std::runtime_error("cannot write " + path + ": " + e.reason());
    }
}

// One output written, or its failure told: 0 or 1.
int tryOutput(const Console& console, const std::function<void()>& write)
{
    try {
        write();
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(console.err, "korvix-probe: %s\n", explain(e, probeRemedies()).c_str());
        return 1;
    }
}

// The format --output's name asks for, which the options have checked.
const OutputFormat& outputFormat(const ProbeOptions& options)
{
    return *outputFormatFor(options.output, Saved::MarkedMosaic);
}

// The recording's frames placed by what they show, written to --output.
int writeRestitched(const ProbeOptions& options, const std::vector<RecordedFrame>& frames, const Console& console)
{
    const RestitchOutput output = restitchOutputFor(outputFormat(options));
    // Run here, as it goes: nothing cancels it but an interrupt.
    const RestitchResult result = *restitch(frames, output);
    const stitching::Placement& placement = result.placement;
    const files::LevelImage& mosaic = result.mosaic;
    if (result.refusal) {
        const RestitchRefusal& refusal = *result.refusal;
        switch (refusal.cause) {
        case RestitchRefusal::Cause::Refused:
            throw std::runtime_error("cannot re-stitch the recording: " + refusal.words);
        case RestitchRefusal::Cause::Memory:
            throw std::runtime_error("cannot re-stitch the recording: it needs more memory than there is");
        case RestitchRefusal::Cause::Shortfall:
            throw std::runtime_error(refusal.words + ", so there is no mosaic to write");
        }
    }
    writeOrSay(options.output, result.file);
    std::fprintf(console.err,
                 "korvix-probe: wrote %s, a re-stitched mosaic of %d x %d pixels from %zu frames (%zu matches, %.3f "
                 "pixels a count across, %.3f down, the sensor turning %.1f degrees a minute)\n",
                 options.output.c_str(), mosaic.width, mosaic.height, placement.frames.size(), placement.matches,
                 placement.scaleX, placement.scaleY, placement.turnDegreesPerMinute);
    if (placement.countsOnly) std::fprintf(console.err, "korvix-probe: %s\n", stitching::shortfall(placement).c_str());
    if (const std::string caution = stitching::caution(placement); !caution.empty())
        std::fprintf(console.err, "korvix-probe: %s\n", caution.c_str());
    return 0;
}

int scan(const ProbeOptions& options, PortIo& port, Ticker& ticker, const Console& console,
         const replay::ReplayedSensor* replay, BridgeLink* board)
{
    if (!writable("output", options.output, console) || !writable("record", options.record, console)) return 2;
    WholeCanvas canvas{window_area::pixelWidth, window_area::pixelHeight, window_area::startWidth,
                       window_area::startHeight, 0x000000};
    AcquisitionSession session{port, canvas, options.port};
    onBoard(session, board);
    // A replay enters and leaves scan mode as its scan did.
    if (replay != nullptr) session.follow(&replay->chip());

    const auto started = std::chrono::duration_cast<std::chrono::seconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
    session.wake(ticker.nowMs());
    session.setscanmode(true);
    bool boardFailed = false;
    {
        StatusLine status{console, session};
        session.addSink(status);
        const std::int64_t start = ticker.nowMs();
        // A replay runs to its end unless --seconds ends it sooner.
        const bool timed = replay == nullptr || options.secondsGiven;
        const auto length = static_cast<std::int64_t>(options.seconds * 1000);
        try {
            while ((!timed || ticker.nowMs() - start < length) && !stopRequested() && !replayEnded(replay)) {
                ticker.waitForTick();
                session.frame(ticker.nowMs());
            }
        } catch (const PortError& e) {
            // A board unplugged mid-scan: what was scanned is still written.
            if (!session.onBoard()) throw;
            boardFailed = true;
            status.finish();
            std::fprintf(console.err, "korvix-probe: %s\nkorvix-probe: stopped after %lld frames; writing what was "
                         "scanned\n", explain(e, probeRemedies()).c_str(), static_cast<long long>(session.frames()));
        }
        if (!boardFailed) status.finish();
        session.removeSink(status);
    }
    sayReplayEnded(replay, console);
    if (stopRequested()) {
        std::fprintf(console.err, "korvix-probe: stopped after %lld frames; writing what was scanned\n",
                     static_cast<long long>(session.frames()));
    }

    // The frames first: they are kept even when nothing was painted. Each
    // output is tried and told on its own: a recording that does not fit
    // on the disk still leaves the mosaic its chance, and the other way round.
    int status = boardFailed ? 1 : 0;
    if (!options.record.empty()) {
        status = std::max(status, tryOutput(console, [&] {
            const files::RecordingHeader header{{}, session.sensorInUse(probeRemedies()),
                                                session.onBoard() ? board->device() : std::string(session.portText()),
                                                files::utcTimestamp(started)};
            const std::string text = files::recordingText(header, session.recording().frames());
            writeOrSay(options.record, std::vector<std::uint8_t>(text.begin(), text.end()));
            std::fprintf(console.err, "korvix-probe: wrote %s, a recording of %zu frames\n", options.record.c_str(),
                         session.recording().frames().size());
        }));
    }
    if (options.output.empty()) return status;
    return std::max(status, tryOutput(console, [&] {
        if (options.restitch) {
            writeRestitched(options, session.recording().frames(), console);
            return;
        }
        const files::LevelImage mosaic = files::mosaicOf(canvas);
        if (mosaic.empty()) throw std::runtime_error("nothing was painted, so there is no mosaic to write");
        writeOrSay(options.output, writeMosaic(outputFormat(options), mosaic));
        std::fprintf(console.err, "korvix-probe: wrote %s, a mosaic of %d x %d pixels from %lld frames\n",
                     options.output.c_str(), mosaic.width, mosaic.height, static_cast<long long>(session.frames()));
    }));
}

int reportWiring(const ProbeOptions& options, PortIo& port, const Console& console, BridgeLink* board)
{
    DiscardingArea area;
    AcquisitionSession session{port, area, options.port};
    onBoard(session, board);
    const WiringReport report = session.checkWiring();
    std::string out;
    for (const std::string& sentence : wiringSentences(report)) out += sentence + "\n";
    put(console.out, out);
    return report.passed() ? 0 : 1;
}

}  // namespace

SteadyTicker::SteadyTicker() : next_(steadyMs() + intervalMs) {}

void SteadyTicker::waitForTick()
{
    const std::int64_t now = steadyMs();
    if (next_ > now) std::this_thread::sleep_for(std::chrono::milliseconds(next_ - now));
    next_ = std::max(next_, now) + intervalMs;
}

std::int64_t SteadyTicker::nowMs() const
{
    return steadyMs();
}

int runProbe(const ProbeOptions& options, PortIo& port, Ticker& ticker, const Console& console,
             const replay::ReplayedSensor* replay, BridgeLink* board)
{
    try {
        if (options.checkWiring) return reportWiring(options, port, console, board);
        if (options.restitch && !options.scan && replay != nullptr) {
            if (!writable("output", options.output, console)) return 2;
            return writeRestitched(options, replay->frames(), console);
        }
        if (options.scan) return scan(options, port, ticker, console, replay, board);
        return readFrames(options, port, ticker, console, replay, board);
    } catch (const OutputClosed&) {
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(console.err, "korvix-probe: %s\n", explain(e, probeRemedies()).c_str());
        return 1;
    }
}

}  // namespace korvix::probe
