// indi_adc's byte source playing a timed line back on a clock of its own, so
// the driver's reading loop meets exactly the timelines the other programs
// are fed, with no real waiting.
#pragma once

#include <algorithm>
#include <deque>

#include "status_reader.hpp"
#include "timed_line.hpp"

namespace adc::test {

class TimedSource : public indi::ByteSource {
public:
    TimedSource(const Timeline& line, microseconds deadline)
        : line_(line.begin(), line.end()), deadline_(deadline) {}

    indi::Chunk read(std::span<std::uint8_t> buffer) override {
        return next(buffer, deadline_, indi::Chunk::Kind::Timeout);
    }

    indi::Chunk readWithin(std::span<std::uint8_t> buffer, microseconds wait) override {
        if (now_ + wait > deadline_) {
            return read(buffer);
        }
        return next(buffer, now_ + wait, indi::Chunk::Kind::Quiet);
    }

private:
    // Bytes that arrive before `until` are read at their moment; a byte
    // arriving exactly at `until` comes after the wait.
    indi::Chunk next(std::span<std::uint8_t> buffer, microseconds until, indi::Chunk::Kind none) {
        if (line_.empty() || line_.front().at >= until) {
            now_ = std::max(now_, until);
            return {none, 0, {}, instant(now_)};
        }
        Arrival& a = line_.front();
        now_ = std::max(now_, a.at);
        const std::size_t n = std::min(a.bytes.size(), buffer.size());
        std::copy_n(a.bytes.begin(), n, buffer.begin());
        a.bytes.erase(a.bytes.begin(), a.bytes.begin() + static_cast<std::ptrdiff_t>(n));
        if (a.bytes.empty()) {
            line_.pop_front();
        }
        return {indi::Chunk::Kind::Data, n, {}, instant(now_)};
    }

    std::deque<Arrival> line_;
    microseconds deadline_;
    microseconds now_{0};
};

} // namespace adc::test
