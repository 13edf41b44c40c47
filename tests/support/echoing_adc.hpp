// An ADC on a pseudo-terminal, played from a thread, that never takes a
// setting but answers each at once with a frame showing it, and every query
// with what it really holds: the case of an answer that is no answer.
#pragma once

#include <atomic>
#include <chrono>
#include <poll.h>
#include <string>
#include <thread>
#include <unistd.h>

#include "device_commands.hpp"
#include "frame.hpp"
#include "held_pty.hpp"

namespace adc::test {

class EchoingAdc {
public:
    EchoingAdc() {
        thread_ = std::thread([this] { run(); });
    }
    ~EchoingAdc() {
        stop_ = true;
        thread_.join();
    }
    const std::string& path() const { return pty_.path(); }

private:
    void answer(const adc::Status& status) {
        const auto frame = adc::encodeStatusFrame(status);
        [[maybe_unused]] const ssize_t n = ::write(pty_.master(), frame.data(), frame.size());
    }
    void run() {
        adc::Status held;
        held.temperatureRaw = 2500;
        held.altitudeRaw = 4500;
        held.compensation = 128;
        held.tiltByte = 90;
        std::string pending;
        while (!stop_) {
            pollfd p{pty_.master(), POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) {
                continue;
            }
            char buf[256];
            const ssize_t n = ::read(pty_.master(), buf, sizeof buf);
            if (n > 0) {
                pending.append(buf, static_cast<std::size_t>(n));
            }
            for (std::size_t at;
                 (at = pending.find(':')) != std::string::npos && pending.size() - at >= 12;) {
                const auto command = adc::parseCommandText(pending.substr(at, 7));
                pending.erase(0, at + 12);
                if (!command || command->kind == adc::DeviceCommand::Kind::GetStatus) {
                    answer(held);
                    continue;
                }
                adc::Status shown = held;
                if (command->kind == adc::DeviceCommand::Kind::Compensation) {
                    shown.compensation = static_cast<std::int16_t>(command->value);
                } else if (command->kind == adc::DeviceCommand::Kind::Tilt) {
                    shown.tiltByte = static_cast<std::uint8_t>(command->value + 90);
                } else {
                    shown.mode = static_cast<std::uint8_t>(command->value);
                }
                answer(shown);
                // A query written right behind the setting reaches a real ADC
                // only after the setting's own time on the wire.
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
    }

    adc::test::HeldPty pty_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

} // namespace adc::test
