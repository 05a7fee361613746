// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_io.h"

#include <cstdint>
#include <string>
#include <vector>

namespace korvix::testing {

// The kernel's GPIO character device, faked. Linked into a test program, it
// takes that program's calls of open, ioctl and close: while a FakeGpio
// exists, opening a file named gpiochipN (in any folder) reaches one of its
// chips instead of the kernel. Three lines of each chip are wired to `wired`
// (a port-access backend such as the simulated bus) at `base`, as a parallel
// port's would be: the clock line and the data-out line drive data register
// bits 7 and 3, and the data-in line reads status bit 5. Every other file
// goes to the real system calls.
class FakeGpio {
public:
    struct Chip {
        std::string name;  // "gpiochip0"
        std::string label;
        std::uint32_t lines = 0;
    };

    // A Raspberry Pi 4's two chips: the header's and the expander's.
    explicit FakeGpio(PortIo& wired, std::int16_t base = 0x378,
                      std::vector<Chip> chips = {{"gpiochip0", "pinctrl-bcm2711", 58},
                                                 {"gpiochip1", "raspberrypi-exp-gpio", 8}});
    ~FakeGpio();
    FakeGpio(const FakeGpio&) = delete;
    FakeGpio& operator=(const FakeGpio&) = delete;

    // Where the sensor is wired: these offsets, on every chip.
    std::uint32_t clockLine = 17;
    std::uint32_t dataOutLine = 27;
    std::uint32_t dataInLine = 22;

    // What the next open of a chip fails with; 0 lets it open.
    int openError = 0;
    // Value requests (set and get) that succeed before every later ioctl
    // fails with ENODEV, as when the chip goes away; -1 never.
    long failAfter = -1;
    // False for a kernel before 5.10, which lacks the second GPIO interface.
    bool secondInterface = true;
    // A line another program holds, under its consumer name.
    void hold(std::uint32_t line, std::string holder);
    void letGo() { holders_.clear(); }

    // What the program did.
    long opens = 0;
    long lineRequests = 0;  // granted
    long releases = 0;      // requests closed
    long valueIoctls = 0;   // set and get values
    bool held = false;      // a request of the program's is open
    // The last granted request: its lines in order, its consumer, and which
    // of them were outputs and at what level they started.
    std::vector<std::uint32_t> requestedLines;
    std::string consumer;
    std::uint64_t outputMask = 0;
    std::uint64_t startValues = 0;
    // The lines' traffic as data-register values, the way the wired port
    // sees it: each set of the outputs is the byte it makes (clock 0x80,
    // data out 0x08), each read of data in is -1.
    std::vector<int> traffic;
    bool logTraffic = true;  // off, the fake allocates nothing as it runs

    // Used by the interposed calls.
    static FakeGpio* active();
    static bool handles(const char* path);
    int open(const char* path);
    int ioctl(int fd, unsigned long request, void* argument);
    bool owns(int fd) const;
    int close(int fd);

private:
    struct Descriptor {
        int fd;
        const Chip* chip;
        bool isRequest;
        std::vector<std::uint32_t> lines;  // a request's
        std::uint64_t outputs;             // which of them are outputs
        std::uint64_t levels;              // the outputs' levels
    };
    struct Holder {
        std::uint32_t line;
        std::string consumer;
    };
    Descriptor* find(int fd);
    int chipIoctl(Descriptor& d, unsigned long request, void* argument);
    int requestIoctl(Descriptor& d, unsigned long request, void* argument);
    // Puts the request's output levels on the wired port; returns the
    // data-register byte they make.
    int drive(const Descriptor& d);

    PortIo& wired_;
    std::int16_t base_;
    std::vector<Chip> chips_;
    std::vector<Holder> holders_;
    std::vector<Descriptor> open_;
};

}  // namespace korvix::testing
