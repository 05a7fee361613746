// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simsensor/clock.h"
#include "simsensor/register_file.h"

#include <cstdint>

namespace korvix::sim {

// The sensor's two-wire serial port, seen from the chip's side of the cable.
//
// The host drives the clock; bits are taken on its rising edge, most
// significant first. The first byte of a transaction is the address, its bit
// 7 set for a write. A write's second byte is clocked in the same way; for a
// read the chip drives the data line itself, changing it while the clock is
// low, for eight clocks. The line is open-drain: it is low whenever either
// side pulls it low.
//
// Resynchronisation: when the clock has made no edge for longer than
// `resyncTimeout`, whatever transaction was under way is dropped and the next
// edge starts a fresh address byte. A host that cut a transaction short, or
// made stray edges, is therefore understood again after it pauses — as it
// does between frames. The pause is seen at the edge that ends it when that
// edge falls, or rises after a write that moved no clock: where every host
// that makes its bits as falling-rising pairs comes back from one.
class SerialInterface {
public:
    static constexpr std::int64_t resyncTimeout = 20'000'000;  // ns

    SerialInterface(RegisterFile& registers, const Clock& clock) : registers_(registers), clock_(clock) {}

    // The host wrote the data register: bit 7 is the clock, bit 3 the host's
    // side of the data line. Other bits are not wired and do nothing.
    void hostWrites(std::uint8_t dataRegister);

    // The data line as the host senses it: true is high.
    [[nodiscard]] bool line() const { return hostData_ && chipData_; }

private:
    enum class Phase : std::uint8_t { Address, WriteData, ReadData };

    void risingEdge();
    void fallingEdge();
    void resync();

    RegisterFile& registers_;
    const Clock& clock_;

    bool clockHigh_ = true;  // the line idles high
    bool hostData_ = true;
    bool chipData_ = true;    // released
    std::int64_t lastEdge_ = 0;  // of the last edge the clock was read at
    bool heldWrite_ = false;     // the last write moved no clock

    Phase phase_ = Phase::Address;
    int bits_ = 0;
    std::uint8_t shift_ = 0;
    std::uint8_t address_ = 0;
    std::uint8_t outgoing_ = 0;
};

}  // namespace korvix::sim
