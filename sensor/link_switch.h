// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sensor/register_link.h"
#include "sensor/sensor_link.h"

namespace korvix {

// The register link a session reads through: its port's, or a sensor
// board's in its place. The port's is called directly, not through another
// virtual call, so its frames cost what they cost before boards.
class LinkSwitch final : public RegisterLink {
public:
    explicit LinkSwitch(SensorLink& port) : port_(port) {}

    // A board's link, or null for the port's.
    void use(RegisterLink* board) { board_ = board; }

    void writereg(std::int16_t address, std::int16_t value) override
    {
        if (board_ != nullptr) {
            board_->writereg(address, value);
        } else {
            port_.writereg(address, value);
        }
    }
    std::int16_t readreg(std::int16_t address) override
    {
        return board_ != nullptr ? board_->readreg(address) : port_.readreg(address);
    }
    void beginFrame(const FramePlan& plan) override
    {
        if (board_ != nullptr) board_->beginFrame(plan);
    }

private:
    SensorLink& port_;
    RegisterLink* board_ = nullptr;
};

}  // namespace korvix
