// SPDX-License-Identifier: GPL-3.0-or-later
// Serial devices on Linux: termios, raw, and poll() for every wait.
#include "portio/serial_line.h"

#include "portio/port_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <map>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace korvix {

namespace {

// Opens a serial device raw and non-blocking, carries bytes over it with poll() doing the waiting,
// and lists candidate devices from names under /dev. openSerialLine() hands the descriptor to a
// PosixSerialLine before setting it up, so a failure in any later step closes it while the
// exception leaves. Once the line is in use, errors met by write() and read() end in gone(), which
// throws SerialGone with the system's words for the error number.
constexpr int writeTimeoutMs = 1000;

std::string systemWords(int error)
{
    return std::strerror(error);
}

PortFault serialFault(PortFault::Kind kind, const std::string& device, int error)
{
    PortFault fault;
    fault.kind = kind;
    fault.device = device;
    fault.reason = systemWords(error);
    return fault;
}

// B0 marks a rate that has no constant here: 115200 gives B115200, 250000 gives B0.
// openSerialLine() must refuse it, because B0 set as an output speed means hang up.
speed_t speedFor(std::uint32_t baud)
{
    switch (baud) {
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    case 500000: return B500000;
    case 1000000: return B1000000;
    case 2000000: return B2000000;
    default: return B0;
    }
}

class PosixSerialLine final : public SerialLine {
public:
    PosixSerialLine(int fd, std::string device) : fd_(fd), device_(std::move(device)) {}
    ~PosixSerialLine() override { ::close(fd_); }
    PosixSerialLine(const PosixSerialLine&) = delete;
    PosixSerialLine& operator=(const PosixSerialLine&) = delete;

    void write(std::span<const std::uint8_t> bytes) override
    {
        // The device may take only part of the bytes: of 100 with 60 taken, the last 40 go round
        // again. An empty span sends nothing.
        while (!bytes.empty()) {
            const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
            if (n > 0) {
                bytes = bytes.subspan(static_cast<std::size_t>(n));
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            // EAGAIN only means that the output buffer is full, so it falls through to the wait
            // for room.
            if (n < 0 && errno != EAGAIN) gone(errno);
            pollfd p{fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, writeTimeoutMs);
            // The second counts from the last progress, not from the start of the whole write.
            if (ready == 0) gone(ETIMEDOUT);
            if (ready < 0 && errno != EINTR) gone(errno);
            if (ready > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) gone(EIO);
        }
    }

    std::size_t read(std::span<std::uint8_t> into, int timeoutMs) override
    {
        for (;;) {
            pollfd p{fd_, POLLIN, 0};
            const int ready = ::poll(&p, 1, timeoutMs);
            if (ready < 0) {
                if (errno == EINTR) continue;
                gone(errno);
            }
            if (ready == 0) return 0;
            // Bytes that came before a hang-up still raise POLLIN, so they are handed over before
            // the loss is reported.
            if ((p.revents & POLLIN) == 0) gone(EIO);  // hung up: unplugged, or the other side closed
            const ssize_t n = ::read(fd_, into.data(), into.size());
            if (n > 0) return static_cast<std::size_t>(n);
            // After POLLIN, zero bytes mean end of file. A zero-length read would look the same,
            // so `into` must not be empty.
            if (n == 0) gone(EIO);
            // The bytes may be gone again between poll() and read(); then it waits anew.
            if (errno == EINTR || errno == EAGAIN) continue;
            gone(errno);
        }
    }

    void discardInput() override { ::tcflush(fd_, TCIFLUSH); }

    [[nodiscard]] const std::string& device() const override { return device_; }

private:
    [[noreturn]] void gone(int error) const
    {
        PortFault fault = serialFault(PortFault::Kind::SerialGone, device_, error);
        fault.hint = "Plug it in again";
        throw PortError(std::move(fault));
    }

    int fd_;
    std::string device_;
};

}  // namespace

std::unique_ptr<SerialLine> openSerialLine(const std::string& device, std::uint32_t baud)
{
    // O_NONBLOCK keeps the open from waiting for a carrier and lets a full buffer show as EAGAIN
    // in write(). O_NOCTTY keeps the device from becoming the program's controlling terminal.
    const int fd = ::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT || error == ENODEV || error == ENXIO) {
            throw PortError(serialFault(PortFault::Kind::NoSerialDevice, device, error));
        }
        if (error == EACCES || error == EPERM) {
            PortFault denied = serialFault(PortFault::Kind::Denied, device, error);
            denied.hint = "Join the dialout group (sudo adduser $USER dialout), then log out and in again";
            throw PortError(std::move(denied));
        }
        if (error == EBUSY) throw PortError(serialFault(PortFault::Kind::SerialBusy, device, error));
        throw PortError(serialFault(PortFault::Kind::OpenFailed, device, error));
    }
    // From here the line owns `fd`; closing it by hand below would close it twice.
    auto line = std::make_unique<PosixSerialLine>(fd, device);
    // No other program may open it while Korvix drives the board.
    if (::ioctl(fd, TIOCEXCL) != 0 && errno == EBUSY) {
        throw PortError(serialFault(PortFault::Kind::SerialBusy, device, errno));
    }
    termios t{};
    if (::tcgetattr(fd, &t) != 0) throw PortError(serialFault(PortFault::Kind::OpenFailed, device, errno));
    ::cfmakeraw(&t);
    // CLOCAL ignores the modem's carrier line, and CREAD turns the receiver on.
    t.c_cflag |= CLOCAL | CREAD;
    // cfmakeraw() does not touch the stop bits or hardware flow control, so whatever the last user
    // of the device left there is cleared here.
    t.c_cflag &= ~static_cast<tcflag_t>(CSTOPB | CRTSCTS | PARENB);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    // With both at zero a read returns at once with what is there, which leaves the waiting to
    // poll().
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    const speed_t speed = speedFor(baud);
    // The B0 test comes first and stops the chain, so no call has set errno in that case and
    // EINVAL is reported instead.
    if (speed == B0 || ::cfsetispeed(&t, speed) != 0 || ::cfsetospeed(&t, speed) != 0 ||
        ::tcsetattr(fd, TCSANOW, &t) != 0) {
        throw PortError(serialFault(PortFault::Kind::OpenFailed, device, speed == B0 ? EINVAL : errno));
    }
    ::tcflush(fd, TCIOFLUSH);
    return line;
}

std::vector<SerialDevice> listSerialDevices()
{
    namespace fs = std::filesystem;
    std::map<std::string, SerialDevice> found;  // by device: a steady order, each once
    // Passing an error code makes a directory that is absent or unreadable count as empty instead
    // of throwing.
    std::error_code error;
    for (const auto& entry : fs::directory_iterator("/dev", error)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("ttyACM", 0) == 0 || name.rfind("ttyUSB", 0) == 0) {
            found[entry.path().string()] = {entry.path().string(), "USB serial", true};
        }
    }
    // The by-id names say what the device is; they stand for one of the above.
    for (const auto& entry : fs::directory_iterator("/dev/serial/by-id", error)) {
        std::error_code e;
        const fs::path target = fs::canonical(entry.path(), e);
        if (e) continue;
        // A link to ../../ttyUSB0 resolves to /dev/ttyUSB0, which the first loop has already
        // found, so nothing is added. Only a target with another kind of name makes a new entry.
        auto [place, added] = found.try_emplace(target.string(), SerialDevice{target.string(), "USB serial", true});
        const std::string id = entry.path().filename().string();
        // `added` guards the entries of the first loop: a link name without the usb- prefix cannot
        // take their USB mark away.
        if (id.rfind("usb-", 0) != 0 && added) place->second.usb = false;
        if (id.rfind("usb-", 0) != 0 && added) place->second.description = "serial";
    }
    std::vector<SerialDevice> devices;
    // The order is that of the text, so /dev/ttyACM10 comes before /dev/ttyACM2.
    for (auto& [device, entry] : found) devices.push_back(std::move(entry));
    return devices;
}

bool namesSerialDevice(std::string_view text)
{
    // Only a full path counts; a bare "ttyUSB0" does not.
    return text.rfind("/dev/", 0) == 0;
}

}  // namespace korvix
