// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/parport_list.h"
#include "portio/port_io.h"
#include "portio/port_reach.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

namespace korvix {

// The machine's real parallel ports, through Linux's user-space parallel
// port driver (ppdev): a member of group lp may drive them, no root needed.
//
// A port's device is opened and claimed at its first access and kept until
// the program ends. Each data-register write is one PPWDATA and each
// status-register read one PPRSTATUS: one system call per access, no more.
// Only the data register (written) and the status register (read) of a
// listed port are ever touched; anything else is refused.
class PpdevPorts : public PortIo {
public:
    explicit PpdevPorts(std::vector<ParportEntry> ports,
                        std::chrono::milliseconds claimTimeout = std::chrono::seconds(2));
    ~PpdevPorts() override;
    PpdevPorts(const PpdevPorts&) = delete;
    PpdevPorts& operator=(const PpdevPorts&) = delete;

    void Out32(std::int16_t port, std::int16_t value) override;
    std::int16_t Inp32(std::int16_t port) override;
    [[nodiscard]] std::string describe(std::int16_t base) const override;
    [[nodiscard]] std::vector<std::int32_t> listedBases() const override;
    [[nodiscard]] std::optional<PortFault> missing(std::int16_t base) const override;

    [[nodiscard]] bool empty() const { return reach_.listed().empty(); }

private:
    // The listed port the access is for, its device opened and claimed at
    // its first access.
    std::size_t deviceFor(std::int16_t port, bool write);
    void open(std::size_t index);
    void claim(std::size_t index);
    [[noreturn]] void lost(std::size_t index, int error);
    void close(std::size_t index);
    [[nodiscard]] PortFault fault(PortFault::Kind kind, std::size_t index, int error = 0) const;

    PortReach reach_;
    std::vector<int> fds_;  // one a listed port, -1 until opened
    std::chrono::milliseconds claimTimeout_;
};

}  // namespace korvix
