// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// The sensor board's side of a pseudo-terminal, played in a thread: it reads
// requests as the firmware does and carries them out with the parallel
// port's waveform on a simulated sensor of its own, so what it answers is
// what that sensor gives when read directly through a port.

#include "sensor/bridge_protocol.h"
#include "sensor/port_selection.h"
#include "sensor/sensor_link.h"
#include "simsensor/simulated_sensor.h"

#include <condition_variable>
#include <stdexcept>
#include <utility>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

namespace korvix::testing {

class FakeBoard {
public:
    // What the next frame's answer suffers on its way to the PC.
    enum class Damage { None, Crc, LostByte, ExtraByte };

    struct Script {
        std::string greeting = "korvix-bridge 1";
        bool greetWhenOpened = true;  // as a board that resets when its port is opened
        bool echo = false;           // a device that sends back what it gets
        Damage damage = Damage::None;
        int hangUpAtFrame = -1;      // closes its side when this frame (0 first) is asked for
        int silentFromFrame = -1;    // answers no frame from this one on
        // The most payload one answer frame carries, as the firmware's: a
        // longer answer comes in several, each but the last "more follows".
        std::size_t answerFrame = bridge::maxAnswerFrame;
    };

    FakeBoard() : FakeBoard(Script{}) {}
    explicit FakeBoard(Script script) : script_(std::move(script))
    {
        master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (master_ < 0 || ::grantpt(master_) != 0 || ::unlockpt(master_) != 0) throw std::runtime_error("no pty");
        device_ = ::ptsname(master_);
        // The PC's side raw from the start, so nothing the board sends first is echoed or held.
        slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY);
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
        // Packet mode tells the board's side when the PC's side flushes
        // both ways, as it does once it has opened the port: the board's
        // reset.
        int on = 1;
        ::ioctl(master_, TIOCPKT, &on);
        if (::pipe(stop_) != 0) throw std::runtime_error("no pipe");
        thread_ = std::thread([this] { run(); });
    }

    ~FakeBoard()
    {
        const char byte = 0;
        (void)!::write(stop_[1], &byte, 1);
        thread_.join();
        if (master_ >= 0) ::close(master_);
        ::close(slave_);
        ::close(stop_[0]);
        ::close(stop_[1]);
    }
    FakeBoard(const FakeBoard&) = delete;
    FakeBoard& operator=(const FakeBoard&) = delete;

    [[nodiscard]] const std::string& device() const { return device_; }

    // The payloads of the requests read whole, in order.
    [[nodiscard]] std::vector<std::vector<std::uint8_t>> requests()
    {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Waits until `count` requests have been read whole.
    void waitForRequests(std::size_t count)
    {
        std::unique_lock lock(mutex_);
        changed_.wait(lock, [&] { return requests_.size() >= count; });
    }

private:
    void send(const std::vector<std::uint8_t>& bytes)
    {
        std::size_t done = 0;
        while (master_ >= 0 && done < bytes.size()) {
            const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }

    void sendGreeting(std::uint8_t sequence)
    {
        std::vector<std::uint8_t> payload{bridge::statusDone};
        payload.insert(payload.end(), script_.greeting.begin(), script_.greeting.end());
        std::vector<std::uint8_t> frame;
        bridge::appendFrame(frame, sequence, payload);
        send(frame);
    }

    void run()
    {
        std::vector<std::uint8_t> buffer(4096);
        for (;;) {
            pollfd fds[2] = {{stop_[0], POLLIN, 0}, {master_, POLLIN, 0}};
            if (::poll(fds, master_ >= 0 ? 2 : 1, -1) < 0) continue;
            if ((fds[0].revents & POLLIN) != 0) return;
            if (master_ < 0 || (fds[1].revents & POLLIN) == 0) continue;
            const ssize_t n = ::read(master_, buffer.data(), buffer.size());
            if (n <= 0) continue;
            if (buffer[0] != TIOCPKT_DATA) {
                const int flushed = TIOCPKT_FLUSHREAD | TIOCPKT_FLUSHWRITE;
                if ((buffer[0] & flushed) == flushed && script_.greetWhenOpened && !script_.echo) sendGreeting(0);
                continue;
            }
            if (script_.echo) {
                send({buffer.begin() + 1, buffer.begin() + n});
                continue;
            }
            for (ssize_t i = 1; i < n; ++i) {
                if (auto frame = reader_.take(buffer[std::size_t(i)])) carryOut(*frame);
            }
        }
    }

    void carryOut(const bridge::FrameReader::Frame& request)
    {
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request.payload);
        }
        changed_.notify_all();
        const auto& ops = request.payload;
        const bool frame = ops.size() >= 2 && ops[0] == bridge::opWrite && ops[1] == 0x88;
        if (frame) {
            const int index = frames_++;
            if (index == script_.hangUpAtFrame) {
                ::close(master_);
                master_ = -1;
                return;
            }
            if (script_.silentFromFrame >= 0 && index >= script_.silentFromFrame) return;
            clock_.advance(50'000'000);  // the PC's frames come 50 ms apart
        }
        std::vector<std::uint8_t> answer{bridge::statusDone};
        for (std::size_t i = 0; i < ops.size();) {
            switch (ops[i]) {
            case bridge::opHello:
                sendGreeting(request.sequence);
                return;
            case bridge::opWrite:
                link_.writereg(ops[i + 1], ops[i + 2]);
                i += 3;
                break;
            case bridge::opRead:
                answer.push_back(static_cast<std::uint8_t>(link_.readreg(ops[i + 1])));
                i += 2;
                break;
            case bridge::opPoll:
                for (int n = 0; n < ops[i + 4]; ++n) {
                    for (int t = 0; t < ops[i + 3]; ++t) {
                        const auto b = static_cast<std::uint8_t>(link_.readreg(ops[i + 1]));
                        answer.push_back(b);
                        if ((b & ops[i + 2]) != 0) break;
                    }
                }
                i += 5;
                break;
            default:
                answer = {1};
                i = ops.size();
                break;
            }
        }
        std::vector<std::uint8_t> bytes;
        std::size_t at = 1;  // the bytes read start after the status
        while (answer.size() - at + 1 > script_.answerFrame) {
            std::vector<std::uint8_t> part{bridge::statusMore};
            part.insert(part.end(), answer.begin() + std::ptrdiff_t(at),
                        answer.begin() + std::ptrdiff_t(at + script_.answerFrame - 1));
            bridge::appendFrame(bytes, request.sequence, part);
            at += script_.answerFrame - 1;
        }
        std::vector<std::uint8_t> last{answer[0]};
        last.insert(last.end(), answer.begin() + std::ptrdiff_t(at), answer.end());
        bridge::appendFrame(bytes, request.sequence, last);
        if (frame) damage(bytes);
        send(bytes);
    }

    void damage(std::vector<std::uint8_t>& bytes)
    {
        switch (std::exchange(script_.damage, Damage::None)) {
        case Damage::None: break;
        case Damage::Crc: bytes[bytes.size() / 2] ^= 0x01; break;
        case Damage::LostByte: bytes.erase(bytes.begin() + std::ptrdiff_t(bytes.size() / 2)); break;
        case Damage::ExtraByte: bytes.insert(bytes.begin() + std::ptrdiff_t(bytes.size() / 2), 0x5A); break;
        }
    }

    Script script_;
    int master_ = -1;
    int slave_ = -1;
    int stop_[2] = {-1, -1};
    std::string device_;
    sim::ManualClock clock_;
    sim::SimulatedSensor sensor_{clock_};
    PortSelection selection_{"&h378"};
    SensorLink link_{sensor_.port(), selection_};
    bridge::FrameReader reader_{bridge::maxRequest};
    int frames_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::vector<std::uint8_t>> requests_;
    std::thread thread_;
};

}  // namespace korvix::testing
