// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "imaging/frame_capture.h"
#include "sensor/line_check.h"

#include <string>

namespace korvix {

// Is the sensor wired right? First the data line's loopback with the clock
// held high (see LineCheck); then, if the line follows, the sensor is woken
// as "Go" wakes it and one frame is read, which tells whether a sensor
// answers at all (the acquisition session runs it).
struct WiringReport {
    // Where each line is, in the wiring's own words: a parallel port's pins,
    // or a GPIO chip's lines.
    struct Pins {
        std::string clock = "pin 9";
        std::string dataOut = "pin 5";
        std::string dataIn = "pin 12";
        std::string both = "pins 5 and 12";  // data out and data in
        std::string power = "5 V power";
        std::string ground = "the port's (pins 18-25)";
    };

    std::string port;  // the selection text checked, "&h378"
    Pins pins;
    LineCheck line;
    bool frameRead = false;
    FrameReport frame;

    // A frame came in, with at least one valid pixel, not every byte 0x00 or 0xFF.
    [[nodiscard]] bool sensorAnswers() const;
    [[nodiscard]] bool passed() const { return line.finding == LineCheck::Finding::Follows && sensorAnswers(); }
    // Its words, for both front ends: wiringSentences() (app/wiring_words.h).
};

}  // namespace korvix
