// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/parport_list.h"
#include "portio/port_io.h"
#include "portio/port_reach.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvix {

// The machine's parallel ports on Windows, through the port-access library
// (inpoutx64.dll in a 64-bit build, inpout32.dll in a 32-bit one) and its
// kernel driver. The library is loaded at the first access, from the
// program's folder or the system's search path; a failure says what is wrong
// and how to mend it, and the next access tries again.
//
// Each access is one call of the library's Out32 or Inp32, and nothing
// else. Only the data register (written) and the status register (read) of
// a listed LPT port, or of &h378 or &h278, are ever touched.
class InpoutPorts : public PortIo {
public:
    static const char* const defaultLibrary;

    explicit InpoutPorts(std::vector<ParportEntry> lptPorts, std::string library = defaultLibrary);
    ~InpoutPorts() override;
    InpoutPorts(const InpoutPorts&) = delete;
    InpoutPorts& operator=(const InpoutPorts&) = delete;

    void Out32(std::int16_t port, std::int16_t value) override;
    std::int16_t Inp32(std::int16_t port) override;
    [[nodiscard]] std::string describe(std::int16_t base) const override;
    [[nodiscard]] std::vector<std::int32_t> listedBases() const override;
    [[nodiscard]] std::optional<PortFault> missing(std::int16_t base) const override;

    // Loads the library if need be; true when it is there with its driver
    // running. Never throws.
    bool ready();

private:
    using Out32Call = void(__stdcall*)(short, short);
    using Inp32Call = short(__stdcall*)(short);
    using DriverOpenCall = int(__stdcall*)();

    void load();
    [[nodiscard]] PortFault fault(PortFault::Kind kind) const;

    PortReach reach_;  // the listed bases, then &h378 and &h278
    std::string library_;
    void* module_ = nullptr;
    Out32Call out32_ = nullptr;
    Inp32Call inp32_ = nullptr;
};

}  // namespace korvix
