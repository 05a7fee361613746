// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_io.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace korvix {

// An in-memory port: counts every access, can log each one, and serves status
// bytes from a script. It stands in for the hardware wherever the exact
// sequence on the lines is what matters.
class MemoryPort : public PortIo {
public:
    struct Access {
        enum class Kind : std::uint8_t { Write, Read };
        Kind kind;
        std::int16_t port;
        std::int16_t value;  // written value, or the value the read returned

        friend bool operator==(const Access&, const Access&) = default;
    };

    void Out32(std::int16_t port, std::int16_t value) override;
    std::int16_t Inp32(std::int16_t port) override;
    [[nodiscard]] std::string describe(std::int16_t base) const override;

    // Status bytes served in order by the next reads; once they run out,
    // every read returns `idleStatus`.
    void scriptStatus(const std::vector<std::uint8_t>& bytes);
    // Appends the eight status bytes that make one register read return
    // `value` on the data-in line (status bit 5), most significant bit first.
    void scriptRegisterByte(std::uint8_t value);
    void setIdleStatus(std::uint8_t status) { idleStatus_ = status; }

    // With logging on, every access is appended to log().
    void setLogging(bool on) { logging_ = on; }
    [[nodiscard]] const std::vector<Access>& log() const { return log_; }
    void clearLog() { log_.clear(); }

    [[nodiscard]] std::size_t writes() const { return writes_; }
    [[nodiscard]] std::size_t reads() const { return reads_; }
    [[nodiscard]] std::size_t accesses() const { return writes_ + reads_; }
    [[nodiscard]] std::size_t scriptLeft() const { return script_.size() - next_; }

private:
    std::vector<std::uint8_t> script_;
    std::size_t next_ = 0;
    std::uint8_t idleStatus_ = 0xFF;
    bool logging_ = false;
    std::vector<Access> log_;
    std::size_t writes_ = 0;
    std::size_t reads_ = 0;
};

}  // namespace korvix
