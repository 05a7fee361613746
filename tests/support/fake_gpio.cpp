// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fake_gpio.h"
#include "support/interposed_calls.h"

#include <fcntl.h>
#include <linux/gpio.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace korvix::testing {

namespace {

// Answers the program's GPIO calls from memory and passes the line levels on to a port backend.
// Opening a chip gives a descriptor on which chipIoctl can grant a line request; the request gets
// a descriptor of its own, through which requestIoctl sets and reads its lines. Both kinds live in
// open_, told apart by isRequest, and drive turns a request's output levels into one data-register
// byte. The pointer here leads the interposed calls to the living instance. Failures are reported
// as the system calls report them, with -1 and errno.
FakeGpio* current = nullptr;

int fail(int error)
{
    errno = error;
    return -1;
}

const char* baseName(const char* path)
{
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// Zeroing first and copying at most size - 1 bytes keeps the field terminated whatever the length:
// of a 40-character name, a 32-byte field keeps 31.
void copyName(char* field, std::size_t size, const std::string& text)
{
    std::memset(field, 0, size);
    std::memcpy(field, text.data(), std::min(text.size(), size - 1));
}

}  // namespace

FakeGpio::FakeGpio(PortIo& wired, std::int16_t base, std::vector<Chip> chips)
    : wired_(wired), base_(base), chips_(std::move(chips))
{
    // Descriptors point into chips_, so that vector must not change once the object is built.
    current = this;
}

FakeGpio::~FakeGpio()
{
    // The raw call goes past the interposed close, which would erase from open_ while this loop
    // walks it.
    for (const Descriptor& d : open_) ::syscall(SYS_close, d.fd);
    current = nullptr;
}

void FakeGpio::hold(std::uint32_t line, std::string holder)
{
    // A holder carries no chip, so the line counts as taken at this offset on every chip.
    holders_.push_back({line, std::move(holder)});
}

FakeGpio* FakeGpio::active()
{
    return current;
}

bool FakeGpio::handles(const char* path)
{
    // Only the start of the last path component counts, so a gpiochip0 in a test's own folder is
    // taken too. A null path is declined.
    return path && std::strncmp(baseName(path), "gpiochip", 8) == 0;
}

FakeGpio::Descriptor* FakeGpio::find(int fd)
{
    for (Descriptor& d : open_) {
        if (d.fd == fd) return &d;
    }
    return nullptr;
}

bool FakeGpio::owns(int fd) const
{
    return const_cast<FakeGpio*>(this)->find(fd) != nullptr;
}

int FakeGpio::open(const char* path)
{
    // Counted before the checks below, so refused opens are included.
    ++opens;
    if (openError != 0) return fail(openError);
    const auto chip = std::find_if(chips_.begin(), chips_.end(),
                                   [&](const Chip& c) { return c.name == baseName(path); });
    if (chip == chips_.end()) return fail(ENOENT);
    // A real descriptor, so that its number is the program's own.
    const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR | O_CLOEXEC));
    if (fd < 0) return fd;
    open_.push_back({fd, &*chip, false, {}, 0, 0});
    return fd;
}

int FakeGpio::ioctl(int fd, unsigned long request, void* argument)
{
    // The descriptor must be one that owns() accepts, since find's result is used unchecked.
    Descriptor& d = *find(fd);
    // Zero stops calls on chips and requests alike, but only requestIoctl counts down: with 2, two
    // calls on a request go through and whatever comes next gets ENODEV.
    if (failAfter == 0) return fail(ENODEV);
    return d.isRequest ? requestIoctl(d, request, argument) : chipIoctl(d, request, argument);
}

int FakeGpio::chipIoctl(Descriptor& d, unsigned long request, void* argument)
{
    switch (request) {
    case GPIO_GET_CHIPINFO_IOCTL: {
        auto& info = *static_cast<gpiochip_info*>(argument);
        copyName(info.name, sizeof info.name, d.chip->name);
        copyName(info.label, sizeof info.label, d.chip->label);
        info.lines = d.chip->lines;
        return 0;
    }
    case GPIO_V2_GET_LINEINFO_IOCTL: {
        auto& info = *static_cast<gpio_v2_line_info*>(argument);
        if (info.offset >= d.chip->lines) return fail(EINVAL);
        // Kept aside because the structure is both question and answer, and clearing it wipes the
        // offset.
        const std::uint32_t line = info.offset;
        std::memset(&info, 0, sizeof info);
        info.offset = line;
        for (const Holder& h : holders_) {
            if (h.line != line) continue;
            info.flags |= GPIO_V2_LINE_FLAG_USED;
            copyName(info.consumer, sizeof info.consumer, h.consumer);
        }
        return 0;
    }
    case GPIO_V2_GET_LINE_IOCTL: {
        if (!secondInterface) return fail(ENOTTY);
        auto& asked = *static_cast<gpio_v2_line_request*>(argument);
        if (asked.num_lines == 0 || asked.num_lines > GPIO_V2_LINES_MAX) return fail(EINVAL);
        // Built aside with no descriptor yet, so a request refused by one of the checks below
        // leaves open_ and the counters as they were.
        Descriptor lines{-1, d.chip, true, {}, 0, 0};
        for (std::uint32_t i = 0; i < asked.num_lines; ++i) {
            if (asked.offsets[i] >= d.chip->lines) return fail(EINVAL);
            lines.lines.push_back(asked.offsets[i]);
        }
        // A line already requested, by another program or by this one, is busy.
        for (const std::uint32_t line : lines.lines) {
            for (const Holder& h : holders_) {
                if (h.line == line) return fail(EBUSY);
            }
            for (const Descriptor& o : open_) {
                // The program's own requests clash only on the same chip, while a line given to
                // hold() is busy on all of them.
                if (o.isRequest && o.chip == d.chip && std::count(o.lines.begin(), o.lines.end(), line) > 0) {
                    return fail(EBUSY);
                }
            }
        }
        // Output lines and their first levels: from the flags for every line,
        // then the attributes for those they name.
        const std::uint64_t all = (std::uint64_t{1} << asked.num_lines) - 1;
        if ((asked.config.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0) lines.outputs = all;
        for (std::uint32_t i = 0; i < asked.config.num_attrs; ++i) {
            const gpio_v2_line_config_attribute& a = asked.config.attrs[i];
            if (a.attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS) {
                // A flags attribute replaces the general flags for its lines, so one without the
                // output flag turns them into inputs.
                if ((a.attr.flags & GPIO_V2_LINE_FLAG_OUTPUT) != 0) lines.outputs |= a.mask;
                else lines.outputs &= ~a.mask;
            } else if (a.attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES) {
                lines.levels = (lines.levels & ~a.mask) | (a.attr.values & a.mask);
            }
        }
        // Levels given for inputs are dropped, so startValues has bits for outputs alone.
        lines.levels &= lines.outputs;
        const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR | O_CLOEXEC));
        if (fd < 0) return fd;
        lines.fd = fd;
        asked.fd = fd;
        ++lineRequests;
        held = true;
        requestedLines = lines.lines;
        // The length is bounded by the field, which may be full and have no terminator.
        consumer = std::string(asked.consumer, ::strnlen(asked.consumer, sizeof asked.consumer));
        outputMask = lines.outputs;
        startValues = lines.levels;
        // This may move the elements of open_, so `d` must not be used afterwards; `lines` is
        // emptied by the move, which is why the last-request fields are copied first.
        open_.push_back(std::move(lines));
        // The lines take their levels as they are requested.
        drive(open_.back());
        return 0;
    }
    default:
        return fail(ENOTTY);
    }
}

int FakeGpio::requestIoctl(Descriptor& d, unsigned long request, void* argument)
{
    // Counted before the request is looked at, so a refused one uses up a place as well.
    if (failAfter > 0) --failAfter;
    auto& values = *static_cast<gpio_v2_line_values*>(argument);
    switch (request) {
    case GPIO_V2_LINE_SET_VALUES_IOCTL: {
        if ((values.mask & ~d.outputs) != 0 || values.mask == 0) return fail(EPERM);
        ++valueIoctls;
        // Outputs outside the mask keep their level: levels 01 with mask 10 and bits 10 become 11.
        // With the clock line first and data out second, drive then makes 0x88.
        d.levels = (d.levels & ~values.mask) | (values.bits & values.mask);
        const int byte = drive(d);
        if (logTraffic) traffic.push_back(byte);
        return 0;
    }
    case GPIO_V2_LINE_GET_VALUES_IOCTL: {
        ++valueIoctls;
        std::uint64_t bits = 0;
        for (std::size_t i = 0; i < d.lines.size(); ++i) {
            // Lines not asked for read as 0 in the answer.
            if (((values.mask >> i) & 1) == 0) continue;
            bool level = false;
            // An output reads back the level last set, without an access to the port.
            if ((d.outputs >> i) & 1) {
                level = ((d.levels >> i) & 1) != 0;
            } else if (d.lines[i] == dataInLine) {
                // The status register lies one above the data register, 0x379 for a base of 0x378,
                // and 0x20 is its bit 5.
                level = (wired_.Inp32(static_cast<std::int16_t>(base_ + 1)) & 0x20) != 0;
            } else {
                level = true;  // an input with nothing on it, pulled up
            }
            if (level) bits |= std::uint64_t{1} << i;
        }
        values.bits = bits;
        if (logTraffic) traffic.push_back(-1);
        return 0;
    }
    default:
        return fail(ENOTTY);
    }
}

// Works from all the request's levels rather than the changed ones, because a port write replaces
// the whole register.
int FakeGpio::drive(const Descriptor& d)
{
    int byte = 0;
    bool wiredOutput = false;
    for (std::size_t i = 0; i < d.lines.size(); ++i) {
        if (((d.outputs >> i) & 1) == 0) continue;
        const bool high = ((d.levels >> i) & 1) != 0;
        if (d.lines[i] == clockLine) {
            wiredOutput = true;
            if (high) byte |= 0x80;
        }
        if (d.lines[i] == dataOutLine) {
            wiredOutput = true;
            if (high) byte |= 0x08;
        }
    }
    // A request with neither wired line among its outputs leaves the port untouched and makes byte
    // 0.
    if (wiredOutput) wired_.Out32(base_, static_cast<std::int16_t>(byte));
    return byte;
}

int FakeGpio::close(int fd)
{
    const Descriptor* d = find(fd);
    if (d != nullptr && d->isRequest) {
        ++releases;
        // The descriptor being closed is still in open_ here, so a count above one means another
        // request stays open.
        held = std::count_if(open_.begin(), open_.end(), [](const Descriptor& o) { return o.isRequest; }) > 1;
    }
    // `d` points into open_ and is invalid after this, so the release has to be recorded first.
    std::erase_if(open_, [fd](const Descriptor& o) { return o.fd == fd; });
    return static_cast<int>(::syscall(SYS_close, fd));
}

}  // namespace korvix::testing

KORVIX_INTERPOSE_CALLS(korvix::testing::FakeGpio)
