// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/inpout_ports.h"

#include "portio/port_error.h"
#include "portio/port_names.h"

#include <windows.h>

namespace korvix {

namespace {

// The two bases the port list always offers; the library may reach them
// even where the system lists no LPT port there.
constexpr std::int32_t standardBases[] = {0x378, 0x278};

template <typename Call>
Call lookUp(HMODULE module, const char* name)
{
    // GetProcAddress hands back a generic function pointer; the library's
    // documented signature is what it is called through.
    return reinterpret_cast<Call>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

#ifdef _WIN64
const char* const InpoutPorts::defaultLibrary = "inpoutx64.dll";
#else
const char* const InpoutPorts::defaultLibrary = "inpout32.dll";
#endif

InpoutPorts::InpoutPorts(std::vector<ParportEntry> lptPorts, std::string library)
    : reach_(std::move(lptPorts), {std::begin(standardBases), std::end(standardBases)}, "Windows lists no LPT port"),
      library_(std::move(library))
{
}

InpoutPorts::~InpoutPorts()
{
    if (module_) FreeLibrary(static_cast<HMODULE>(module_));
}

void InpoutPorts::load()
{
    if (module_) return;
    // The program's folder, the system's folders and PATH, but never the
    // current folder, where anyone could have left a file of that name.
    SetDllDirectoryW(L"");
    HMODULE module = LoadLibraryA(library_.c_str());
    if (!module) {
        PortFault missing = fault(PortFault::Kind::LibraryMissing);
        missing.hint = "Put it beside the program (or in a folder on PATH); it comes with the InpOut32 package, "
                       "whose 64-bit library is inpoutx64.dll";
        throw PortError(std::move(missing));
    }
    const auto out32 = lookUp<Out32Call>(module, "Out32");
    const auto inp32 = lookUp<Inp32Call>(module, "Inp32");
    if (!out32 || !inp32) {
        FreeLibrary(module);
        PortFault wrong = fault(PortFault::Kind::LibraryWrong);
        wrong.missingCall = !out32 ? "Out32" : "Inp32";
        wrong.hint = std::string("Replace it with the InpOut32 package's ") + defaultLibrary;
        throw PortError(std::move(wrong));
    }
    // Older releases lack the check; they open their driver as they load.
    if (const auto driverOpen = lookUp<DriverOpenCall>(module, "IsInpOutDriverOpen"); driverOpen && !driverOpen()) {
        FreeLibrary(module);
        PortFault stopped = fault(PortFault::Kind::DriverStopped);
        stopped.hint = library_ + " installs its driver the first time it is used with administrator rights";
        throw PortError(std::move(stopped));
    }
    module_ = module;
    out32_ = out32;
    inp32_ = inp32;
}

bool InpoutPorts::ready()
{
    try {
        load();
        return true;
    } catch (const PortError&) {
        return false;
    }
}

PortFault InpoutPorts::fault(PortFault::Kind kind) const
{
    PortFault fault;
    fault.kind = kind;
    fault.device = library_;
    return fault;
}

void InpoutPorts::Out32(std::int16_t port, std::int16_t value)
{
    reach_.reach(port, true);
    load();
    out32_(port, value);
}

std::int16_t InpoutPorts::Inp32(std::int16_t port)
{
    reach_.reach(port, false);
    load();
    return inp32_(port);
}

std::string InpoutPorts::describe(std::int16_t base) const
{
    const std::int32_t number = portNumber(base);
    for (const ParportEntry& p : reach_.listed()) {
        if (p.base == number) return "Parallel port " + p.device + " " + hexPortName(number);
    }
    for (const std::int32_t b : standardBases) {
        if (b == number) return "Port " + hexPortName(number) + " through " + library_ + " (Windows lists no LPT port there)";
    }
    return explain(*reach_.missing(base), {}, false);
}

std::vector<std::int32_t> InpoutPorts::listedBases() const
{
    return reach_.listedBases();
}

std::optional<PortFault> InpoutPorts::missing(std::int16_t base) const
{
    return reach_.missing(base);
}

}  // namespace korvix
