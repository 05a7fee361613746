#include "portio/ppdev_ports.h"

#include "portio/no_port_help.h"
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

constexpr std::int16_t dataRegister = 0;
constexpr std::int16_t statusRegister = 1;

std::string name(const ParportEntry& entry)
{
    return entry.device + " (" + hexPortName(entry.base) + ")";
}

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
        static const bool handlerInstalled = [] {
            struct sigaction wake {};
            wake.sa_handler = wakeOnly;  // no SA_RESTART: the call returns EINTR
            sigemptyset(&wake.sa_mask);
            return sigaction(SIGRTMIN, &wake, nullptr) == 0;
        }();
        if (!handlerInstalled) return;

        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = SIGRTMIN;
        event._sigev_un._tid = gettid();
        armed_ = timer_create(CLOCK_MONOTONIC, &event, &timer_) == 0;
        if (armed_) {
            itimerspec when{};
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

PpdevPorts::PpdevPorts(std::vector<ParportEntry> ports, std::chrono::milliseconds claimTimeout)
    : claimTimeout_(claimTimeout)
{
    for (ParportEntry& entry : ports) ports_.push_back({std::move(entry), -1});
}

PpdevPorts::~PpdevPorts()
{
    for (Port& port : ports_) close(port);
}

void PpdevPorts::close(Port& port)
{
    if (port.fd < 0) return;
    ::ioctl(port.fd, PPRELEASE);
    ::close(port.fd);
    port.fd = -1;
}

PpdevPorts::Port& PpdevPorts::portFor(std::int16_t port, std::int16_t offset, const char* access)
{
    const std::int32_t number = portNumber(port);
    for (Port& p : ports_) {
        if (p.entry.base + offset == number) {
            if (p.fd < 0) open(p);
            return p;
        }
    }
    for (const Port& p : ports_) {
        if (number >= p.entry.base && number <= p.entry.base + 2) {
            throw PortError("Korvix never " + std::string(access) + " " + hexPortName(number) +
                            " on the parallel port at " + hexPortName(p.entry.base) + ".");
        }
    }
    throw PortError(noPortAt(number - offset) + ".");
}

std::string PpdevPorts::noPortAt(std::int32_t base) const
{
    std::vector<ParportEntry> listed;
    for (const Port& p : ports_) listed.push_back(p.entry);
    return korvix::noPortAt(base, listed,
                            "the kernel lists no parallel ports. Load the parport_pc and ppdev modules "
                            "(sudo modprobe parport_pc ppdev), or start Korvix with --sensor=sim");
}

void PpdevPorts::open(Port& port)
{
    const int fd = ::open(port.entry.device.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        const std::string reason = std::strerror(error);
        if (error == EACCES || error == EPERM) {
            throw PortError("Permission denied opening " + name(port.entry) +
                            ". Add yourself to group lp (sudo adduser $USER lp), then log out and in again.");
        }
        if (error == ENOENT || error == ENODEV || error == ENXIO) {
            throw PortError("Cannot open " + name(port.entry) + ": " + reason +
                            ". Load the ppdev module (sudo modprobe ppdev).");
        }
        throw PortError("Cannot open " + name(port.entry) + ": " + reason + ".");
    }
    port.fd = fd;
    claim(port);
}

void PpdevPorts::claim(Port& port)
{
    int result = 0;
    int error = 0;
    {
        CallTimeLimit limit(claimTimeout_);
        result = ::ioctl(port.fd, PPCLAIM);
        error = errno;
    }
    if (result == 0) return;
    ::close(port.fd);
    port.fd = -1;
    if (error == EINTR || error == EBUSY || error == ENXIO) {
        throw PortError("The parallel port " + name(port.entry) +
                        " is held by another program. Close that program (or stop the printer driver: "
                        "sudo rmmod lp), then press Go again.");
    }
    throw PortError("Cannot claim the parallel port " + name(port.entry) + ": " + std::strerror(error) + ".");
}

void PpdevPorts::lost(Port& port, int error)
{
    const std::string what = name(port.entry);
    close(port);
    throw PortError("The parallel port " + what + " stopped answering: " + std::strerror(error) +
                    ". Check that it is still there, then press Go again.");
}

void PpdevPorts::Out32(std::int16_t port, std::int16_t value)
{
    Port& p = portFor(port, dataRegister, "writes");
    auto byte = static_cast<unsigned char>(value & 0xFF);
    if (::ioctl(p.fd, PPWDATA, &byte) != 0) lost(p, errno);
}

std::int16_t PpdevPorts::Inp32(std::int16_t port)
{
    Port& p = portFor(port, statusRegister, "reads");
    unsigned char byte = 0;
    if (::ioctl(p.fd, PPRSTATUS, &byte) != 0) lost(p, errno);
    return byte;
}

std::string PpdevPorts::describe(std::int16_t base) const
{
    const std::int32_t number = portNumber(base);
    for (const Port& p : ports_) {
        if (p.entry.base == number) return "Parallel port " + hexPortName(number) + " (" + p.entry.device + ")";
    }
    if (ports_.empty()) return "No parallel port found: the kernel lists none";
    return noPortAt(number);
}

std::vector<std::int32_t> PpdevPorts::listedBases() const
{
    std::vector<std::int32_t> bases;
    for (const Port& p : ports_) bases.push_back(p.entry.base);
    return bases;
}

}  // namespace korvix
