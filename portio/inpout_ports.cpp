#include "portio/inpout_ports.h"

#include "portio/no_port_help.h"
#include "portio/port_error.h"
#include "portio/port_names.h"

#include <windows.h>

namespace korvix {

namespace {

constexpr std::int32_t dataRegister = 0;
constexpr std::int32_t statusRegister = 1;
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
    : ports_(std::move(lptPorts)), library_(std::move(library))
{
    for (const ParportEntry& p : ports_) reachable_.push_back(p.base);
    for (const std::int32_t b : standardBases) reachable_.push_back(b);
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
        throw PortError("Cannot load the port-access library " + library_ +
                        ". Put it beside the Korvix program (or in a folder on PATH); it comes with the "
                        "InpOut32 package, whose 64-bit library is inpoutx64.dll. Or start Korvix with --sensor=sim.");
    }
    const auto out32 = lookUp<Out32Call>(module, "Out32");
    const auto inp32 = lookUp<Inp32Call>(module, "Inp32");
    if (!out32 || !inp32) {
        FreeLibrary(module);
        throw PortError(library_ + " has no " + std::string(!out32 ? "Out32" : "Inp32") +
                        ": it is not the port-access library Korvix needs. Replace it with the InpOut32 "
                        "package's " + defaultLibrary + ".");
    }
    // Older releases lack the check; they open their driver as they load.
    if (const auto driverOpen = lookUp<DriverOpenCall>(module, "IsInpOutDriverOpen"); driverOpen && !driverOpen()) {
        FreeLibrary(module);
        throw PortError("The port-access library's driver is not running. " + library_ +
                        " installs its driver the first time it is used with administrator rights: start "
                        "Korvix once with \"Run as administrator\", then press Go again.");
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

void InpoutPorts::check(std::int32_t port, std::int32_t offset, const char* access) const
{
    const std::int32_t base = port - offset;
    for (const std::int32_t b : reachable_) {
        if (b == base) return;
    }
    for (const std::int32_t b : reachable_) {
        if (port >= b && port <= b + 2) {
            throw PortError("Korvix never " + std::string(access) + " " + hexPortName(port) +
                            " on the parallel port at " + hexPortName(b) + ".");
        }
    }
    throw PortError(noPortAt(base, ports_, "Windows lists no LPT port") + ".");
}

void InpoutPorts::Out32(std::int16_t port, std::int16_t value)
{
    check(portNumber(port), dataRegister, "writes");
    load();
    out32_(port, value);
}

std::int16_t InpoutPorts::Inp32(std::int16_t port)
{
    check(portNumber(port), statusRegister, "reads");
    load();
    return inp32_(port);
}

std::string InpoutPorts::describe(std::int16_t base) const
{
    const std::int32_t number = portNumber(base);
    for (const ParportEntry& p : ports_) {
        if (p.base == number) return "Parallel port " + p.device + " " + hexPortName(number);
    }
    for (const std::int32_t b : standardBases) {
        if (b == number) return "Port " + hexPortName(number) + " through " + library_ + " (Windows lists no LPT port there)";
    }
    return "No parallel port at " + hexPortName(number);
}

std::vector<std::int32_t> InpoutPorts::listedBases() const
{
    std::vector<std::int32_t> bases;
    for (const ParportEntry& p : ports_) bases.push_back(p.base);
    return bases;
}

}  // namespace korvix
