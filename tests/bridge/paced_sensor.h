// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "simsensor/clock.h"
#include "simsensor/glide_path.h"
#include "simsensor/sensor_registers.h"
#include "simsensor/serial_interface.h"
#include "simsensor/simulated_bus.h"
#include "simsensor/surface.h"

#include <cstdint>

namespace korvix::bridge {

// The simulated chip, gliding over the generated page, whose motion follows
// the frames read rather than the time they took: each frame's start (the
// write to register 0x08) moves it on by one 50 ms beat. Read through the
// board in the simulator or straight through its bus, it then shows the same
// pictures and the same motion counts, however long each frame took.
class PacedSensor {
public:
    static constexpr std::int64_t beat = 50'000'000;  // ns

    // `lineClock` is the time the two-wire port runs on (its resync pause);
    // a chip that is `neverReady` has no pixel valid, ever.
    explicit PacedSensor(const sim::Clock& lineClock, bool neverReady = false)
        : path_(surface_.width(), surface_.height()),
          registers_(surface_, path_, frames_, readiness(neverReady)),
          pacer_(registers_, frames_),
          serial_(pacer_, lineClock),
          bus_(serial_)
    {
    }

    // The parallel port the chip sits on, at &h378.
    [[nodiscard]] PortIo& port() { return bus_; }

private:
    static sim::PixelReadiness readiness(bool neverReady)
    {
        sim::PixelReadiness readiness;
        readiness.neverReady = neverReady;
        return readiness;
    }

    class FrameClock : public sim::Clock {
    public:
        [[nodiscard]] std::int64_t nanoseconds() const override { return now_; }
        void beat() { now_ += PacedSensor::beat; }

    private:
        std::int64_t now_ = 0;
    };

    class Pacer : public sim::RegisterFile {
    public:
        Pacer(sim::RegisterFile& chip, FrameClock& frames) : chip_(chip), frames_(frames) {}
        std::uint8_t readRegister(std::uint8_t address) override { return chip_.readRegister(address); }
        void writeRegister(std::uint8_t address, std::uint8_t value) override
        {
            if (address == 0x08) frames_.beat();
            chip_.writeRegister(address, value);
        }

    private:
        sim::RegisterFile& chip_;
        FrameClock& frames_;
    };

    sim::Surface surface_;
    sim::GlidePath path_;
    FrameClock frames_;
    sim::SensorRegisters registers_;
    Pacer pacer_;
    sim::SerialInterface serial_;
    sim::SimulatedBus bus_;
};

}  // namespace korvix::bridge
