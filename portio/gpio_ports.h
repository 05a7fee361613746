// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/gpio_lines.h"
#include "portio/port_io.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvix {

// A GPIO chip the kernel has, as its character device shows it.
struct GpioChip {
    std::string name;    // "gpiochip0"
    std::string device;  // "/dev/gpiochip0"
    std::string label;   // "pinctrl-bcm2711", as the chip calls itself; empty if unread
    std::uint32_t lines = 0;
    bool read = false;   // whether its name, label and lines could be read
};

// The GPIO chips under `deviceDir`, in the order of their numbers, each one's
// label and count of lines read from it. No line is requested: another
// program may be using them.
std::vector<GpioChip> listGpioChips(const std::string& deviceDir = "/dev");

// The sensor on three lines of a GPIO chip, through the kernel's GPIO
// character device, beside the machine's parallel ports (`parallel`), which
// take every port that is no GPIO choice's.
//
// A choice's three lines are requested at its first access of a run (the
// clock and data out as outputs already high, so no edge is made at start;
// data in as an input) and held until release() (Stop) or the end. Each
// data-register write is one request setting the clock (bit 7) and data out
// (bit 3) together, and each status-register read one request reading data
// in into bit 5, the other bits high, as a parallel port's unconnected
// status lines read: one system call per access, as on ppdev.
class GpioPorts : public PortIo {
public:
    GpioPorts(std::vector<GpioChip> chips, std::unique_ptr<PortIo> parallel);
    ~GpioPorts() override;
    GpioPorts(const GpioPorts&) = delete;
    GpioPorts& operator=(const GpioPorts&) = delete;

    void Out32(std::int16_t port, std::int16_t value) override;
    std::int16_t Inp32(std::int16_t port) override;
    [[nodiscard]] std::string describe(std::int16_t base) const override;
    [[nodiscard]] std::vector<std::int32_t> listedBases() const override;
    [[nodiscard]] std::optional<PortFault> missing(std::int16_t base) const override;
    [[nodiscard]] std::optional<std::int16_t> baseFor(std::string_view text) const override;
    [[nodiscard]] std::vector<std::string> listedChoices() const override;
    void release() override;

    [[nodiscard]] const std::vector<GpioChip>& chips() const { return chips_; }

private:
    struct LineSet {
        std::string text;  // the port list's text that named it
        GpioLines lines;
        std::int32_t base = 0;
        int request = -1;    // the lines' request, -1 until requested
        std::string device;  // the chip's device, once found
    };

    // The choice whose base, status or control register `port` is; null
    // for the parallel ports'.
    LineSet* setAt(std::int16_t port);
    // The choice the access is for, its lines requested.
    LineSet& requested(std::int16_t port, bool write);
    void request(LineSet& set);
    [[nodiscard]] const GpioChip* chipFor(const GpioLines& lines) const;
    [[nodiscard]] PortFault fault(PortFault::Kind kind, const LineSet& set, int error = 0) const;
    [[nodiscard]] PortFault noChip(const LineSet& set) const;
    // A parallel port's fault; where the machine has no parallel port, it
    // names the chips whose lines could be used instead.
    [[nodiscard]] PortFault withChips(PortFault fault) const;
    [[nodiscard]] std::vector<std::string> offeredChips() const;
    [[noreturn]] void lost(LineSet& set, int error);
    static void close(LineSet& set);

    std::vector<GpioChip> chips_;
    std::unique_ptr<PortIo> parallel_;
    // Every GPIO choice named so far, each with the base given to it.
    mutable std::vector<LineSet> sets_;
};

}  // namespace korvix
