#include "probe/probe_run.h"

#include "imaging/acquisition_stats.h"
#include "imaging/discarding_area.h"
#include "imaging/frame_figures.h"
#include "imaging/scan_tracking.h"
#include "imaging/whole_canvas.h"
#include "imaging/window_area.h"
#include "imaging/wiring_check.h"
#include "portio/port_error.h"
#include "probe/mosaic_file.h"
#include "sensor/register_map.h"

#include <cerrno>
#include <chrono>
#include <cstring>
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
// the run goes; it is rewritten in place.
class StatusLine {
public:
    StatusLine(const Console& console, const Ticker& ticker) : console_(console), ticker_(ticker)
    {
        stats_.restart(ticker.nowMs());
        text_.reserve(256);
    }
    ~StatusLine()
    {
        if (shown_) std::fputc('\n', console_.err);
    }
    StatusLine(const StatusLine&) = delete;
    StatusLine& operator=(const StatusLine&) = delete;

    void frameDone(const FrameReport& report)
    {
        ++frames_;
        if (!stats_.frameDone(report, ticker_.nowMs()) || !console_.errIsTerminal) return;
        text_ = "\r\x1b[K" + std::to_string(frames_) + " frames, " + rateText(stats_.rate()) + ", " +
                figuresText(figuresOf(report.levels));
        std::fputs(text_.c_str(), console_.err);
        std::fflush(console_.err);
        shown_ = true;
    }

private:
    const Console& console_;
    const Ticker& ticker_;
    AcquisitionStats stats_;
    long frames_ = 0;
    std::string text_;
    bool shown_ = false;
};

int readFrames(const ProbeOptions& options, PortIo& port, Ticker& ticker, const Console& console)
{
    const PortSelection selection{options.port};
    SensorLink link{port, selection};
    DiscardingArea area;
    ScanTracking tracking{link, area};
    FrameCapture capture{link, tracking, area};

    std::string out;
    out.reserve(16 * 1024);
    if (options.format == Format::Csv) {
        appendCsvHeader(out);
        put(console.out, out);
    }
    link.writereg(registers::configuration, registers::awake);
    StatusLine status{console, ticker};
    // On a terminal, each text frame is drawn over the one before.
    const bool redraw = options.format == Format::Text && console.outIsTerminal;
    for (long frame = 0; frame < options.frames; ++frame) {
        ticker.waitForTick();
        const FrameReport report = capture.drawframe();
        out.clear();
        switch (options.format) {
        case Format::Text:
            if (frame > 0) out += redraw ? "\r\x1b[18A" : "\n";
            appendTextFrame(out, report.levels, console.colours);
            break;
        case Format::Csv:
            appendCsvFrame(out, report.levels);
            break;
        case Format::Pgm:
            appendPgmFrame(out, report.levels);
            break;
        }
        put(console.out, out);
        status.frameDone(report);
    }
    return 0;
}

int scan(const ProbeOptions& options, PortIo& port, Ticker& ticker, const Console& console)
{
    const PortSelection selection{options.port};
    SensorLink link{port, selection};
    WholeCanvas canvas{window_area::pixelWidth, window_area::pixelHeight, window_area::startWidth,
                       window_area::startHeight, 0x000000};
    ScanTracking tracking{link, canvas};
    FrameCapture capture{link, tracking, canvas};

    link.writereg(registers::configuration, registers::awake);
    tracking.setscanmode(true);
    StatusLine status{console, ticker};
    const std::int64_t start = ticker.nowMs();
    const auto length = static_cast<std::int64_t>(options.seconds * 1000);
    while (ticker.nowMs() - start < length) {
        ticker.waitForTick();
        status.frameDone(capture.drawframe());
    }
    writeMosaic(canvas, options.output);
    return 0;
}

int reportWiring(const ProbeOptions& options, PortIo& port, const Console& console)
{
    const WiringReport report = checkWiring(port, PortSelection{options.port});
    std::string out;
    for (const std::string& sentence : report.sentences()) out += sentence + "\n";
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

int runProbe(const ProbeOptions& options, PortIo& port, Ticker& ticker, const Console& console)
{
    try {
        if (options.checkWiring) return reportWiring(options, port, console);
        if (options.scan) return scan(options, port, ticker, console);
        return readFrames(options, port, ticker, console);
    } catch (const OutputClosed&) {
        return 0;
    } catch (const std::exception& e) {
        std::fprintf(console.err, "korvix-probe: %s\n", e.what());
        return 1;
    }
}

}  // namespace korvix::probe
