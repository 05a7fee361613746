// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensor/bridge_link.h"

#include "model/quoted.h"
#include "portio/port_error.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <stdexcept>

namespace korvix {

namespace {

using Clock = std::chrono::steady_clock;

// Turns a fixed deadline into the timeout for the next read. The cast truncates, so 1.9 ms left
// gives 1 and 0.9 ms gives 0; a deadline already passed gives 0 too, never a negative timeout.
int msLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

std::string text(std::span<const std::uint8_t> bytes)
{
    return {bytes.begin(), bytes.end()};
}

}  // namespace

BridgeLink::BridgeLink(SerialLine& line, std::string flashHint, Timing timing)
    : line_(line), flashHint_(std::move(flashHint)), timing_(timing)
{
}

std::uint8_t BridgeLink::nextSequence()
{
    // 0 is the greeting's at start: a board that started afresh is told apart.
    sequence_ = static_cast<std::uint8_t>(sequence_ == 255 ? 1 : sequence_ + 1);
    return sequence_;
}

// Every path throws, so callers count on it not returning: greet() dereferences its optionals
// right after a failed check, and exchange() ends on a call to it with no return value.
void BridgeLink::fail(PortFault::Kind kind, std::string reason, std::string hint) const
{
    PortFault fault;
    fault.kind = kind;
    fault.device = line_.device();
    fault.reason = std::move(reason);
    fault.hint = std::move(hint);
    throw PortError(std::move(fault));
}

// Takes the first whole frame the device sends as its greeting and checks it before requests are
// made. A device that says nothing by itself within greetingMs is asked once with a hello and gets
// helloMs more.
void BridgeLink::greet()
{
    std::string heard;  // the first bytes the device sent, for the message
    std::array<std::uint8_t, 256> buffer{};
    auto listen = [&](int timeoutMs) -> std::optional<bridge::FrameReader::Frame> {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            const std::size_t n = line_.read(buffer, msLeft(deadline));
            if (n == 0) return std::nullopt;
            for (std::size_t i = 0; i < n; ++i) {
                // Kept over both waits and capped at 64 bytes, so a device that chatters without
                // ever completing a frame can still be quoted in the error.
                if (heard.size() < 64) heard.push_back(static_cast<char>(buffer[i]));
                if (auto frame = reader_.take(buffer[i])) return frame;
            }
        }
    };
    std::optional<bridge::FrameReader::Frame> greeting = listen(timing_.greetingMs);
    if (!greeting) {
        out_.clear();
        const std::uint8_t hello[] = {bridge::opHello};
        bridge::appendFrame(out_, nextSequence(), hello);
        line_.write(out_);
        greeting = listen(timing_.helloMs);
    }
    if (!greeting) {
        fail(PortFault::Kind::NotABoard, heard.empty() ? "nothing" : quoted(heard), flashHint_);
    }
    const auto& payload = greeting->payload;
    // The first payload byte is the status and the rest is the greeting's text; an empty payload
    // has no byte to skip, hence the guard.
    const std::string said = payload.empty() ? std::string() : text(std::span(payload).subspan(1));
    const std::optional<int> version = payload.empty() || payload[0] != bridge::statusDone
                                           ? std::nullopt
                                           : bridge::greetingVersion(said);
    if (!version) fail(PortFault::Kind::NotABoard, quoted(text(payload)), flashHint_);
    if (*version != bridge::protocolVersion) {
        fail(PortFault::Kind::BoardVersion,
             "it greets " + quoted(said) + ", and this Korvix speaks version " +
                 std::to_string(bridge::protocolVersion),
             flashHint_);
    }
}

// Returns the payload of the next frame carrying this sequence number, or nullopt when the answer
// is lost or damaged, which exchange() treats alike. The deadline is set once, so frames for other
// requests don't lengthen the wait.
std::optional<std::vector<std::uint8_t>> BridgeLink::awaitAnswer(std::uint8_t sequence, int timeoutMs)
{
    std::array<std::uint8_t, 4096> buffer{};
    const std::size_t badBefore = reader_.badFrames();
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::size_t n = 0;
        // Bytes left behind the previous frame come before anything new from the line. They came
        // out of a buffer of this same size, so they fit.
        if (!unread_.empty()) {
            n = unread_.size();
            std::copy(unread_.begin(), unread_.end(), buffer.begin());
            unread_.clear();
        } else {
            n = line_.read(buffer, msLeft(deadline));
        }
        if (n == 0) return std::nullopt;
        for (std::size_t i = 0; i < n; ++i) {
            auto frame = reader_.take(buffer[i]);
            if (!frame) continue;
            if (frame->sequence == sequence) {
                // An answer in several frames: the next may have come with it.
                unread_.assign(buffer.begin() + std::ptrdiff_t(i + 1), buffer.begin() + std::ptrdiff_t(n));
                return std::move(frame->payload);
            }
            if (frame->sequence == 0) {
                fail(PortFault::Kind::SerialGone, "it started afresh", "Check its power and USB cable");
            }
            // An answer to a request given up on: let it go.
        }
        // The damaged frame may have been the answer, so give up now rather than sit out the
        // timeout. If the reader is already inside another frame, that one is given the chance to
        // complete.
        if (reader_.badFrames() != badBefore && !reader_.inFrame()) return std::nullopt;
    }
}

// Sends one request and returns its answer without the status byte. Only a lost or damaged answer
// is tried a second time; a refusal or an answer without a status throws at once.
std::vector<std::uint8_t> BridgeLink::exchange(const std::vector<std::uint8_t>& operations)
{
    bool damaged = false;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (attempt > 0) {
            ++resent_;
            line_.discardInput();
            reader_.reset();
            unread_.clear();
        }
        out_.clear();
        // Each attempt has its own number, so a late answer to the first is passed over while the
        // second is awaited.
        const std::uint8_t sequence = nextSequence();
        bridge::appendFrame(out_, sequence, operations);
        const std::size_t badBefore = reader_.badFrames() + reader_.strayBytes();
        line_.write(out_);
        std::optional<std::vector<std::uint8_t>> answer = awaitAnswer(sequence, timing_.answerMs);
        // An answer longer than the board holds comes in several frames:
        // each but the last says more follows.
        while (answer && !answer->empty() && (*answer)[0] == bridge::statusMore) {
            std::optional<std::vector<std::uint8_t>> more = awaitAnswer(sequence, timing_.answerMs);
            // Each part starts with a status byte, so both are left out of the count: parts of 101
            // and 51 bytes hold 150 bytes of data.
            if (!more || more->empty() || answer->size() + more->size() - 2 > bridge::maxAnswer) {
                answer.reset();  // cut short or overlong: as lost, asked for again
                break;
            }
            (*answer)[0] = (*more)[0];
            // The newest part's status has replaced the first one, so the loop goes on until a
            // part no longer says more follows.
            answer->insert(answer->end(), more->begin() + 1, more->end());
        }
        // Remembered over both attempts: it decides whether the final error speaks of damage or of
        // silence.
        damaged = damaged || reader_.badFrames() + reader_.strayBytes() != badBefore;
        if (!answer) continue;
        if (answer->empty()) fail(PortFault::Kind::BoardGarbled, "an answer with no status", {});
        if ((*answer)[0] != bridge::statusDone) {
            fail(PortFault::Kind::BoardGarbled,
                 "it refused a request (status " + std::to_string((*answer)[0]) + ")", flashHint_);
        }
        answer->erase(answer->begin());
        return std::move(*answer);
    }
    if (damaged) fail(PortFault::Kind::BoardGarbled, "its answers came damaged", "Check its USB cable");
    fail(PortFault::Kind::BoardSilent, {}, "Check its USB cable and its power");
}

// Runs a whole frame's register traffic in one exchange; writereg() and readreg() then serve it
// from frame_ without touching the line.
void BridgeLink::beginFrame(const FramePlan& plan)
{
    // Cleared before the exchange, so if that throws, no transactions of an earlier frame are left
    // to be served.
    frame_.clear();
    served_ = 0;
    const std::vector<std::uint8_t> read = exchange(bridge::frameRequest(plan));
    auto transactions = bridge::frameTransactions(plan, read);
    if (!transactions) {
        fail(PortFault::Kind::BoardGarbled,
             "a frame's answer of " + std::to_string(read.size()) + " bytes does not fit its request", {});
    }
    frame_ = std::move(*transactions);
}

// While a frame is being served, the write has already been done by the board and is only checked
// against the plan, so calls must come in the plan's order. Otherwise it goes out as a request of
// its own.
void BridgeLink::writereg(std::int16_t address, std::int16_t value)
{
    // Bit 7 marks a write: register 0x08 goes out as 0x88. readreg() clears the same bit.
    const auto a = static_cast<std::uint8_t>((address | 0x80) & 0xFF);
    const auto v = static_cast<std::uint8_t>(value & 0xFF);
    if (served_ < frame_.size()) {
        const bridge::Transaction& t = frame_[served_++];
        if (!t.write || t.address != a || t.value != v) throw std::logic_error("a frame's write is not its plan's");
        return;
    }
    exchange({bridge::opWrite, a, v});
}

std::int16_t BridgeLink::readreg(std::int16_t address)
{
    const auto a = static_cast<std::uint8_t>(address & 0x7F);
    if (served_ < frame_.size()) {
        const bridge::Transaction& t = frame_[served_++];
        if (t.write || t.address != a) throw std::logic_error("a frame's read is not its plan's");
        return t.value;
    }
    const std::vector<std::uint8_t> read = exchange({bridge::opRead, a});
    if (read.size() != 1) fail(PortFault::Kind::BoardGarbled, "a read answered with " + std::to_string(read.size()) + " bytes", {});
    // Widened from an unsigned byte, so the result is 0 to 255 and never negative.
    return read[0];
}

}  // namespace korvix
