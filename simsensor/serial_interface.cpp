// SPDX-License-Identifier: GPL-3.0-or-later
#include "simsensor/serial_interface.h"

namespace korvix::sim {

void SerialInterface::hostWrites(std::uint8_t dataRegister)
{
    hostData_ = (dataRegister & 0x08) != 0;
    const bool high = (dataRegister & 0x80) != 0;
    if (high == clockHigh_) {
        heldWrite_ = true;
        return;
    }
    clockHigh_ = high;

    // Reading the clock costs as much as the rest of an edge, so the chip
    // looks at it only where a pause can end: a host makes each bit as a
    // falling then a rising edge, back to back, and pauses with the clock
    // high (the next edge falls) or comes back with a write that leaves a
    // low clock low (the rising edge follows a write that moved nothing).
    if (!high || heldWrite_) {
        const std::int64_t now = clock_.nanoseconds();
        if (now - lastEdge_ > resyncTimeout) resync();
        lastEdge_ = now;
    }
    heldWrite_ = false;

    if (high) {
        risingEdge();
    } else {
        fallingEdge();
    }
}

void SerialInterface::resync()
{
    phase_ = Phase::Address;
    bits_ = 0;
    shift_ = 0;
    chipData_ = true;
}

void SerialInterface::fallingEdge()
{
    if (phase_ == Phase::ReadData) {
        // Next bit out while the clock is low, for the host to sample after
        // the rising edge.
        chipData_ = ((outgoing_ >> (7 - bits_)) & 1) != 0;
    } else {
        // The last bit of a read is held until the host next lowers the clock.
        chipData_ = true;
    }
}

void SerialInterface::risingEdge()
{
    if (phase_ == Phase::ReadData) {
        if (++bits_ == 8) {
            phase_ = Phase::Address;
            bits_ = 0;
        }
        return;
    }

    shift_ = static_cast<std::uint8_t>((shift_ << 1) | (hostData_ ? 1 : 0));
    if (++bits_ < 8) return;
    bits_ = 0;

    if (phase_ == Phase::WriteData) {
        registers_.writeRegister(address_, shift_);
        phase_ = Phase::Address;
    } else if ((shift_ & 0x80) != 0) {
        address_ = shift_ & 0x7F;
        phase_ = Phase::WriteData;
    } else {
        address_ = shift_;
        outgoing_ = registers_.readRegister(address_);
        phase_ = Phase::ReadData;
    }
    shift_ = 0;
}

}  // namespace korvix::sim
