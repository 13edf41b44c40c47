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
    // A read a link cut because it was full: the line did not fall quiet.
    bool cutBySize = false;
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
    reader.begin(instant(microseconds{0}));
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
    reader.begin(instant(microseconds{0}));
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
// panel's ReadChunker); each group arrives when its last read did. A group
// that reaches `most` bytes goes at once, marked cut by size, and when the
// line falls quiet after such a cut with nothing more, an empty read says so.
inline Timeline chunkedByQuiet(const Timeline& line, microseconds quiet, std::size_t most = 2048) {
    Timeline chunks;
    std::optional<Arrival> pending;
    bool owesQuiet = false;
    microseconds lastAt{0};
    const auto fallQuiet = [&] {
        if (pending && (!pending->bytes.empty() || owesQuiet)) {
            chunks.push_back(*pending);
        }
        pending.reset();
        owesQuiet = false;
    };
    for (const Arrival& a : line) {
        if (pending && a.at - lastAt >= quiet) {
            fallQuiet();
        }
        if (!pending) {
            pending = Arrival{a.at, {}, std::min(a.from, a.at)};
        }
        for (const std::uint8_t byte : a.bytes) {
            pending->bytes.push_back(byte);
            pending->at = a.at;
            if (pending->bytes.size() == most) {
                pending->cutBySize = true;
                chunks.push_back(*pending);
                pending = Arrival{a.at, {}, a.at};
                owesQuiet = true;
            }
        }
        lastAt = a.at;
    }
    fallQuiet();
    return chunks;
}

// What a program on the road makes of the line after one query: each read
// as its link hands it over (chunkedByQuiet), judged only once the line fell
// quiet after it; a reading if any burst proved one, else Nothing if a burst
// was judged.
inline Outcome roadVerdict(ReplyReader& reader, const Timeline& chunks) {
    reader.begin(instant(microseconds{0}));
    Outcome out;
    for (const Arrival& a : chunks) {
        const auto v =
            reader.take(a.bytes, instant(std::min(a.from, a.at)), instant(a.at), !a.cutBySize);
        if (v == ReplyReader::Verdict::Read) {
            out = {v, reader.reading()};
        } else if (v == ReplyReader::Verdict::Nothing && !out.reading) {
            out = {v, std::nullopt};
        }
    }
    return out;
}

} // namespace adc::test
