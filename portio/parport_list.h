// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvix {

// A parallel port the kernel knows: its I/O base address and the ppdev
// device that drives it.
struct ParportEntry {
    std::int32_t base = 0;
    std::string device;  // "/dev/parport0"
};

// Where the kernel lists its parallel ports: one folder per port, each with
// a file base-addr whose first number is the port's base address.
inline constexpr const char* kernelParportList = "/proc/sys/dev/parport";

// The ports listed under `listDir`, in the order of their numbers; an
// unreadable or missing list is no ports. Device nodes are looked for in
// `deviceDir`.
std::vector<ParportEntry> readParportList(const std::string& listDir = kernelParportList,
                                          const std::string& deviceDir = "/dev");

}  // namespace korvix
