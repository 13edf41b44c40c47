// The oracle: for any reply (any eight data bytes), a few bytes of noise
// before and after it at any distance, noise inside a split, and any split
// and gaps a link of its kind can make, every program's reader gives that
// reply's values or nothing, and a reply alone on the line is always read.
// So does a long burst of any length up to several times the 2048 bytes at
// which links cut their reads, touching the reply or not, paced at the line's
// rate or all at once. The readers: adcctl's (every read as it comes), the
// panel's (its link's chunks), the road's (the same chunks, each judged only
// once the line fell quiet after it, as serial/'s road does) and indi_adc's
// reading loop over a byte source on a virtual clock; each begun when the
// query was written, and held to the line's rate on a paced link.
//
// Input: flags, the link's hold-back, the eight data bytes, three cut points
// and three gap bytes, the noise lengths and their gaps, then the noise;
// with flag 0x40, a long burst's length (two bytes), its seed and its gap.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "reply_reader.hpp"
#include "status_reader.hpp"
#include "timed_line.hpp"
#include "timed_source.hpp"

namespace {

using adc::test::Arrival;
using adc::test::Bytes;
using adc::test::Timeline;
using std::chrono::microseconds;

void check(bool ok) {
    if (!ok) {
        std::abort();
    }
}

constexpr std::size_t kHeader = 1 + 1 + 8 + 3 + 3 + 4;

struct Input {
    std::span<const std::uint8_t> data;
    std::size_t at = 0;
    std::uint8_t next() { return at < data.size() ? data[at++] : 0; }
};

bool sameFrame(const adc::Reading& r, const Bytes& reply) {
    return std::equal(r.frame.begin(), r.frame.end(), reply.begin(), reply.end());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < kHeader) {
        return 0;
    }
    Input in{{data, size}};
    const std::uint8_t flags = in.next();
    const std::uint8_t hold = in.next();
    adc::LinkFacts link;
    switch (flags & 3) {
    case 0:
        link = {adc::LinkKind::PseudoTerminal, microseconds((hold % 4) * 10000)};
        break;
    case 1:
        link = {adc::LinkKind::Uart, microseconds{0}, (flags & 0x80) != 0};
        break;
    case 2:
        link = {adc::LinkKind::UsbAdapter, microseconds((1 + hold) * 1000), (flags & 0x80) != 0};
        break;
    default:
        link = {adc::LinkKind::Network, microseconds{0}};
        break;
    }
    const microseconds quiet = adc::quietAfterReply(link);

    Bytes reply{adc::kStartMark};
    for (int i = 0; i < 8; ++i) {
        reply.push_back(in.next());
    }
    reply.push_back(adc::kEndMark);

    // Up to three cuts; the gaps inside the reply together stay within the
    // quiet, as one reply's parts do on a link of this kind.
    const int wantedCuts = (flags >> 2) & 3;
    std::vector<std::size_t> cuts;
    std::array<std::uint8_t, 3> cutBytes{in.next(), in.next(), in.next()};
    std::array<std::uint8_t, 3> gapBytes{in.next(), in.next(), in.next()};
    for (int i = 0; i < wantedCuts; ++i) {
        cuts.push_back(1 + cutBytes[static_cast<std::size_t>(i)] % (reply.size() - 1));
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.erase(std::unique(cuts.begin(), cuts.end()), cuts.end());
    const std::size_t beforeLength = in.next() % 5;
    const std::size_t afterLength = in.next() % 5;
    const std::uint8_t gapBefore = in.next();
    const std::uint8_t gapAfter = in.next();
    const bool noiseInside = (flags & 0x10) != 0 && !cuts.empty();
    Bytes before, after, inside;
    for (std::size_t i = 0; i < beforeLength; ++i) {
        before.push_back(in.next());
    }
    for (std::size_t i = 0; i < afterLength; ++i) {
        after.push_back(in.next());
    }
    if (noiseInside) {
        inside.push_back(in.next());
    }

    // A long burst: any length up to four cuts and more, its bytes from a
    // seed (every value, marks among them), paced or all in one read.
    const bool longBurst = (flags & 0x40) != 0;
    Bytes burst;
    std::uint8_t burstGap = 0;
    bool burstPaced = false;
    std::size_t readSize = 1;
    if (longBurst) {
        // Any length, or (high bit) one at the edge of a cut: a multiple of
        // 2048, one byte less or one more.
        const std::size_t hi = in.next();
        const std::size_t lo = in.next();
        // Never a reply's ten bytes alone: a burst of that shape would be
        // one, as much as the reply is.
        const std::size_t length = (hi & 0x80) != 0 ? 2048 * (1 + (hi & 3)) - 1 + lo % 3
                                                    : ((hi << 8 | lo) % (4 * 2048 + 64)) + 11;
        std::uint32_t seed = in.next();
        burstGap = in.next();
        burstPaced = (burstGap & 1) != 0;
        // Reads closer together than the quiet: a line that keeps sending.
        const auto perQuiet = static_cast<std::size_t>(quiet / adc::kCharacterTime);
        readSize = 1 + (burstGap >> 3) % (perQuiet > 1 ? perQuiet - 1 : 1);
        const bool plain = (seed & 0x80) != 0; // one value throughout, as 0x55
        for (std::size_t i = 0; i < length; ++i) {
            seed = seed * 1103515245u + 12345u;
            burst.push_back(plain ? std::uint8_t{0x55} : static_cast<std::uint8_t>(seed >> 16));
        }
    }

    // Gaps from none (touching) to twice the quiet, either side.
    const auto outerGap = [&](std::uint8_t g) { return microseconds(quiet.count() * g / 128); };
    Timeline line;
    // No answer can come sooner than the line allows after the query.
    microseconds t = adc::earliestAnswer(link) + microseconds{1000};
    if (longBurst) {
        if (burstPaced) {
            // At the line's rate, in reads of a few bytes, as a driver or an
            // adapter hands them over.
            for (std::size_t i = 0; i < burst.size(); i += readSize) {
                const std::size_t n = std::min(readSize, burst.size() - i);
                line.push_back({t, Bytes(burst.begin() + static_cast<std::ptrdiff_t>(i),
                                         burst.begin() + static_cast<std::ptrdiff_t>(i + n))});
                t += adc::kCharacterTime * static_cast<long>(n);
            }
        } else {
            line.push_back({t, burst});
        }
        // Touching the reply when the gap's low bits say so.
        t += (burstGap & 6) == 0 ? microseconds{0} : outerGap(burstGap);
    }
    if (!before.empty()) {
        // Noise before, in one read or byte by byte when flag 0x20 says so.
        if ((flags & 0x20) != 0) {
            for (const std::uint8_t b : before) {
                line.push_back({t, {b}});
                t += microseconds(500);
            }
        } else {
            line.push_back({t, before});
        }
        t += outerGap(gapBefore);
    }
    std::size_t from = 0;
    cuts.push_back(reply.size());
    const long innerRoom = (quiet.count() - 1) / static_cast<long>(cuts.size());
    for (std::size_t i = 0; i < cuts.size(); ++i) {
        Bytes part(reply.begin() + static_cast<std::ptrdiff_t>(from),
                   reply.begin() + static_cast<std::ptrdiff_t>(cuts[i]));
        if (i > 0 && noiseInside && i == 1) {
            part.insert(part.begin(), inside.begin(), inside.end());
        }
        line.push_back({t, part});
        if (i + 1 < cuts.size()) {
            t += microseconds(innerRoom * gapBytes[i % 3] / 255);
        }
        from = cuts[i];
    }
    if (!after.empty()) {
        t += outerGap(gapAfter);
        line.push_back({t, after});
    }
    const bool alone = before.empty() && after.empty() && !noiseInside && !longBurst;

    // adcctl: every read as it comes, listening on after a burst that was no
    // reply; its first verdict, and all it makes of the line.
    adc::ReplyReader tool(link);
    const auto first = adc::test::firstVerdict(tool, line);
    if (first.reading) {
        check(sameFrame(*first.reading, reply));
    }
    check(!alone || first.verdict == adc::ReplyReader::Verdict::Read);
    const auto heard = adc::test::lineVerdict(tool, line);
    if (heard.reading) {
        check(sameFrame(*heard.reading, reply));
    }

    // The panel: its link's chunks, cut on whole milliseconds of quiet.
    adc::ReplyReader panel(link);
    const auto chunks = adc::test::chunkedByQuiet(
        line, std::chrono::ceil<std::chrono::milliseconds>(panel.quiet()));
    const auto shown = adc::test::lineVerdict(panel, chunks);
    if (shown.reading) {
        check(sameFrame(*shown.reading, reply));
    }
    check(!alone || shown.verdict == adc::ReplyReader::Verdict::Read);
    check(panel.rxLen() < adc::ReplyReader::kBufferSize);

    // The road: the same chunks, cut at 2048 bytes as links cut them.
    adc::ReplyReader road(link);
    const auto taken = adc::test::roadVerdict(road, chunks);
    if (taken.reading) {
        check(sameFrame(*taken.reading, reply));
    }
    check(!alone || taken.verdict == adc::ReplyReader::Verdict::Read);

    // indi_adc: its reading loop, with a deadline well after the line.
    adc::test::TimedSource source(line, t + microseconds(500000));
    adc::ReplyReader driver(link);
    driver.begin(adc::test::instant(microseconds{0}));
    const auto reading = adc::indi::readStatus(source, driver);
    if (reading.status) {
        check(sameFrame(*driver.reading(), reply));
    }
    check(!alone || reading.status.has_value());
    return 0;
}
