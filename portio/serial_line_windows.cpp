// SPDX-License-Identifier: GPL-3.0-or-later
// Serial devices on Windows: the Win32 serial API, with a time-out on every
// read and write, and the COM ports the registry lists.
#include "portio/serial_line.h"

#include "portio/port_error.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <string>

namespace korvix {

namespace {

// Opens a COM port for synchronous use, carries bytes over it with the driver's own time-outs
// bounding each call, and lists the ports found in the registry. openSerialLine() gives the handle
// to a WindowsSerialLine before configuring it, so a failure in a later step closes it on the way
// out. The time-outs belong to the handle: they are set once at opening, for the first writes, and
// again by each read(), which has its own wait. Failed reads and writes end in gone(), which
// throws SerialGone.
constexpr DWORD writeTimeoutMs = 1000;

std::string systemWords(DWORD error)
{
    char text[256] = {};
    // No arguments are passed for the placeholders a system message may hold, so they must be left
    // as they are.
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                                   sizeof text, nullptr);
    std::string words(text, n);
    // System messages end in a full stop and a line break: "Access is denied.\r\n" becomes "Access
    // is denied", which fits inside a longer sentence.
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' ||
                              words.back() == '.')) {
        words.pop_back();
    }
    // A number the system has no text for still gives a reason, such as "error 1234".
    return words.empty() ? "error " + std::to_string(error) : words;
}

PortFault serialFault(PortFault::Kind kind, const std::string& device, DWORD error)
{
    PortFault fault;
    fault.kind = kind;
    fault.device = device;
    fault.reason = systemWords(error);
    return fault;
}

// "COM3" and "\\.\COM3" alike: COM ports above 9 open only by the long name.
std::string fullName(const std::string& device)
{
    // "COM12" becomes "\\.\COM12"; a name that already has the prefix stays as it is.
    return device.rfind("\\\\.\\", 0) == 0 ? device : "\\\\.\\" + device;
}

class WindowsSerialLine final : public SerialLine {
public:
    WindowsSerialLine(HANDLE handle, std::string device) : handle_(handle), device_(std::move(device)) {}
    ~WindowsSerialLine() override { CloseHandle(handle_); }
    WindowsSerialLine(const WindowsSerialLine&) = delete;
    WindowsSerialLine& operator=(const WindowsSerialLine&) = delete;

    void write(std::span<const std::uint8_t> bytes) override
    {
        while (!bytes.empty()) {
            DWORD written = 0;
            // At most 65,536 bytes go in one call, so 100,000 bytes take a call of 65,536 and one
            // of 34,464 if each is written whole.
            const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1 << 16));
            if (!WriteFile(handle_, bytes.data(), chunk, &written, nullptr)) gone(GetLastError());
            // A write that times out still succeeds, with a short count. Some progress keeps the
            // loop going; none at all in the time allowed counts as a lost device.
            if (written == 0) gone(ERROR_TIMEOUT);
            bytes = bytes.subspan(written);
        }
    }

    std::size_t read(std::span<std::uint8_t> into, int timeoutMs) override
    {
        // Returns at once with what has come; else waits up to the time-out
        // for the first byte.
        COMMTIMEOUTS timeouts{};
        timeouts.ReadIntervalTimeout = MAXDWORD;
        timeouts.ReadTotalTimeoutMultiplier = MAXDWORD;
        // The driver waits for a first byte only if this constant is above zero while the two
        // fields before it are MAXDWORD, so a time-out of 0 or less becomes 1 ms.
        timeouts.ReadTotalTimeoutConstant = static_cast<DWORD>(std::max(timeoutMs, 1));
        // SetCommTimeouts replaces the whole set, so the write limit is given again; left at zero,
        // it would let later writes wait without end.
        timeouts.WriteTotalTimeoutConstant = writeTimeoutMs;
        if (!SetCommTimeouts(handle_, &timeouts)) gone(GetLastError());
        DWORD got = 0;
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(into.size(), 1 << 16));
        if (!ReadFile(handle_, into.data(), want, &got, nullptr)) gone(GetLastError());
        // A time-out is no error to ReadFile: it succeeds with a count of 0, which is passed on.
        return got;
    }

    void discardInput() override { PurgeComm(handle_, PURGE_RXCLEAR | PURGE_RXABORT); }

    [[nodiscard]] const std::string& device() const override { return device_; }

private:
    [[noreturn]] void gone(DWORD error) const
    {
        PortFault fault = serialFault(PortFault::Kind::SerialGone, device_, error);
        fault.hint = "Plug it in again";
        throw PortError(std::move(fault));
    }

    HANDLE handle_;
    std::string device_;
};

}  // namespace

std::unique_ptr<SerialLine> openSerialLine(const std::string& device, std::uint32_t baud)
{
    // The share mode of 0 keeps other programs from opening the port while this handle lives.
    // Without the overlapped flag, reads and writes return only when done or timed out.
    const HANDLE handle = CreateFileA(fullName(device).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, 0, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) {
            throw PortError(serialFault(PortFault::Kind::NoSerialDevice, device, error));
        }
        // Windows refuses a COM port another program holds as "access denied".
        if (error == ERROR_ACCESS_DENIED || error == ERROR_SHARING_VIOLATION) {
            throw PortError(serialFault(PortFault::Kind::SerialBusy, device, error));
        }
        throw PortError(serialFault(PortFault::Kind::OpenFailed, device, error));
    }
    // From here the line owns the handle, and the throws below must not close it themselves. It
    // keeps the short name, so faults show "COM3" as the caller gave it.
    auto line = std::make_unique<WindowsSerialLine>(handle, device);
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // Starts from the driver's present settings, so that fields not set below keep valid values.
    if (!GetCommState(handle, &dcb)) {
        throw PortError(serialFault(PortFault::Kind::OpenFailed, device, GetLastError()));
    }
    // The rate goes to the driver as a plain number; one it cannot do makes SetCommState fail,
    // which is reported as OpenFailed.
    dcb.BaudRate = baud;
    dcb.ByteSize = 8;
    dcb.Parity = NOPARITY;
    dcb.StopBits = ONESTOPBIT;
    dcb.fBinary = TRUE;
    dcb.fParity = FALSE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDsrSensitivity = FALSE;
    // With XON/XOFF on, the bytes 0x11 and 0x13 would be taken as flow control instead of data;
    // fNull would drop zero bytes.
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fNull = FALSE;
    // Otherwise one framing or overrun error would stop all reads and writes until ClearCommError
    // is called.
    dcb.fAbortOnError = FALSE;
    // DTR raised as on opening a port anywhere: a board resets and greets.
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    if (!SetCommState(handle, &dcb)) {
        throw PortError(serialFault(PortFault::Kind::OpenFailed, device, GetLastError()));
    }
    // Writes are bounded from the first one; each read sets its own wait.
    COMMTIMEOUTS timeouts{};
    timeouts.ReadIntervalTimeout = MAXDWORD;
    timeouts.WriteTotalTimeoutConstant = writeTimeoutMs;
    if (!SetCommTimeouts(handle, &timeouts)) {
        throw PortError(serialFault(PortFault::Kind::OpenFailed, device, GetLastError()));
    }
    // Drops whatever was buffered before the settings took effect.
    PurgeComm(handle, PURGE_RXCLEAR | PURGE_TXCLEAR);
    return line;
}

std::vector<SerialDevice> listSerialDevices()
{
    std::vector<SerialDevice> devices;
    HKEY key = nullptr;
    // Without this key there are no ports to list, so the list is empty rather than an error.
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) != ERROR_SUCCESS) {
        return devices;
    }
    for (DWORD index = 0;; ++index) {
        char name[256] = {};
        DWORD nameSize = sizeof name;
        BYTE data[64] = {};
        // One byte less than the zero-filled buffer, so a value stored without its closing zero
        // still ends inside it.
        DWORD dataSize = sizeof data - 1;
        DWORD type = 0;
        const LONG read = RegEnumValueA(key, index, name, &nameSize, nullptr, &type, data, &dataSize);
        if (read == ERROR_NO_MORE_ITEMS) break;
        // A value that cannot be read or is not text is passed over; only the end of the list
        // stops the loop.
        if (read != ERROR_SUCCESS || type != REG_SZ) continue;
        const std::string port(reinterpret_cast<const char*>(data));
        if (port.empty()) continue;
        // The driver's device name says what is behind the port:
        // \Device\USBSER000 (a board's own USB), \Device\VCP0 (FTDI),
        // \Device\Silabser0 (CP210x), \Device\CH341SER0 ...; \Device\Serial0
        // is a mainboard's port.
        std::string driver(name, nameSize);
        std::string upper = driver;
        std::transform(upper.begin(), upper.end(), upper.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        // Compared in upper case, so "\Device\Silabser0" matches SILABSER, while "\Device\Serial0"
        // matches none and is listed as plain "serial".
        const bool usb = upper.find("USB") != std::string::npos || upper.find("VCP") != std::string::npos ||
                         upper.find("SILABSER") != std::string::npos || upper.find("CH34") != std::string::npos ||
                         upper.find("PL2303") != std::string::npos;
        devices.push_back({port, usb ? "USB serial" : "serial", usb});
    }
    RegCloseKey(key);
    // Shorter names go first, since by text alone COM10 would precede COM3. At equal length the
    // text order is also the order of the numbers.
    std::sort(devices.begin(), devices.end(), [](const SerialDevice& a, const SerialDevice& b) {
        // COM3 before COM10.
        if (a.device.size() != b.device.size()) return a.device.size() < b.device.size();
        return a.device < b.device;
    });
    return devices;
}

bool namesSerialDevice(std::string_view text)
{
    std::string_view name = text;
    if (name.rfind("\\\\.\\", 0) == 0) name.remove_prefix(4);
    // "COM" and one to three digits make 4 to 6 characters. The check also has to come before
    // name[0] to name[2] are read.
    if (name.size() < 4 || name.size() > 6) return false;
    const auto upper = [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); };
    if (upper(name[0]) != 'C' || upper(name[1]) != 'O' || upper(name[2]) != 'M') return false;
    // All that follows "COM" must be digits: "com12" passes, "COM1a" does not.
    return name.substr(3).find_first_not_of("0123456789") == std::string_view::npos;
}

}  // namespace korvix
