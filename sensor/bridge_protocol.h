// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "sensor/register_link.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

// The sensor board's serial protocol (docs/bridge-protocol.md): framing,
// its check sum, and the operations a frame's request is made of.
namespace korvix::bridge {

inline constexpr std::uint8_t frameStart = 0xA5;
inline constexpr std::size_t maxRequest = 512;
inline constexpr std::size_t maxAnswer = 4096;       // the whole answer's payload
inline constexpr std::size_t maxAnswerFrame = 1024;  // one frame's: what the board holds
inline constexpr std::string_view firmwareName = "korvix-bridge";
inline constexpr int protocolVersion = 1;

// Operation codes.
inline constexpr std::uint8_t opHello = 'H';
inline constexpr std::uint8_t opWrite = 'W';
inline constexpr std::uint8_t opRead = 'R';
inline constexpr std::uint8_t opPoll = 'P';

// Answer status bytes.
inline constexpr std::uint8_t statusDone = 0;
// More of the answer follows in the next frame, with the same sequence number.
inline constexpr std::uint8_t statusMore = 4;

// CRC-16/CCITT-FALSE: polynomial 0x1021, start 0xFFFF, no reflection.
std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc = 0xFFFF);

// Appends one whole frame carrying `payload` to `out`.
void appendFrame(std::vector<std::uint8_t>& out, std::uint8_t sequence, std::span<const std::uint8_t> payload);

// Takes the bytes of a stream one by one and gives each whole frame whose
// check sum is right. What cannot be a frame (a stray byte where a frame
// must start, a length over `limit`, a wrong check sum) is counted and let
// go, and reading starts again at the next start byte.
class FrameReader {
public:
    explicit FrameReader(std::size_t limit) : limit_(limit) {}

    struct Frame {
        std::uint8_t sequence = 0;
        std::vector<std::uint8_t> payload;
    };

    // A whole frame, once its last byte has come.
    std::optional<Frame> take(std::uint8_t byte);
    // Drops a frame begun but not finished.
    void reset() { state_ = State::Start; }

    [[nodiscard]] bool inFrame() const { return state_ != State::Start; }
    [[nodiscard]] std::size_t strayBytes() const { return stray_; }
    [[nodiscard]] std::size_t badFrames() const { return bad_; }

private:
    enum class State : std::uint8_t { Start, Sequence, LengthLow, LengthHigh, Payload, CrcHigh, CrcLow };

    std::size_t limit_;
    State state_ = State::Start;
    std::uint8_t sequence_ = 0;
    std::size_t length_ = 0;
    std::uint16_t crc_ = 0;
    std::vector<std::uint8_t> payload_;
    std::size_t stray_ = 0;
    std::size_t bad_ = 0;
};

// The request that reads one frame as `plan` says: W (0x08 | 0x80) 0x00,
// then for each column (scan mode) R 0x02, R 0x03, and P 0x08 valid tries side.
std::vector<std::uint8_t> frameRequest(const FramePlan& plan);

// One register read or write a frame's answer stands for, in the frame's order.
struct Transaction {
    bool write = false;
    std::uint8_t address = 0;  // as it goes out on the wire, bit 7 included
    std::uint8_t value = 0;    // written, or read
};

// The transactions of a frame read with frameRequest(plan), from its
// answer's bytes after the status byte: where each pixel's reads end (a
// byte with the valid bit, or the last try). Null when the bytes do not fit
// the request: too few, or some left over.
std::optional<std::vector<Transaction>> frameTransactions(const FramePlan& plan, std::span<const std::uint8_t> read);

// The greeting text's version, if it is the firmware's name, a space and a
// decimal number; null for anything else.
std::optional<int> greetingVersion(std::string_view text);

}  // namespace korvix::bridge
