// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/parport_list.h"
#include "portio/port_fault.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvix {

// Which port registers a backend may touch: the data register (written) and
// the status register (read) of each base it reaches, and nothing else. Every
// backend asks here, so a refusal reads the same whichever is in use.
class PortReach {
public:
    // `listed` are the machine's own ports; `alsoReachable` are bases reached
    // though the machine lists no port there. `noneListed` and `hint` say,
    // where the machine lists none, where it looked and what it needs.
    PortReach(std::vector<ParportEntry> listed, std::vector<std::int32_t> alsoReachable = {},
              std::string noneListed = {}, std::string hint = {});

    static constexpr std::size_t none = static_cast<std::size_t>(-1);

    // The index of the base whose data register (`write`) or status
    // register (read) `port` is: listed ports first, in their order, then
    // the others. Throws PortError (NoPort or OffLimits) otherwise.
    std::size_t reach(std::int16_t port, bool write) const;

    // The same index for a base, or `none`.
    [[nodiscard]] std::size_t find(std::int32_t base) const;
    // What is wrong with choosing `base`, if anything.
    [[nodiscard]] std::optional<PortFault> missing(std::int16_t base) const;

    [[nodiscard]] const std::vector<ParportEntry>& listed() const { return listed_; }
    [[nodiscard]] std::vector<std::int32_t> listedBases() const;

private:
    [[nodiscard]] PortFault noPortAt(std::int32_t base) const;

    std::vector<ParportEntry> listed_;
    std::vector<std::int32_t> bases_;  // listed, then also reachable
    std::string noneListed_;
    std::string hint_;
};

}  // namespace korvix
