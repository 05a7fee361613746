// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace korvix {

// What a frame is made of, so that a link that sends a whole frame at once
// knows its transactions before the frame makes them: the opening write of
// 0x00 to the pixel register, then for each column (in scan mode) reads of
// the two motion counts, then the column's pixels, each read until its
// valid bit is set or `triesPerPixel` reads were made.
struct FramePlan {
    bool scanning = false;
    int side = 18;
    int triesPerPixel = 10;
    std::uint8_t validBit = 0x40;
};

// The sensor's register transactions. Over a parallel port each call drives
// the wires itself (SensorLink); a sensor board carries out a whole frame's
// transactions at once and hands back what they read (BridgeLink).
class RegisterLink {
public:
    virtual ~RegisterLink() = default;

    // Writes bits 7-0 of `value` to register bits 6-0 of `address`.
    virtual void writereg(std::int16_t address, std::int16_t value) = 0;

    // Reads register bits 6-0 of `address`: 0-255.
    virtual std::int16_t readreg(std::int16_t address) = 0;

    // A frame as `plan` says begins: the calls that follow until it ends are
    // exactly its transactions, in its order. A link that drives the wires
    // call by call has nothing to do here.
    virtual void beginFrame(const FramePlan& plan) { (void)plan; }
};

}  // namespace korvix
