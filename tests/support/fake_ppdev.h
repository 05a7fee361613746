// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_io.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvix::testing {

// The kernel's side of ppdev, faked. Linked into a test program, it takes
// that program's calls of open, ioctl and close: while a FakePpdev exists,
// opening /dev/parportN reaches it instead of the kernel, and PPWDATA and
// PPRSTATUS on the descriptor it hands out reach `wired` (a port-access
// backend such as the simulated bus) at the port's base address. Every other
// file goes to the real system calls.
class FakePpdev {
public:
    enum class Claim { Granted, Busy, Blocks };

    explicit FakePpdev(PortIo& wired, std::int16_t base = 0x378);
    ~FakePpdev();

    // Wires one device of its own, say a card's, to `wired` at `base`; the
    // others stay on the wiring given at construction.
    void wire(const std::string& device, PortIo& wired, std::int16_t base);
    FakePpdev(const FakePpdev&) = delete;
    FakePpdev& operator=(const FakePpdev&) = delete;

    // What the next open of the device fails with; 0 lets it open.
    int openError = 0;
    Claim claim = Claim::Granted;
    // ioctls (of any kind) that succeed before every later one fails with
    // ENODEV, as when the device goes away; -1 never.
    long failAfter = -1;

    // What the program did.
    long opens = 0;
    long claims = 0;
    long releases = 0;
    long closes = 0;
    long portIoctls = 0;   // PPWDATA and PPRSTATUS
    bool claimed = false;
    bool isOpen = false;

    // Used by the interposed calls.
    static FakePpdev* active();
    static bool handles(const char* path);
    int open(const char* path);
    int ioctl(int fd, unsigned long request, void* argument);
    bool owns(int fd) const;
    int close(int fd);

    // The device each open descriptor was opened as.
    [[nodiscard]] std::vector<std::string> openDevices() const;

private:
    struct Wiring {
        std::string device;  // empty: every device not wired on its own
        PortIo* port;
        std::int16_t base;
    };
    struct Descriptor {
        int fd;
        const Wiring* wiring;
        std::string device;
        bool claimed;
    };
    Descriptor* find(int fd);

    std::vector<Wiring> wirings_;
    std::vector<Descriptor> open_;
};

}  // namespace korvix::testing
