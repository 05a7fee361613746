// SPDX-License-Identifier: GPL-3.0-or-later
#include "support/fake_ppdev.h"
#include "support/interposed_calls.h"

#include <fcntl.h>
#include <linux/ioctl.h>
#include <linux/ppdev.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>

namespace korvix::testing {

namespace {

// Answers the program's parallel-port device calls from memory and carries data writes and status
// reads to a port backend. Opening picks the wiring for the path and records a descriptor; that
// descriptor must be claimed before its ioctls move data. The pointer here leads the interposed
// calls to the living instance.
FakePpdev* current = nullptr;

int fail(int error)
{
    errno = error;
    return -1;
}

}  // namespace

FakePpdev::FakePpdev(PortIo& wired, std::int16_t base)
{
    // Reserved up front: descriptors keep pointers into it.
    wirings_.reserve(8);
    // The entry with the empty name is the fallback and must stay first, as open starts from the
    // front one.
    wirings_.push_back({{}, &wired, base});
    current = this;
}

FakePpdev::~FakePpdev()
{
    for (const Descriptor& d : open_) ::syscall(SYS_close, d.fd);
    current = nullptr;
}

void FakePpdev::wire(const std::string& device, PortIo& wired, std::int16_t base)
{
    // The reserved places hold the fallback and seven devices; staying within them keeps the
    // descriptors' pointers valid.
    wirings_.push_back({device, &wired, base});
}

FakePpdev* FakePpdev::active()
{
    return current;
}

bool FakePpdev::handles(const char* path)
{
    // Only the prefix is compared, so any port number is accepted and an unwired one gets the
    // fallback.
    return path && std::strncmp(path, "/dev/parport", 12) == 0;
}

FakePpdev::Descriptor* FakePpdev::find(int fd)
{
    for (Descriptor& d : open_) {
        if (d.fd == fd) return &d;
    }
    return nullptr;
}

bool FakePpdev::owns(int fd) const
{
    return const_cast<FakePpdev*>(this)->find(fd) != nullptr;
}

std::vector<std::string> FakePpdev::openDevices() const
{
    std::vector<std::string> devices;
    for (const Descriptor& d : open_) devices.push_back(d.device);
    return devices;
}

int FakePpdev::open(const char* path)
{
    ++opens;
    if (openError != 0) return fail(openError);
    const Wiring* wiring = &wirings_.front();
    // The search runs to the end, so the last wiring given for a device wins.
    for (const Wiring& w : wirings_) {
        if (w.device == path) wiring = &w;
    }
    // A real descriptor, so that its number is the program's own.
    const int fd = static_cast<int>(::syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDWR | O_CLOEXEC));
    if (fd < 0) return fd;
    open_.push_back({fd, wiring, path, false});
    isOpen = true;
    return fd;
}

int FakePpdev::ioctl(int fd, unsigned long request, void* argument)
{
    Descriptor& d = *find(fd);
    if (failAfter == 0) return fail(ENODEV);
    // Refused calls count too: with 1, the first ioctl of any kind uses it up and the second gets
    // ENODEV.
    if (failAfter > 0) --failAfter;
    switch (request) {
    case PPCLAIM:
        ++claims;
        if (claim == Claim::Busy) return fail(EBUSY);
        if (claim == Claim::Blocks) {
            // The kernel waits for the other holder; only a signal ends it.
            timespec forever{30, 0};
            // A signal cuts the sleep short and gives EINTR; without one the claim is refused
            // after 30 seconds, so the wait is bounded.
            if (::nanosleep(&forever, nullptr) != 0) return fail(EINTR);
            return fail(EBUSY);
        }
        d.claimed = claimed = true;
        return 0;
    case PPRELEASE:
        ++releases;
        d.claimed = claimed = false;
        return 0;
    case PPWDATA:
        // The claim is checked per descriptor, so one descriptor's claim does not serve another,
        // and a refused access is not counted in portIoctls.
        if (!d.claimed) return fail(EINVAL);
        ++portIoctls;
        d.wiring->port->Out32(d.wiring->base, *static_cast<unsigned char*>(argument));
        return 0;
    case PPRSTATUS:
        if (!d.claimed) return fail(EINVAL);
        ++portIoctls;
        *static_cast<unsigned char*>(argument) =
            static_cast<unsigned char>(d.wiring->port->Inp32(static_cast<std::int16_t>(d.wiring->base + 1)));
        return 0;
    default:
        return fail(ENOTTY);
    }
}

int FakePpdev::close(int fd)
{
    ++closes;
    std::erase_if(open_, [fd](const Descriptor& d) { return d.fd == fd; });
    isOpen = false;
    claimed = false;
    return static_cast<int>(::syscall(SYS_close, fd));
}

}  // namespace korvix::testing

KORVIX_INTERPOSE_CALLS(korvix::testing::FakePpdev)
