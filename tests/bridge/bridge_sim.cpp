// SPDX-License-Identifier: GPL-3.0-or-later
//
// A sensor board with no board: the firmware as built runs in simavr, the
// simulated chip wired to its D8 (clock) and D9 (data), its UART on a
// pseudo-terminal whose path is printed as the first line on stdout.
//
//   bridge_sim FIRMWARE.hex [--timing] [--boot-ms=MS] [--never-ready]
//
// The board resets each time the terminal is opened, as a board does when
// its port is opened, and the firmware starts MS milliseconds later
// (default 50), after the boot loader's wait. With --never-ready the chip
// has no pixel ready, ever: every pixel costs its whole retry budget. Bytes written to the terminal reach the UART at the
// line's own rate, one every ten bit times of simulated time, and as the
// chip takes them: it holds two received bytes, and a third that arrives
// while both are unread is lost (said on stderr as an overrun).
//
// With --timing, stdout also gets a line for each answer frame the board
// sends: "frame IN OUT US STEP EDGES LOST HOLD", the bytes received since the last
// answer, the bytes of the answer, the simulated microseconds from the first
// byte received going onto the line to the last byte sent leaving it (at ten
// bit times a byte), the
// shortest step of the two wires so far in cycles, the clock's edges
// since the board last reset, the bytes lost to overruns so far, and the
// shortest time in cycles from a read's last address bit clocked in to its
// first bit asked for (its last step and the two hold steps). And "idle CYCLES" each
// time the firmware sleeps after bytes came in: the simulated cycles since
// the last of them arrived.

#include "paced_sensor.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fcntl.h>
#include <memory>
#include <poll.h>
#include <sys/inotify.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

extern "C" {
#include <simavr/avr_ioport.h>
#include <simavr/avr_uart.h>
#include <simavr/sim_avr.h>
#include <simavr/sim_hex.h>
}

namespace {

constexpr std::uint32_t frequency = 16'000'000;
constexpr std::int16_t sensorBase = korvix::sim::SimulatedBus::sensorBase;

// The AVR's time, for the chip's two-wire port.
class CycleClock : public korvix::sim::Clock {
public:
    explicit CycleClock(const avr_t*& avr) : avr_(avr) {}
    [[nodiscard]] std::int64_t nanoseconds() const override
    {
        return static_cast<std::int64_t>(avr_->cycle) * 1'000'000'000 / frequency;
    }

private:
    const avr_t*& avr_;
};

struct Board {
    avr_t* avr = nullptr;
    const avr_t* clockSource = nullptr;
    avr_uart_t* uart = nullptr;
    avr_irq_t* uartIn = nullptr;
    avr_irq_t* dataPin = nullptr;
    int master = -1;
    bool timing = false;

    CycleClock clock{clockSource};
    std::unique_ptr<korvix::bridge::PacedSensor> chip;

    // The wires as the chip sees them.
    bool clockHigh = true;
    bool hostData = true;
    avr_cycle_count_t lastClockEdge = 0;
    avr_cycle_count_t lastDataChange = 0;
    avr_cycle_count_t shortestStep = ~avr_cycle_count_t{0};
    std::uint64_t clockEdges = 0;  // since the last reset
    std::uint64_t overruns = 0;    // bytes lost because two were unread
    int bits = 0;                  // of the transaction under way
    std::uint8_t address = 0;
    avr_cycle_count_t addressEnd = 0;
    avr_cycle_count_t shortestHold = ~avr_cycle_count_t{0};

    // The line towards the board.
    std::deque<std::uint8_t> toBoard;
    bool feeding = false;
    avr_cycle_count_t firstIn = 0;
    avr_cycle_count_t lastIn = 0;
    avr_cycle_count_t firstOut = 0;
    std::size_t bytesIn = 0;
    bool idleReported = true;
    bool slept = false;  // since the terminal was last looked at
    int watch = -1;      // the terminal's opens and closes

    // The line from the board.
    std::vector<std::uint8_t> fromBoard;
    std::size_t frameBytes = 0;
    std::size_t frameLength = 0;
};

Board board;

// The transactions on the wires, as far as the hold needs them: after a
// read's address byte the clock stays high for its last step and the two
// hold steps before the first bit is read.
void followTransaction(bool rising, bool data, avr_cycle_count_t now)
{
    if (now - board.lastClockEdge > 20 * frequency / 1000) board.bits = 0;  // a pause: a fresh start
    if (rising) {
        if (board.bits < 8) board.address = static_cast<std::uint8_t>((board.address << 1) | (data ? 1 : 0));
        ++board.bits;
        if (board.bits == 8) board.addressEnd = now;
        if (board.bits == 16) board.bits = 0;  // a write's value, or a read's data: the transaction ends
    } else if (board.bits == 8 && (board.address & 0x80) == 0) {
        board.shortestHold = std::min(board.shortestHold, now - board.addressEnd);
    }
}

void wiresChanged(avr_irq_t*, std::uint32_t, void*)
{
    avr_t* avr = board.avr;
    const std::uint8_t port = avr->data[0x25];  // PORTB
    const std::uint8_t ddr = avr->data[0x24];   // DDRB
    // A pin that is an input drives nothing: the line stays high.
    const bool clockHigh = (ddr & 0x01) == 0 || (port & 0x01) != 0;
    const bool hostData = (ddr & 0x02) == 0 || (port & 0x02) != 0;
    if (clockHigh != board.clockHigh || hostData != board.hostData) {
        // A step: from one clock edge to the next, and from the data line's
        // last change to the rising edge that clocks it in.
        if (clockHigh != board.clockHigh) {
            followTransaction(clockHigh, hostData, avr->cycle);
            if (board.lastClockEdge != 0) {
                board.shortestStep = std::min(board.shortestStep, avr->cycle - board.lastClockEdge);
            }
            if (clockHigh && board.lastDataChange != 0) {
                board.shortestStep = std::min(board.shortestStep, avr->cycle - board.lastDataChange);
            }
            board.lastClockEdge = avr->cycle;
            ++board.clockEdges;
        }
        if (hostData != board.hostData) board.lastDataChange = avr->cycle;
        board.clockHigh = clockHigh;
        board.hostData = hostData;
        board.chip->port().Out32(sensorBase, static_cast<std::int16_t>((clockHigh ? 0x80 : 0) | (hostData ? 0x08 : 0)));
    }
    // Open drain: what D9 reads is low when either side pulls it low.
    const bool line = (board.chip->port().Inp32(sensorBase + 1) & 0x20) != 0;
    avr_raise_irq(board.dataPin, line ? 1 : 0);
}

// Ten bit times at the rate the firmware set: a byte on an 8N1 line.
avr_cycle_count_t byteCycles()
{
    const avr_t* avr = board.avr;
    const unsigned ubrr = avr->data[0xC4] | ((avr->data[0xC5] & 0x0F) << 8);  // UBRR0
    const bool doubled = (avr->data[0xC0] & 0x02) != 0;                       // U2X0
    return 10 * (doubled ? 8 : 16) * (ubrr + 1);
}

avr_cycle_count_t feedByte(avr_t* avr, avr_cycle_count_t when, void*)
{
    if (board.toBoard.empty()) {
        board.feeding = false;
        return 0;
    }
    const std::uint8_t byte = board.toBoard.front();
    board.toBoard.pop_front();
    const uart_fifo_t& held = board.uart->input;
    const unsigned unread = (held.write + uart_fifo_fifo_size - held.read) & (uart_fifo_fifo_size - 1);
    if (unread >= 2) {
        std::fprintf(stderr, "bridge_sim: receive overrun: byte 0x%02x lost\n", byte);
        ++board.overruns;
    } else {
        avr_raise_irq(board.uartIn, byte);
    }
    if (board.bytesIn++ == 0) board.firstIn = avr->cycle;
    board.lastIn = avr->cycle;
    board.idleReported = false;
    // The line's pace, or the simulated UART's where it is slower: simavr
    // takes a byte in eleven bit times, and a byte fed sooner waits in its
    // buffer where the chip would have lost it.
    return when + std::max(byteCycles(), board.uart->cycles_per_byte);
}

void takeFromTerminal()
{
    std::uint8_t buffer[4096];
    for (;;) {
        const ssize_t got = read(board.master, buffer, sizeof buffer);
        if (got <= 0) break;
        board.toBoard.insert(board.toBoard.end(), buffer, buffer + got);
    }
    if (!board.toBoard.empty() && !board.feeding) {
        board.feeding = true;
        // The first byte arrives once its ten bits have been on the line.
        avr_cycle_timer_register(board.avr, std::max(byteCycles(), board.uart->cycles_per_byte), feedByte, nullptr);
    }
}

void writeAll(const std::uint8_t* bytes, std::size_t size)
{
    while (size > 0) {
        const ssize_t put = write(board.master, bytes, size);
        if (put < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN) {
                pollfd out{board.master, POLLOUT, 0};
                poll(&out, 1, 100);
                continue;
            }
            return;  // nobody reads the terminal: the bytes are lost, as on a line
        }
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
}

void byteSent(avr_irq_t*, std::uint32_t value, void*)
{
    const auto byte = static_cast<std::uint8_t>(value);
    writeAll(&byte, 1);
    if (!board.timing) return;
    // Follow the frames to report each one's time.
    const std::size_t at = board.frameBytes++;
    if (at == 0) board.firstOut = board.avr->cycle;
    if (at == 0 && byte != 0xA5) {
        board.frameBytes = 0;
        return;
    }
    if (at == 3) board.frameLength = static_cast<std::size_t>(board.fromBoard.back()) | (std::size_t{byte} << 8);
    board.fromBoard.push_back(byte);
    if (at >= 3 && board.frameBytes == board.frameLength + 6) {
        // On a line, the request and the answer take ten bit times a byte
        // (simavr's UART counts eleven): the request's bytes end as the last
        // arrives, and the firmware hands the UART each byte of the answer
        // as soon as it can take one.
        const avr_cycle_count_t perByte = byteCycles();
        const avr_cycle_count_t start = board.bytesIn > 0 ? board.lastIn - board.bytesIn * perByte : board.firstOut;
        const avr_cycle_count_t end = board.firstOut + board.frameBytes * perByte;
        std::printf("frame %zu %zu %.1f %llu %llu %llu %llu\n", board.bytesIn, board.frameBytes,
                    static_cast<double>(end - start) * 1e6 / frequency,
                    static_cast<unsigned long long>(board.shortestStep),
                    static_cast<unsigned long long>(board.clockEdges),
                    static_cast<unsigned long long>(board.overruns),
                    static_cast<unsigned long long>(board.shortestHold));
        std::fflush(stdout);
        board.bytesIn = 0;
        board.frameBytes = 0;
        board.fromBoard.clear();
    }
}

// Who has the terminal open, as the kernel tells each open and close of
// it: a board resets each time its port is opened.
int openers = 0;
bool opened = false;

void followOpens(bool wait)
{
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        if (wait) {
            pollfd p{board.watch, POLLIN, 0};
            poll(&p, 1, -1);
        }
        const ssize_t got = read(board.watch, buffer, sizeof buffer);
        if (got <= 0) return;
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            if ((event->mask & IN_OPEN) != 0) {
                ++openers;
                opened = true;
            }
            if ((event->mask & (IN_CLOSE_WRITE | IN_CLOSE_NOWRITE)) != 0 && openers > 0) --openers;
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
        }
        wait = false;
    }
}

// While the firmware sleeps, wait for the terminal instead of spinning: the
// simulated time it sleeps passes, at most as long in real time.
void sleepUntilInput(avr_t* avr, avr_cycle_count_t howLong)
{
    if (board.timing && !board.idleReported && board.toBoard.empty() && !board.feeding) {
        board.idleReported = true;
        std::printf("idle %llu\n", static_cast<unsigned long long>(avr->cycle - board.lastIn));
        std::fflush(stdout);
    }
    board.slept = true;
    if (board.feeding) return;
    const auto ms = static_cast<int>(std::min<avr_cycle_count_t>(howLong * 1000 / frequency, 20));
    pollfd p[2] = {{board.master, POLLIN, 0}, {board.watch, POLLIN, 0}};
    poll(p, 2, ms);
}

bool loadFirmware(const char* path)
{
    ihex_chunk_p chunks = nullptr;
    const int count = read_ihex_chunks(path, &chunks);
    if (count <= 0) return false;
    for (int i = 0; i < count; ++i) {
        if (chunks[i].baseaddr + chunks[i].size > board.avr->flashend + 1) return false;
        std::memcpy(board.avr->flash + chunks[i].baseaddr, chunks[i].data, chunks[i].size);
        board.avr->codeend = std::max<std::uint32_t>(board.avr->codeend, chunks[i].baseaddr + chunks[i].size);
    }
    free_ihex_chunks(chunks);
    return true;
}

int openTerminal()
{
    const int fd = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0 || grantpt(fd) != 0 || unlockpt(fd) != 0) return -1;
    termios raw{};
    tcgetattr(fd, &raw);
    cfmakeraw(&raw);  // no echo: the board's own bytes must not come back to it
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: bridge_sim FIRMWARE.hex [--timing] [--boot-ms=MS] [--never-ready]\n");
        return 2;
    }
    int bootMs = 50;
    bool neverReady = false;
    for (int i = 2; i < argc; ++i) {
        if (std::strcmp(argv[i], "--never-ready") == 0) neverReady = true;
        if (std::strcmp(argv[i], "--timing") == 0) board.timing = true;
        if (std::strncmp(argv[i], "--boot-ms=", 10) == 0) bootMs = std::atoi(argv[i] + 10);
    }

    board.avr = avr_make_mcu_by_name("atmega328p");
    if (board.avr == nullptr || avr_init(board.avr) != 0) {
        std::fprintf(stderr, "bridge_sim: simavr has no atmega328p\n");
        return 1;
    }
    board.clockSource = board.avr;
    board.chip = std::make_unique<korvix::bridge::PacedSensor>(board.clock, neverReady);
    board.avr->frequency = frequency;
    board.avr->log = LOG_ERROR;
    if (!loadFirmware(argv[1])) {
        std::fprintf(stderr, "bridge_sim: cannot load %s\n", argv[1]);
        return 1;
    }
    board.avr->sleep = sleepUntilInput;

    for (avr_io_t* io = board.avr->io_port; io != nullptr; io = io->next) {
        if (std::strcmp(io->kind, "uart") == 0) board.uart = reinterpret_cast<avr_uart_t*>(io);
    }
    // No stdio: every byte the UART sends is the terminal's.
    std::uint32_t flags = 0;
    avr_ioctl(board.avr, AVR_IOCTL_UART_GET_FLAGS('0'), &flags);
    flags &= ~static_cast<std::uint32_t>(AVR_UART_FLAG_STDIO);
    avr_ioctl(board.avr, AVR_IOCTL_UART_SET_FLAGS('0'), &flags);
    board.uartIn = avr_io_getirq(board.avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_INPUT);
    avr_irq_register_notify(avr_io_getirq(board.avr, AVR_IOCTL_UART_GETIRQ('0'), UART_IRQ_OUTPUT), byteSent, nullptr);
    board.dataPin = avr_io_getirq(board.avr, AVR_IOCTL_IOPORT_GETIRQ('B'), 1);
    avr_irq_register_notify(avr_io_getirq(board.avr, AVR_IOCTL_IOPORT_GETIRQ('B'), IOPORT_IRQ_PIN_ALL), wiresChanged,
                            nullptr);

    board.master = openTerminal();
    if (board.master < 0 || board.uart == nullptr) {
        std::fprintf(stderr, "bridge_sim: no pseudo-terminal: %s\n", std::strerror(errno));
        return 1;
    }

    // Watched before it is named, so that no opening is missed.
    board.watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (board.watch < 0 || inotify_add_watch(board.watch, ptsname(board.master), IN_OPEN | IN_CLOSE) < 0) {
        std::fprintf(stderr, "bridge_sim: cannot watch %s: %s\n", ptsname(board.master), std::strerror(errno));
        return 1;
    }
    std::printf("%s\n", ptsname(board.master));
    std::fflush(stdout);
    for (;;) {
        // Nothing runs until the port is opened; each opening resets it.
        while (openers == 0) followOpens(true);
        opened = false;
        // The boot loader's wait after a reset, before the firmware starts:
        // the opener sets up its side of the line meanwhile, as with a board.
        if (bootMs > 0) {
            pollfd p{board.watch, POLLIN, 0};
            poll(&p, 1, bootMs);
            followOpens(false);
            if (opened || openers == 0) continue;
        }
        avr_reset(board.avr);
        board.clockEdges = 0;
        board.toBoard.clear();
        board.feeding = false;
        while (openers > 0 && !opened) {
            followOpens(false);
            board.slept = false;
            for (int i = 0; i < 2000 && !board.slept; ++i) {
                const int state = avr_run(board.avr);
                if (state == cpu_Done || state == cpu_Crashed) {
                    std::fprintf(stderr, "bridge_sim: the firmware stopped\n");
                    return 1;
                }
            }
            takeFromTerminal();
        }
    }
}
