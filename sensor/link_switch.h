// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sensor/register_link.h"

namespace korvix {

// A register link that stands for another, which can be changed: a session
// reads through its port's link or through a sensor board.
class LinkSwitch final : public RegisterLink {
public:
    explicit LinkSwitch(RegisterLink& first) : current_(&first) {}

    void use(RegisterLink& link) { current_ = &link; }
    [[nodiscard]] RegisterLink& current() const { return *current_; }

    void writereg(std::int16_t address, std::int16_t value) override { current_->writereg(address, value); }
    std::int16_t readreg(std::int16_t address) override { return current_->readreg(address); }
    void beginFrame(const FramePlan& plan) override { current_->beginFrame(plan); }

private:
    RegisterLink* current_;
};

}  // namespace korvix
