// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_io.h"

namespace korvix {

// A port that stands for another, which can be changed: the window keeps one
// session while File > Open Recording puts a recording behind it.
class PortSwitch : public PortIo {
public:
    explicit PortSwitch(PortIo& first) : current_(&first) {}

    void use(PortIo& port) { current_ = &port; }
    [[nodiscard]] PortIo& current() const { return *current_; }

    void Out32(std::int16_t port, std::int16_t value) override { current_->Out32(port, value); }
    std::int16_t Inp32(std::int16_t port) override { return current_->Inp32(port); }
    [[nodiscard]] std::string describe(std::int16_t base) const override { return current_->describe(base); }
    [[nodiscard]] std::vector<std::int32_t> listedBases() const override { return current_->listedBases(); }
    [[nodiscard]] std::optional<PortFault> missing(std::int16_t base) const override { return current_->missing(base); }
    [[nodiscard]] std::optional<std::int16_t> baseFor(std::string_view text) const override
    {
        return current_->baseFor(text);
    }
    [[nodiscard]] std::vector<std::string> listedChoices() const override { return current_->listedChoices(); }
    void release() override { current_->release(); }

private:
    PortIo* current_;
};

}  // namespace korvix
