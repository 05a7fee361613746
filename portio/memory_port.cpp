// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/memory_port.h"

namespace korvix {

void MemoryPort::Out32(std::int16_t port, std::int16_t value)
{
    ++writes_;
    if (logging_) {
        // Only the low byte is logged, so a write of -1 appears as 255.
        log_.push_back({Access::Kind::Write, port, static_cast<std::int16_t>(value & 0xFF)});
    }
}

std::int16_t MemoryPort::Inp32(std::int16_t port)
{
    ++reads_;
    // next_ stops at the script's end, so bytes appended later are still served.
    const std::uint8_t status = next_ < script_.size() ? script_[next_++] : idleStatus_;
    if (logging_) {
        log_.push_back({Access::Kind::Read, port, status});
    }
    return status;
}

std::string MemoryPort::describe(std::int16_t) const
{
    return "Memory port";
}

void MemoryPort::scriptStatus(const std::vector<std::uint8_t>& bytes)
{
    script_.assign(bytes.begin(), bytes.end());
    // A new script starts from its first byte, whereas scriptRegisterByte appends and leaves the
    // reading position alone.
    next_ = 0;
}

void MemoryPort::scriptRegisterByte(std::uint8_t value)
{
    // 0xA0 becomes 0xFF, 0xDF, 0xFF and then five times 0xDF.
    for (int bit = 7; bit >= 0; --bit) {
        // The other status lines float high; only bit 5 carries data.
        script_.push_back(((value >> bit) & 1) ? 0xFF : 0xDF);
    }
}

}  // namespace korvix
