// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/port_reach.h"

#include "portio/port_error.h"
#include "portio/port_io.h"

namespace korvix {

namespace {

// Decides whether a port access is allowed: a write must name a known base itself, a read that
// base plus 1, and anything else ends in a PortError. Lookups go through find(), whose index
// follows bases_, filled once by the constructor.
constexpr std::int32_t dataRegister = 0;
constexpr std::int32_t statusRegister = 1;
constexpr std::int32_t controlRegister = 2;

}  // namespace

PortReach::PortReach(std::vector<ParportEntry> listed, std::vector<std::int32_t> alsoReachable,
                     std::string noneListed, std::string hint)
    : listed_(std::move(listed)), noneListed_(std::move(noneListed)), hint_(std::move(hint))
{
    // Listed ports go in first, so an index below listed_.size() names the same port in both
    // vectors. An extra base that is already there is dropped.
    for (const ParportEntry& p : listed_) bases_.push_back(p.base);
    for (const std::int32_t b : alsoReachable) {
        if (find(b) == none) bases_.push_back(b);
    }
}

std::size_t PortReach::find(std::int32_t base) const
{
    for (std::size_t i = 0; i < bases_.size(); ++i) {
        if (bases_[i] == base) return i;
    }
    return none;
}

std::size_t PortReach::reach(std::int16_t port, bool write) const
{
    const std::int32_t number = portNumber(port);
    // With base &h378, a write to &h378 and a read of &h379 both look for &h378. A read of &h378
    // looks for &h377, fails, and the loop below reports it as OffLimits.
    const std::size_t index = find(number - (write ? dataRegister : statusRegister));
    if (index != none) return index;
    for (const std::int32_t b : bases_) {
        if (number >= b && number <= b + controlRegister) {
            PortFault fault;
            fault.kind = PortFault::Kind::OffLimits;
            fault.base = b;
            fault.port = number;
            fault.write = write;
            throw PortError(std::move(fault));
        }
    }
    throw PortError(noPortAt(number - (write ? dataRegister : statusRegister)));
}

std::optional<PortFault> PortReach::missing(std::int16_t base) const
{
    if (find(portNumber(base)) != none) return std::nullopt;
    return noPortAt(portNumber(base));
}

PortFault PortReach::noPortAt(std::int32_t base) const
{
    PortFault fault;
    fault.kind = PortFault::Kind::NoPort;
    fault.base = base;
    fault.machinePorts = listed_;
    fault.noneListed = noneListed_;
    fault.hint = hint_;
    return fault;
}

std::vector<std::int32_t> PortReach::listedBases() const
{
    std::vector<std::int32_t> bases;
    for (const ParportEntry& p : listed_) bases.push_back(p.base);
    return bases;
}

}  // namespace korvix
