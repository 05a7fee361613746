// SPDX-License-Identifier: GPL-3.0-or-later
#include "portio/ppdev_ports.h"

#include "portio/port_error.h"
#include "portio/port_names.h"

#include <fcntl.h>
#include <linux/parport.h>
#include <linux/ppdev.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <ctime>

namespace korvix {

namespace {

// Drives the listed parallel ports through their ppdev devices. Out32 and Inp32 go through
// deviceFor(), which gets an index from reach_ and, while fds_ holds -1 there, runs open() and
// then claim(). A failed claim or transfer closes the descriptor and puts -1 back before it
// throws, so the next access starts again from open(). The claim can block, so it runs under
// CallTimeLimit, whose signal lands in this empty handler.
void wakeOnly(int) {}

// Interrupts a blocking call on this thread if it takes longer than a time
// limit, so that a claim on a port another program holds cannot hang the
// window: the kernel waits for the port to be free, and a signal ends the
// wait with EINTR. The signal's handler does nothing and stays installed, so
// a signal that fires just as the call returns can never end the program.
class CallTimeLimit {
public:
    explicit CallTimeLimit(std::chrono::milliseconds limit)
    {
        // Runs once for the whole program, at the first limit made; later limits reuse the result.
        static const bool handlerInstalled = [] {
            struct sigaction wake {};
            wake.sa_handler = wakeOnly;  // no SA_RESTART: the call returns EINTR
            sigemptyset(&wake.sa_mask);
            return sigaction(SIGRTMIN, &wake, nullptr) == 0;
        }();
        // Without the handler the signal's default action would end the program, so no timer is
        // armed and the call runs unlimited.
        if (!handlerInstalled) return;

        sigevent event{};
        // The signal must reach the very thread that blocks in the call; sent to the process as a
        // whole, it could land on another thread and leave the wait going.
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGRTMIN;
        event._sigev_un._tid = gettid();
        armed_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
        if (armed_) {
            itimerspec when{};
            // tv_nsec must stay below one second, hence the split: 1500 ms becomes 1 s and
            // 500,000,000 ns. The interval stays zero, so the timer fires once.
            const auto ns = std::chrono::nanoseconds(limit).count();
            when.it_value.tv_sec = ns / 1'000'000'000;
            when.it_value.tv_nsec = ns % 1'000'000'000;
            timer_settime(timer_, 0, &when, nullptr);
        }
    }
    ~CallTimeLimit()
    {
        if (armed_) timer_delete(timer_);
    }
    CallTimeLimit(const CallTimeLimit&) = delete;
    CallTimeLimit& operator=(const CallTimeLimit&) = delete;

private:
    timer_t timer_{};
    bool armed_ = false;
};

}  // namespace

// Opens nothing yet. fds_ takes its size from reach_, because `ports` has been moved from by then;
// reach_ must therefore stay declared before fds_.
PpdevPorts::PpdevPorts(std::vector<ParportEntry> ports, std::chrono::milliseconds claimTimeout)
    : reach_(std::move(ports), {}, "the kernel lists no parallel ports",
             "Load the parport_pc and ppdev modules (sudo modprobe parport_pc ppdev)"),
      fds_(reach_.listed().size(), -1),
      claimTimeout_(claimTimeout)
{
}

PpdevPorts::~PpdevPorts()
{
    for (std::size_t i = 0; i < fds_.size(); ++i) close(i);
}

void PpdevPorts::close(std::size_t index)
{
    int& fd = fds_[index];
    // A port that was never opened, or is closed already, is left alone, so the destructor can
    // pass every index.
    if (fd < 0) return;
    ::ioctl(fd, PPRELEASE);
    ::close(fd);
    fd = -1;
}

PortFault PpdevPorts::fault(PortFault::Kind kind, std::size_t index, int error) const
{
    const ParportEntry& entry = reach_.listed()[index];
    PortFault fault;
    fault.kind = kind;
    fault.base = entry.base;
    fault.device = entry.device + " (" + hexPortName(entry.base) + ")";
    // Without an error number the reason stays empty.
    if (error != 0) fault.reason = std::strerror(error);
    return fault;
}

std::size_t PpdevPorts::deviceFor(std::int16_t port, bool write)
{
    const std::size_t index = reach_.reach(port, write);
    // open() either leaves a claimed descriptor here or throws, so callers can use fds_[index]
    // unchecked.
    if (fds_[index] < 0) open(index);
    return index;
}

void PpdevPorts::open(std::size_t index)
{
    const int fd = ::open(reach_.listed()[index].device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        // Saved first, since building the fault makes further calls that may change errno.
        const int error = errno;
        if (error == EACCES || error == EPERM) {
            PortFault denied = fault(PortFault::Kind::Denied, index, error);
            denied.hint = "Add yourself to group lp (sudo adduser $USER lp), then log out and in again";
            throw PortError(std::move(denied));
        }
        if (error == ENOENT || error == ENODEV || error == ENXIO) {
            PortFault missing = fault(PortFault::Kind::NoDriver, index, error);
            missing.hint = "Load the ppdev module (sudo modprobe ppdev)";
            throw PortError(std::move(missing));
        }
        throw PortError(fault(PortFault::Kind::OpenFailed, index, error));
    }
    // Stored before the claim, because claim() works on fds_[index] and clears it on failure.
    fds_[index] = fd;
    claim(index);
}

void PpdevPorts::claim(std::size_t index)
{
    int result = 0;
    int error = 0;
    {
        CallTimeLimit limit(claimTimeout_);
        result = ::ioctl(fds_[index], PPCLAIM);
        // Copied inside the block: the limit's destructor calls timer_delete, which may overwrite
        // errno.
        error = errno;
    }
    if (result == 0) return;
    ::close(fds_[index]);
    // Closed directly rather than through close(), as there is no claim to release.
    fds_[index] = -1;
    // EINTR is how an expired time limit shows, so waiting too long counts as busy.
    if (error == EINTR || error == EBUSY || error == ENXIO) {
        PortFault busy = fault(PortFault::Kind::Busy, index, error);
        busy.hint = "Close that program (or stop the printer driver: sudo rmmod lp)";
        throw PortError(std::move(busy));
    }
    throw PortError(fault(PortFault::Kind::ClaimFailed, index, error));
}

void PpdevPorts::lost(std::size_t index, int error)
{
    PortFault gone = fault(PortFault::Kind::Vanished, index, error);
    gone.hint = "Check that it is still there";
    // `error` is a copy, so the calls made while closing cannot change what is reported.
    close(index);
    throw PortError(std::move(gone));
}

void PpdevPorts::Out32(std::int16_t port, std::int16_t value)
{
    const std::size_t index = deviceFor(port, true);
    // Only the low byte goes out: -1 is sent as 255.
    auto byte = static_cast<unsigned char>(value & 0xFF);
    if (::ioctl(fds_[index], PPWDATA, &byte) != 0) lost(index, errno);
}

std::int16_t PpdevPorts::Inp32(std::int16_t port)
{
    const std::size_t index = deviceFor(port, false);
    unsigned char byte = 0;
    if (::ioctl(fds_[index], PPRSTATUS, &byte) != 0) lost(index, errno);
    // Widened from an unsigned byte, so the result is 0 to 255 and never negative.
    return byte;
}

std::string PpdevPorts::describe(std::int16_t base) const
{
    const std::size_t index = reach_.find(portNumber(base));
    if (index != PortReach::none) {
        return "Parallel port " + hexPortName(portNumber(base)) + " (" + reach_.listed()[index].device + ")";
    }
    if (reach_.listed().empty()) return "No parallel port found: the kernel lists none";
    // missing() makes the same lookup that just failed above, so it holds a fault here and can be
    // dereferenced.
    return explain(*reach_.missing(base), {}, false);
}

std::vector<std::int32_t> PpdevPorts::listedBases() const
{
    return reach_.listedBases();
}

std::optional<PortFault> PpdevPorts::missing(std::int16_t base) const
{
    return reach_.missing(base);
}

}  // namespace korvix
