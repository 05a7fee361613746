// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/lpt_list.h"

#include <windows.h>
// After windows.h:
#include <cfgmgr32.h>
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cwchar>
#include <string>

namespace korvix {

namespace {

// The port name the device's registry key gives it ("LPT1", "COM3"), or "".
std::wstring portName(HDEVINFO devices, SP_DEVINFO_DATA& device)
{
    HKEY key = SetupDiOpenDevRegKey(devices, &device, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    // A failed open gives INVALID_HANDLE_VALUE, not null, so a null test would let it through.
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t name[64] = {};
    // One wchar_t less than the buffer is offered: a registry string may lack its terminator, and
    // the zero left at the end then closes the name. Of 128 bytes, 126 can be filled; a longer
    // value fails the query and gives no name.
    DWORD size = sizeof name - sizeof(wchar_t);
    DWORD type = 0;
    const LONG read = RegQueryValueExW(key, L"PortName", nullptr, &type, reinterpret_cast<BYTE*>(name), &size);
    RegCloseKey(key);
    return read == ERROR_SUCCESS && type == REG_SZ ? std::wstring(name) : std::wstring();
}

// The start of the device's first I/O range, from the configuration it was
// given (or, failing that, the one it booted with); 0 if none.
long ioBase(DEVINST device)
{
    for (const ULONG which : {ALLOC_LOG_CONF, BOOT_LOG_CONF}) {
        LOG_CONF configuration = 0;
        if (CM_Get_First_Log_Conf(&configuration, device, which) != CR_SUCCESS) continue;
        RES_DES range = 0;
        long base = 0;
        if (CM_Get_Next_Res_Des(&range, configuration, ResType_IO, nullptr, 0) == CR_SUCCESS) {
            IO_DES io{};
            if (CM_Get_Res_Des_Data(range, &io, sizeof io, 0) == CR_SUCCESS) base = long(io.IOD_Alloc_Base);
            CM_Free_Res_Des_Handle(range);
        }
        // Freed before the base is tested, so the return below leaks no handle.
        CM_Free_Log_Conf_Handle(configuration);
        if (base > 0) return base;
    }
    return 0;
}

}  // namespace

std::vector<ParportEntry> readLptList()
{
    std::vector<std::pair<long, ParportEntry>> found;
    HDEVINFO devices = SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return {};
    SP_DEVINFO_DATA device{};
    // SetupDiEnumDeviceInfo refuses a structure whose cbSize isn't set.
    device.cbSize = sizeof device;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &device); ++i) {
        const std::wstring name = portName(devices, device);
        // Drops COM3 and a bare LPT. Where no digit follows the prefix, wcstol gives 0, which the
        // range test drops.
        if (name.size() < 4 || name.compare(0, 3, L"LPT") != 0) continue;
        const long number = std::wcstol(name.c_str() + 3, nullptr, 10);
        const long base = ioBase(device.DevInst);
        // 0xFFFE is the highest base whose status register, one above it, still has a 16-bit
        // address (0xFFFF).
        if (number <= 0 || base <= 0 || base > 0xFFFE) continue;
        found.push_back({number, {static_cast<std::int32_t>(base), "LPT" + std::to_string(number)}});
    }
    SetupDiDestroyDeviceInfoList(devices);
    // By number, not by text, so LPT10 comes after LPT2.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    std::vector<ParportEntry> ports;
    for (auto& [number, port] : found) ports.push_back(std::move(port));
    return ports;
}

}  // namespace korvix
