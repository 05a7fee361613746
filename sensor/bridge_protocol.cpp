// SPDX-License-Identifier: GPL-3.0-or-later
#include "sensor/bridge_protocol.h"

#include "sensor/register_map.h"

#include <charconv>

namespace korvix::bridge {

// Builds and takes apart the serial frames exchanged with a sensor board, and turns a frame plan
// into request bytes and the answer's bytes back into register transactions. A frame goes out as
// start byte, sequence, length low byte first, payload, then check sum high byte first, and
// FrameReader steps through the same order one byte at a time. frameRequest() and
// frameTransactions() walk the plan in the same column order, so a change to one needs its match
// in the other.
std::uint16_t crc16(std::span<const std::uint8_t> bytes, std::uint16_t crc)
{
    for (const std::uint8_t b : bytes) {
        // Each byte enters at the top of the register, so passing one call's result as `crc` to
        // the next gives the same sum as one pass over all the bytes.
        crc = static_cast<std::uint16_t>(crc ^ (b << 8));
        for (int i = 0; i < 8; ++i) {
            crc = (crc & 0x8000) != 0 ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021)
                                      : static_cast<std::uint16_t>(crc << 1);
        }
    }
    return crc;
}

void appendFrame(std::vector<std::uint8_t>& out, std::uint8_t sequence, std::span<const std::uint8_t> payload)
{
    const std::size_t from = out.size();
    out.push_back(frameStart);
    out.push_back(sequence);
    out.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>((payload.size() >> 8) & 0xFF));
    out.insert(out.end(), payload.begin(), payload.end());
    // The sum covers sequence, length and payload but not the start byte, hence from + 1; counting
    // from `from` also leaves out whatever `out` held before.
    const std::uint16_t crc = crc16(std::span(out).subspan(from + 1));
    out.push_back(static_cast<std::uint8_t>(crc >> 8));
    out.push_back(static_cast<std::uint8_t>(crc & 0xFF));
}

std::optional<FrameReader::Frame> FrameReader::take(std::uint8_t byte)
{
    switch (state_) {
    case State::Start:
        if (byte == frameStart) {
            state_ = State::Sequence;
        } else {
            ++stray_;
        }
        return std::nullopt;
    case State::Sequence:
        sequence_ = byte;
        crc_ = crc16(std::span(&byte, 1));
        state_ = State::LengthLow;
        return std::nullopt;
    case State::LengthLow:
        length_ = byte;
        crc_ = crc16(std::span(&byte, 1), crc_);
        state_ = State::LengthHigh;
        return std::nullopt;
    case State::LengthHigh:
        length_ |= std::size_t{byte} << 8;
        crc_ = crc16(std::span(&byte, 1), crc_);
        // Tested before any payload is stored, so a damaged length cannot make the reader collect
        // more than limit_ bytes.
        if (length_ > limit_) {
            ++bad_;
            state_ = State::Start;
            return std::nullopt;
        }
        payload_.clear();
        // An empty payload must skip State::Payload, which compares sizes only after adding a byte
        // and so would never match 0.
        state_ = length_ == 0 ? State::CrcHigh : State::Payload;
        return std::nullopt;
    case State::Payload:
        payload_.push_back(byte);
        if (payload_.size() == length_) {
            crc_ = crc16(payload_, crc_);
            state_ = State::CrcHigh;
        }
        return std::nullopt;
    case State::CrcHigh:
        if (byte != (crc_ >> 8)) {
            ++bad_;
            state_ = State::Start;
            return std::nullopt;
        }
        state_ = State::CrcLow;
        return std::nullopt;
    case State::CrcLow:
        state_ = State::Start;
        if (byte != (crc_ & 0xFF)) {
            ++bad_;
            return std::nullopt;
        }
        return Frame{sequence_, payload_};
    }
    return std::nullopt;
}

std::vector<std::uint8_t> frameRequest(const FramePlan& plan)
{
    const auto pixels = static_cast<std::uint8_t>(registers::pixels);
    std::vector<std::uint8_t> request{opWrite, static_cast<std::uint8_t>(pixels | 0x80), 0x00};
    for (int c = 0; c < plan.side; ++c) {
        if (plan.scanning) {
            request.insert(request.end(), {opRead, static_cast<std::uint8_t>(registers::verticalCount), opRead,
                                           static_cast<std::uint8_t>(registers::horizontalCount)});
        }
        // One poll stands for a whole column, however many reads it takes: 18 columns in scan mode
        // make a request of 3 + 18 * (4 + 5) = 165 bytes.
        request.insert(request.end(), {opPoll, pixels, plan.validBit, static_cast<std::uint8_t>(plan.triesPerPixel),
                                       static_cast<std::uint8_t>(plan.side)});
    }
    return request;
}

std::optional<std::vector<Transaction>> frameTransactions(const FramePlan& plan, std::span<const std::uint8_t> read)
{
    const auto pixels = static_cast<std::uint8_t>(registers::pixels);
    std::vector<Transaction> done;
    done.reserve(read.size() + 1);
    done.push_back({true, static_cast<std::uint8_t>(pixels | 0x80), 0x00});
    std::size_t next = 0;
    auto readOne = [&](std::uint8_t address) {
        if (next == read.size()) return false;
        done.push_back({false, address, read[next++]});
        return true;
    };
    for (int c = 0; c < plan.side; ++c) {
        if (plan.scanning && !(readOne(static_cast<std::uint8_t>(registers::verticalCount)) &&
                               readOne(static_cast<std::uint8_t>(registers::horizontalCount)))) {
            return std::nullopt;
        }
        for (int r = 0; r < plan.side; ++r) {
            // With validBit 0x40, the bytes 0x05, 0x47 are two tries at one pixel, the second
            // ending it. Running out of tries is no failure: the next byte then belongs to what
            // follows.
            for (int tries = 0; tries < plan.triesPerPixel; ++tries) {
                if (!readOne(pixels)) return std::nullopt;
                if ((done.back().value & plan.validBit) != 0) break;
            }
        }
    }
    if (next != read.size()) return std::nullopt;
    return done;
}

std::optional<int> greetingVersion(std::string_view text)
{
    if (text.size() < firmwareName.size() + 2 || text.substr(0, firmwareName.size()) != firmwareName ||
        text[firmwareName.size()] != ' ') {
        return std::nullopt;
    }
    const std::string_view digits = text.substr(firmwareName.size() + 1);
    // At most five digits keep the number within 99999, so the conversion below cannot overflow an
    // int.
    if (digits.size() > 5 || digits.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
    int version = 0;
    std::from_chars(digits.data(), digits.data() + digits.size(), version);
    return version;
}

}  // namespace korvix::bridge
