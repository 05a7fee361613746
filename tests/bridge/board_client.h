// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace korvix::bridge {

// CRC-16/CCITT-FALSE, as the board's frames carry it.
std::uint16_t frameCrc(const std::vector<std::uint8_t>& bytes);
// A whole frame: start byte, sequence number, length, payload, CRC.
std::vector<std::uint8_t> frame(std::uint8_t sequence, const std::vector<std::uint8_t>& payload);

struct Answer {
    std::uint8_t sequence = 0;
    std::vector<std::uint8_t> payload;  // the status first
};

// The board in the simulator, and its serial port opened, for tests and
// benchmarks that speak the protocol's frames themselves.
class SimulatedBoard {
public:
    // Starts the harness on `firmware` and opens the terminal it names
    // (which resets the board). `extra` is passed on to the harness.
    SimulatedBoard(const std::string& harness, const std::string& firmware, const std::vector<std::string>& extra = {});
    ~SimulatedBoard();
    SimulatedBoard(const SimulatedBoard&) = delete;
    SimulatedBoard& operator=(const SimulatedBoard&) = delete;

    [[nodiscard]] const std::string& terminal() const { return terminal_; }

    void send(const std::vector<std::uint8_t>& bytes);
    // The next frame from the board; nothing when the terminal ends or
    // nothing at all comes for `guardMs` (a test's safety net, not a pace).
    std::optional<Answer> receive(int guardMs = 20000);
    // The next byte, as receive() waits for it.
    std::optional<std::uint8_t> receiveByte(int guardMs = 20000);
    // The next line the harness writes on its stdout after the terminal's
    // path (its --timing reports).
    std::optional<std::string> report(int guardMs = 20000);

    // Opens the terminal once more, closing it first: the board resets.
    void reopen();
    // Ends the harness as a kill would, without a word.
    void kill();

private:
    int harness_ = -1;  // pid
    int reports_ = -1;  // the harness's stdout
    int port_ = -1;
    std::string terminal_;
    std::string pendingReport_;
};

}  // namespace korvix::bridge
