// SPDX-License-Identifier: GPL-3.0-or-later
#include "board_client.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace korvix::bridge {

// Plays the host's end of a framed serial link to a board simulated in a child process. The
// constructor starts the harness, takes the first line it prints as the path of a terminal, and
// opens that terminal raw. Frames then go out and answers come back through the terminal, while
// the harness's printed lines arrive separately over a pipe. Sending and receiving share one
// checksum, which covers a frame from its sequence byte to the end of its payload.
std::uint16_t frameCrc(const std::vector<std::uint8_t>& bytes)
{
    std::uint16_t crc = 0xFFFF;
    for (const std::uint8_t byte : bytes) {
        // Each byte enters at the top of the register and is worked off highest bit first; a set
        // bit leaving the top folds in the polynomial, so 0x8000 becomes 0x1021.
        crc = static_cast<std::uint16_t>(crc ^ (byte << 8));
        for (int bit = 0; bit < 8; ++bit) {
            crc = static_cast<std::uint16_t>((crc & 0x8000) != 0 ? (crc << 1) ^ 0x1021 : crc << 1);
        }
    }
    return crc;
}

std::vector<std::uint8_t> frame(std::uint8_t sequence, const std::vector<std::uint8_t>& payload)
{
    std::vector<std::uint8_t> whole;
    // Six bytes surround the payload: start, sequence, two of length and two of checksum. A
    // payload of 3 bytes makes a frame of 9. The length goes low byte first, the checksum high
    // byte first, and a payload over 65535 bytes would not fit the length field.
    whole.reserve(payload.size() + 6);
    whole.push_back(0xA5);
    whole.push_back(sequence);
    whole.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    whole.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    for (const std::uint8_t byte : payload) whole.push_back(byte);
    // The start byte is left out, as receive leaves it out when it checks an answer.
    const std::uint16_t crc = frameCrc(std::vector<std::uint8_t>(whole.begin() + 1, whole.end()));
    whole.push_back(static_cast<std::uint8_t>(crc >> 8));
    whole.push_back(static_cast<std::uint8_t>(crc & 0xFF));
    return whole;
}

namespace {

bool waitFor(int fd, int guardMs)
{
    pollfd p{fd, POLLIN, 0};
    for (;;) {
        const int ready = poll(&p, 1, guardMs);
        // A signal starts the wait again with the full guard time, so the total can exceed
        // guardMs.
        if (ready < 0 && errno == EINTR) continue;
        return ready > 0;
    }
}

int openPort(const std::string& path)
{
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY);
    if (fd < 0) throw std::runtime_error("cannot open " + path + ": " + std::strerror(errno));
    termios raw{};
    tcgetattr(fd, &raw);
    // Without raw mode the terminal could echo, translate or hold back bytes until a newline,
    // which would spoil binary frames.
    cfmakeraw(&raw);
    tcsetattr(fd, TCSANOW, &raw);
    return fd;
}

}  // namespace

SimulatedBoard::SimulatedBoard(const std::string& harness, const std::string& firmware,
                               const std::vector<std::string>& extra)
{
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("no pipe");
    harness_ = fork();
    if (harness_ == 0) {
        // The harness's standard output becomes the pipe, which is where report reads its lines.
        dup2(out[1], 1);
        close(out[0]);
        close(out[1]);
        std::vector<std::string> words{harness, firmware};
        words.insert(words.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // These pointers reach into words, which must stay unchanged until execv.
        for (auto& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // Reached only when execv fails; _exit leaves without running the exit handlers or
        // flushing the buffers copied from the parent.
        _exit(127);
    }
    // While the parent held a write end too, report would not see the end of the pipe when the
    // harness died.
    close(out[1]);
    reports_ = out[0];
    const auto path = report();
    if (!path) throw std::runtime_error("the harness named no terminal");
    terminal_ = *path;
    port_ = openPort(terminal_);
}

SimulatedBoard::~SimulatedBoard()
{
    if (port_ >= 0) close(port_);
    kill();
    if (reports_ >= 0) close(reports_);
}

void SimulatedBoard::kill()
{
    // Makes a second call harmless, so the destructor can follow a test's own kill. It also keeps
    // -1 from ::kill, where it would mean every process that may be signalled.
    if (harness_ > 0) {
        ::kill(harness_, SIGKILL);
        // Collects the dead child, which would otherwise stay behind as a zombie.
        waitpid(harness_, nullptr, 0);
        harness_ = -1;
    }
}

void SimulatedBoard::reopen()
{
    // The harness keeps running; only this end of its terminal is closed and opened again.
    close(port_);
    port_ = openPort(terminal_);
}

void SimulatedBoard::send(const std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t put = write(port_, bytes.data() + at, bytes.size() - at);
        if (put < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("cannot write to the board: ") + std::strerror(errno));
        }
        // write may take only part of the bytes, so the next round goes on from where it stopped.
        at += static_cast<std::size_t>(put);
    }
}

std::optional<std::uint8_t> SimulatedBoard::receiveByte(int guardMs)
{
    if (!waitFor(port_, guardMs)) return std::nullopt;
    std::uint8_t byte = 0;
    if (read(port_, &byte, 1) != 1) return std::nullopt;
    return byte;
}

std::optional<Answer> SimulatedBoard::receive(int guardMs)
{
    // Hunt for the start of a frame, as the host does.
    for (;;) {
        // The guard time applies to each byte, so a slow frame may take far longer than guardMs in
        // all.
        const auto start = receiveByte(guardMs);
        if (!start) return std::nullopt;
        if (*start == 0xA5) break;
    }
    // Gathers the sequence, the length, the payload and, until it is cut off below, the checksum.
    std::vector<std::uint8_t> covered;
    for (int i = 0; i < 3; ++i) {
        const auto byte = receiveByte(guardMs);
        if (!byte) return std::nullopt;
        covered.push_back(*byte);
    }
    // Low byte first: 0x02 then 0x01 is 258. The loop below reads two bytes more, for the
    // checksum.
    const std::size_t length = covered[1] | (std::size_t{covered[2]} << 8);
    for (std::size_t i = 0; i < length + 2; ++i) {
        const auto byte = receiveByte(guardMs);
        if (!byte) return std::nullopt;
        covered.push_back(*byte);
    }
    const std::uint16_t sent = static_cast<std::uint16_t>((covered[covered.size() - 2] << 8) | covered.back());
    covered.resize(covered.size() - 2);
    // A bad checksum looks like a timeout to the caller. The frame's bytes are used up, so the
    // next call hunts on after them.
    if (frameCrc(covered) != sent) return std::nullopt;
    return Answer{covered[0], std::vector<std::uint8_t>(covered.begin() + 3, covered.end())};
}

std::optional<std::string> SimulatedBoard::report(int guardMs)
{
    for (;;) {
        const auto end = pendingReport_.find('\n');
        if (end != std::string::npos) {
            std::string line = pendingReport_.substr(0, end);
            // One read can bring several lines or part of one; what follows the newline waits here
            // for the next call.
            pendingReport_.erase(0, end + 1);
            return line;
        }
        if (!waitFor(reports_, guardMs)) return std::nullopt;
        char buffer[512];
        const ssize_t got = read(reports_, buffer, sizeof buffer);
        // Zero means the pipe's writers are gone. An unfinished line stays pending and is not
        // returned.
        if (got <= 0) return std::nullopt;
        pendingReport_.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace korvix::bridge
