// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/wiring_words.h"

#include "acquisition/frame_figures.h"

#include <cstdio>

namespace korvix {

namespace {

// Puts a wiring report into sentences, in the order a reader would follow the wiring: the data
// line first, then the sensor, then its frame. wiringSentences adds to one list and returns early
// once the report has nothing further to tell. percent formats the share of pixel reads that were
// not ready.
std::string percent(double share)
{
    char text[16];
    // The share is a fraction of one: 0.0154 prints as 1.5%. snprintf never writes past the
    // buffer.
    std::snprintf(text, sizeof text, "%.1f%%", 100.0 * share);
    return text;
}

}  // namespace

std::vector<std::string> wiringSentences(const WiringReport& report)
{
    const LineCheck& line = report.line;
    const WiringReport::Pins& pins = report.pins;
    const std::string& port = report.port;
    const FrameReport& frame = report.frame;
    std::vector<std::string> said;
    switch (line.finding) {
    case LineCheck::Finding::Follows:
        said.push_back("The data line loops back on " + port + ": what " + pins.dataOut + " sets, " + pins.dataIn +
                       " reads.");
        break;
    case LineCheck::Finding::StuckHigh:
        said.push_back("The data line on " + port +
                       " reads high even while " + pins.dataOut + " drives it low: check that " + pins.dataIn +
                       " is joined to the sensor's data line, and that " + pins.dataOut +
                       " reaches the same line through its 1 kΩ resistor.");
        break;
    case LineCheck::Finding::StuckLow:
        said.push_back("The data line on " + port +
                       " reads low even while " + pins.dataOut + " drives it high: look for a short to ground at " +
                       pins.dataIn + " or on the data line, or a sensor holding the line low; check the 1 kΩ "
                       "resistor in series with " + pins.dataOut + ".");
        break;
    case LineCheck::Finding::Flickers:
        // The report counts the wrong reads, the sentence the right ones: 3 wrong of 100 is told
        // as 97 of 100.
        said.push_back("The data line on " + port + " follows " + pins.dataOut + " on only " +
                       std::to_string(line.reads - line.wrong) + " of " + std::to_string(line.reads) +
                       " reads: look for a bad contact at " + pins.both + ", at the resistor, or in the connector.");
        break;
    }
    // With no frame read there is nothing to say of the sensor, so the data line's sentence stands
    // alone.
    if (!report.frameRead) return said;

    if (!report.sensorAnswers()) {
        said.push_back("The lines loop back, but no sensor answers on " + port +
                       ": check the sensor's " + pins.power + ", its clock on " + pins.clock +
                       ", and that its ground is joined to " + pins.ground + ".");
        return said;
    }
    // The cast makes the division a floating-point one: 81 invalid of 324 reads gives 25.0%.
    said.push_back("The sensor answers on " + port + ": " + percent(double(frame.invalidReads) / frame.pixelReads) +
                   " of pixel reads came back not ready.");
    // Reached only when the sensor answers, so a silent one gets no figures.
    said.push_back("Its frame: " + figuresText(figuresOf(frame.levels)) + ".");
    return said;
}

}  // namespace korvix
