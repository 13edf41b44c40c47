// Timed lines after one status query, the same for every program's path: a
// table of the shapes a line takes (a reply alone, split, joined, with stray
// bytes beside it, a frame left open) and a seeded generator of noise, splits
// and gaps. Gaps are chosen per link so that no case sits on the quiet's edge,
// where a jitter of a millisecond could make a pause end a burst or not.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "frame.hpp"
#include "timed_line.hpp"

namespace adc::test {

struct Gaps {
    // Between two reads of one burst: far below the quiet.
    microseconds inside{0};
    // Between two bursts: far above the quiet, and far within the time a tool
    // listens on after a burst that was no reply before it asks again.
    microseconds apart{40000};
    // Long after: the tools have asked again by then.
    microseconds late{1000000};
};

enum class Expect {
    Reply,          // the reply, by every program
    Nothing,        // no program reports any reading
    ReplyOrNothing, // the reply or nothing, the same by every program
};

struct LineCase {
    std::string name;
    Timeline line;
    Bytes reply; // the one reply on the line, ':' to '*'
    Expect expect = Expect::ReplyOrNothing;
};

// 25.00 °C, 45.00°, compensation 128, mode 1, tilt +12.
inline const Bytes kPlainReply{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0x66, 0x2A};
// 23.62 °C, 45.00°, 128, mode 1, tilt +80: data byte 2 is ':'.
inline const Bytes kColonReply{0x3A, 0x09, 0x3A, 0x11, 0x94, 0x00, 0x80, 0x01, 0xAA, 0x2A};
// 25.00 °C, 45.00°, 128, mode 1, tilt -48: the tilt byte is '*'.
inline const Bytes kStarTiltReply{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x80, 0x01, 0x2A, 0x2A};

inline Bytes joined(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

inline Bytes slice(const Bytes& b, std::size_t from, std::size_t to) {
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(from),
                 b.begin() + static_cast<std::ptrdiff_t>(to));
}

inline std::vector<LineCase> tableCases(const Gaps& g) {
    const microseconds t0{1000};
    const Bytes& r = kPlainReply;
    std::vector<LineCase> cases{
        {"a reply alone", {{t0, r}}, r, Expect::Reply},
        {"byte by byte", {}, r, Expect::Reply},
        {"joined with a previous reply", {{t0, joined({kColonReply, r})}}, r, Expect::Nothing},
        {"a previous reply, then this one in another read",
         {{t0, kColonReply}, {t0 + g.inside, r}},
         r,
         Expect::Nothing},
        {"a stray ':' in the same read", {{t0, joined({{0x3A}, r})}}, r, Expect::Nothing},
        {"a stray ':' in a read of its own",
         {{t0, {0x3A}}, {t0 + g.inside, r}},
         r,
         Expect::Nothing},
        {"a stray ':' long before", {{t0, {0x3A}}, {t0 + g.apart, r}}, r, Expect::Reply},
        {"noise after, in the same read", {{t0, joined({r, {0x41, 0x2A}})}}, r, Expect::Nothing},
        {"noise after, in a read of its own",
         {{t0, r}, {t0 + g.inside, {0x00, 0xFF}}},
         r,
         Expect::Nothing},
        {"noise long after", {{t0, r}, {t0 + g.apart, {0x3A, 0x2A}}}, r, Expect::Reply},
        {"noise long before", {{t0, {0x00, 0x2A, 0xFF}}, {t0 + g.apart, r}}, r, Expect::Reply},
        {"a partial frame, then the rest long after",
         {{t0, {0x3A, 0x01, 0x02, 0x03, 0x04, 0x05}}, {t0 + g.late, {0x06, 0x07, 0x08, 0x2A}}},
         joined({{0x3A, 0x01, 0x02, 0x03, 0x04, 0x05}, {0x06, 0x07, 0x08, 0x2A}}),
         Expect::Nothing},
        {"a partial frame, then the rest after a pause",
         {{t0, slice(r, 0, 6)}, {t0 + g.apart, slice(r, 6, 10)}},
         r,
         Expect::Nothing},
        // A reply whose second data byte is ':', split after its first two
        // bytes, with noise right after: its second part is ten bytes from
        // ':' to '*' on its own.
        {"a ':' in the data, split there, noise after",
         {{t0, slice(kColonReply, 0, 2)},
          {t0 + g.apart, joined({slice(kColonReply, 2, 10), {0x41, 0x2A}})}},
         kColonReply,
         Expect::Nothing},
        {"a ':' in the data, split there, noise after within the burst",
         {{t0, slice(kColonReply, 0, 2)},
          {t0 + g.inside, joined({slice(kColonReply, 2, 10), {0x41, 0x2A}})}},
         kColonReply,
         Expect::Nothing},
        {"a stray ':' before a reply whose tilt byte is '*'",
         {{t0, joined({{0x3A}, kStarTiltReply})}},
         kStarTiltReply,
         Expect::Nothing},
        {"a stray ':' long before a reply whose tilt byte is '*'",
         {{t0, {0x3A}}, {t0 + g.apart, kStarTiltReply}},
         kStarTiltReply,
         Expect::Nothing},
        {"a reply whose tilt byte is '*', alone",
         {{t0, kStarTiltReply}},
         kStarTiltReply,
         Expect::Reply},
        {"a ':' in the data, alone", {{t0, kColonReply}}, kColonReply, Expect::Reply},
        {"a lone '*' before", {{t0, {0x2A}}, {t0 + g.inside, r}}, r, Expect::Nothing},
        {"two replies long apart", {{t0, r}, {t0 + g.apart, kColonReply}}, r, Expect::Reply},
    };
    for (std::size_t i = 0; i < r.size(); ++i) {
        cases[1].line.push_back({t0 + g.inside * static_cast<long>(i) / 9, {r[i]}});
    }
    for (std::size_t cut = 1; cut < r.size(); ++cut) {
        cases.push_back({"split after byte " + std::to_string(cut),
                         {{t0, slice(r, 0, cut)}, {t0 + g.inside, slice(r, cut, r.size())}},
                         r,
                         Expect::Reply});
        cases.push_back(
            {"split after byte " + std::to_string(cut) + " of a reply with ':' in it",
             {{t0, slice(kColonReply, 0, cut)}, {t0 + g.inside, slice(kColonReply, cut, r.size())}},
             kColonReply,
             Expect::Reply});
    }
    return cases;
}

// Pauses a little longer than the link's quiet but shorter than its whole
// milliseconds, which is what a program's timers can wait: every program must
// take them alike, here as pauses inside one burst.
inline std::vector<LineCase> edgeCases(const LinkFacts& link) {
    const microseconds quiet = quietAfterReply(link);
    const microseconds edge = quiet + (wholeMilliseconds(quiet) - quiet) / 2;
    const microseconds t0{1000};
    const Bytes& r = kPlainReply;
    return {
        {"split, the pause just past the quiet",
         {{t0, slice(r, 0, 4)}, {t0 + edge, slice(r, 4, 10)}},
         r,
         Expect::Reply},
        {"a stray ':' just past the quiet before",
         {{t0, {0x3A}}, {t0 + edge, r}},
         r,
         Expect::Nothing},
        {"noise just past the quiet after", {{t0, r}, {t0 + edge, {0x41}}}, r, Expect::Nothing},
    };
}

// A reply alone, the given byte at the given data position (0 to 7), every
// other data byte from the plain reply.
inline LineCase byteAt(std::size_t position, std::uint8_t value) {
    Bytes reply = kPlainReply;
    reply[1 + position] = value;
    return {"data byte " + std::to_string(position) + " = " + std::to_string(value),
            {{microseconds{1000}, reply}},
            reply,
            Expect::Reply};
}

// One random line: a reply with data bytes that are often ':' or '*', up to
// three noise bytes right before and after it or a pause away, a noise byte
// inside a split, and up to two splits. With anyPause, a pause is anything
// up to `apart`, the quiet's edge included: for programs on a clock of
// their own, which no jitter can move.
inline LineCase randomCase(std::mt19937& rng, const Gaps& g, bool anyPause = false) {
    const auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    const auto anyByte = [&]() -> std::uint8_t {
        switch (pick(4)) {
        case 0:
            return kStartMark;
        case 1:
            return kEndMark;
        default:
            return static_cast<std::uint8_t>(pick(256));
        }
    };
    Bytes reply{kStartMark};
    for (std::size_t i = 0; i < kFrameDataBytes; ++i) {
        reply.push_back(anyByte());
    }
    reply.push_back(kEndMark);
    // Half the lines without noise on a side, so that many are read.
    const auto noiseLength = [&] {
        return static_cast<std::size_t>(pick(2) == 0 ? 0 : 1 + pick(3));
    };
    Bytes before(noiseLength()), after(noiseLength());
    std::generate(before.begin(), before.end(), anyByte);
    std::generate(after.begin(), after.end(), anyByte);
    std::vector<std::size_t> cuts;
    for (int i = pick(3); i > 0; --i) {
        cuts.push_back(1 + static_cast<std::size_t>(pick(9)));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const bool noiseInside = !cuts.empty() && pick(4) == 0;
    // Touching (0: the same read, 1: another read at once) or a pause away.
    const auto joint = [&] { return pick(3); };
    const auto pause = [&] {
        if (anyPause) {
            return microseconds(static_cast<long>(rng() % static_cast<unsigned>(g.apart.count())));
        }
        return g.inside + (g.apart - g.inside) * (4 + pick(5)) / 8; // 1/2 to all of `apart`
    };

    Timeline line;
    microseconds t{1000};
    const auto put = [&](Bytes bytes, int how) {
        if (how == 0 && !line.empty()) {
            line.back().bytes.insert(line.back().bytes.end(), bytes.begin(), bytes.end());
            return;
        }
        if (!line.empty()) {
            t += how == 1 ? microseconds{0} : pause();
        }
        line.push_back({t, std::move(bytes)});
    };
    if (!before.empty()) {
        put(before, 2);
    }
    const int beforeJoint = joint();
    std::size_t from = 0;
    cuts.push_back(reply.size());
    const auto insideGap = g.inside / static_cast<long>(cuts.size());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        Bytes part = slice(reply, from, cuts[i]);
        if (i == 1 && noiseInside) {
            part.insert(part.begin(), anyByte());
        }
        if (i == 0) {
            put(part, beforeJoint);
        } else {
            t += insideGap;
            line.push_back({t, part});
        }
        from = cuts[i];
    }
    const int afterJoint = joint();
    if (!after.empty()) {
        put(after, afterJoint);
    }
    const bool alone = before.empty() && after.empty() && !noiseInside;
    std::string name = "random: before " + std::to_string(before.size()) + "/" +
                       std::to_string(beforeJoint) + ", cuts " + std::to_string(cuts.size() - 1) +
                       (noiseInside ? " with noise" : "") + ", after " +
                       std::to_string(after.size()) + "/" + std::to_string(afterJoint);
    return {name, line, reply, alone ? Expect::Reply : Expect::ReplyOrNothing};
}

} // namespace adc::test
