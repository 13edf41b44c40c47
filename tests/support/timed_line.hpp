// A line as the reader meets it: bytes with the moment each read delivered
// them, after a query at time zero. Shared by the tests, the fuzzers and the
// benchmarks so that every program's path is fed the same timelines.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <optional>
#include <vector>

#include "reply_reader.hpp"

namespace adc::test {

using Bytes = std::vector<std::uint8_t>;
using std::chrono::microseconds;

struct Arrival {
    microseconds at; // after the query
    Bytes bytes;
    // When the first of them came, for bytes a link gathered before handing
    // them over; at when it is later.
    microseconds from = microseconds::max();
};
using Timeline = std::vector<Arrival>;

inline ReplyReader::Clock::time_point instant(microseconds at) {
    return ReplyReader::Clock::time_point{} + std::chrono::hours(1) + at;
}

// The first verdict one query gets: the reader is begun at time zero, fed
// every read at its moment and asked whenever the line has been quiet long
// enough, as a program's quiet timer would. Waiting when the line never
// gives it a burst to judge.
struct Outcome {
    ReplyReader::Verdict verdict = ReplyReader::Verdict::Waiting;
    std::optional<Reading> reading;
};

inline Outcome firstVerdict(ReplyReader& reader, const Timeline& line) {
    reader.begin();
    for (const Arrival& a : line) {
        if (const auto due = reader.quietAt(); due && *due <= instant(a.at)) {
            if (const auto v = reader.settle(*due); v != ReplyReader::Verdict::Waiting) {
                return {v, reader.reading()};
            }
        }
        reader.feed(a.bytes, instant(std::min(a.from, a.at)), instant(a.at));
    }
    if (const auto due = reader.quietAt()) {
        const auto v = reader.settle(*due);
        return {v, reader.reading()};
    }
    return {};
}

// Everything the reader makes of the line after one query, when nothing asks
// again: a reading if any burst proved one (a later burst may, after a frame
// that was over), else Nothing if a burst was judged. The panel's way.
inline Outcome lineVerdict(ReplyReader& reader, const Timeline& line) {
    reader.begin();
    Outcome out;
    const auto settle = [&](ReplyReader::Clock::time_point at) {
        const auto v = reader.settle(at);
        if (v == ReplyReader::Verdict::Read) {
            out = {v, reader.reading()};
        } else if (v == ReplyReader::Verdict::Nothing && !out.reading) {
            out = {v, std::nullopt};
        }
    };
    for (const Arrival& a : line) {
        if (const auto due = reader.quietAt(); due && *due <= instant(a.at)) {
            settle(*due);
        }
        reader.feed(a.bytes, instant(std::min(a.from, a.at)), instant(a.at));
    }
    if (const auto due = reader.quietAt()) {
        settle(*due);
    }
    return out;
}

// Every read that lands within the link's quiet of the one before is joined
// to it, as a link that hands bytes over only after that quiet does (the
// panel's ReadChunker); each group arrives when its last read did.
inline Timeline chunkedByQuiet(const Timeline& line, microseconds quiet) {
    Timeline chunks;
    for (const Arrival& a : line) {
        if (!chunks.empty() && a.at - chunks.back().at < quiet) {
            chunks.back().bytes.insert(chunks.back().bytes.end(), a.bytes.begin(), a.bytes.end());
            chunks.back().at = a.at;
        } else {
            chunks.push_back(a);
            chunks.back().from = std::min(a.from, a.at);
        }
    }
    return chunks;
}

} // namespace adc::test
