// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "portio/port_fault.h"
#include "portio/serial_line.h"
#include "sensor/bridge_protocol.h"
#include "sensor/register_link.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <optional>
#include <vector>

namespace korvix {

// The register transactions carried out by a sensor board on a serial
// line, which drives the sensor's two wires with the parallel port's own
// waveform. A frame is one request and one answer: beginFrame() sends the
// whole frame and waits for what it read, and the frame's writereg() and
// readreg() calls that follow are served from that answer, in order, so
// whatever reads them sees the very bytes the sensor gave. A call outside
// a frame is a request of its own.
//
// Every wait is bounded. A lost or damaged answer (or a request the board
// could not read) is asked for once more; then the failure is thrown as a
// PortError: SerialGone, BoardSilent or BoardGarbled.
class BridgeLink final : public RegisterLink {
public:
    struct Timing {
        int greetingMs = 3000;  // after opening: the board resets and its boot loader runs first
        int helloMs = 500;      // after asking a board that did not reset
        int answerMs = 1000;    // for a whole answer
    };

    // `flashHint` is what a failed greeting advises: how to put the right
    // firmware on the board.
    BridgeLink(SerialLine& line, std::string flashHint, Timing timing);
    BridgeLink(SerialLine& line, std::string flashHint) : BridgeLink(line, std::move(flashHint), Timing{}) {}

    // Waits for the firmware's greeting, asking for it once if none comes.
    // Throws PortError: NotABoard (with what the device sent), BoardVersion,
    // or SerialGone.
    void greet();

    void writereg(std::int16_t address, std::int16_t value) override;
    std::int16_t readreg(std::int16_t address) override;
    void beginFrame(const FramePlan& plan) override;

    [[nodiscard]] const std::string& device() const { return line_.device(); }
    // Requests sent again after a lost or damaged answer, since opening.
    [[nodiscard]] std::size_t resent() const { return resent_; }

private:
    // Sends `operations` and returns the answer's bytes after its status.
    std::vector<std::uint8_t> exchange(const std::vector<std::uint8_t>& operations);
    // The payload of the answer to `sequence`, or null when none came whole
    // within `timeoutMs` (or a damaged one came: no use waiting on).
    std::optional<std::vector<std::uint8_t>> awaitAnswer(std::uint8_t sequence, int timeoutMs);
    [[noreturn]] void fail(PortFault::Kind kind, std::string reason, std::string hint) const;
    std::uint8_t nextSequence();

    SerialLine& line_;
    std::string flashHint_;
    Timing timing_;
    bridge::FrameReader reader_{bridge::maxAnswerFrame};
    // Bytes read past the end of the last frame taken: the next frame's.
    std::vector<std::uint8_t> unread_;
    std::vector<std::uint8_t> out_;
    std::uint8_t sequence_ = 0;
    std::size_t resent_ = 0;
    // The frame under way: its transactions, and the next one to serve.
    std::vector<bridge::Transaction> frame_;
    std::size_t served_ = 0;
};

}  // namespace korvix
