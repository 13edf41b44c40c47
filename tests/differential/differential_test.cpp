// The same timed lines through the panel's, adc-alpaca's, indi_adc's and
// adcctl's own code paths: for every line, the same reading from all, or
// nothing from all, and never a reading that is not the reply on the line.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

#include "differential_lines.hpp"
#include "program_paths.hpp"

namespace {

using adc::LinkFacts;
using adc::LinkKind;
using adc::test::Expect;
using adc::test::Gaps;
using adc::test::LineCase;
using difftest::Bytes;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct Link {
    const char* name;
    LinkFacts facts;
    Gaps gaps;
};

// Pauses inside a burst stay well below each link's quiet (3.1, 7.3, 19.1,
// 50.1 ms) and pauses between bursts well above it and well within the
// 100 ms a tool listens on after a burst that was no reply.
const std::vector<Link> kLinks{
    {"pty", difftest::CtlOverPty::link(), {microseconds{0}, milliseconds(40), milliseconds(1000)}},
    {"uart", {LinkKind::Uart, {}}, {milliseconds(2), milliseconds(40), milliseconds(3000)}},
    {"usb 16 ms",
     {LinkKind::UsbAdapter, milliseconds(16)},
     {milliseconds(12), milliseconds(70), milliseconds(3000)}},
    {"usb 1 ms",
     {LinkKind::UsbAdapter, milliseconds(1)},
     {milliseconds(1), milliseconds(40), milliseconds(3000)}},
    {"network", {LinkKind::Network, {}}, {milliseconds(20), milliseconds(120), milliseconds(3000)}},
};

std::string hex(const Bytes& b) {
    std::string s;
    char two[4];
    for (const std::uint8_t byte : b) {
        std::snprintf(two, sizeof two, "%02X", byte);
        s += two;
    }
    return s;
}

std::string describe(const LineCase& c, const Link& link) {
    std::ostringstream s;
    s << c.name << " on " << link.name << ":";
    for (const auto& a : c.line) {
        s << " @" << a.at.count() << "us " << hex(a.bytes);
    }
    return s.str();
}

std::string said(const std::optional<Bytes>& frame) {
    return frame ? hex(*frame) : std::string("nothing");
}

std::string said(const std::optional<difftest::Shown>& shown) {
    return shown ? shown->temperature + " " + shown->altitude + " " +
                       std::to_string(shown->compensation) + " " + std::to_string(shown->tilt)
                 : std::string("nothing");
}

bool sameStatus(const adc::Status& s, const Bytes& reply) {
    adc::FrameData data{};
    std::copy_n(reply.begin() + 1, data.size(), data.begin());
    const adc::Status r = adc::decodeStatus(data);
    return s.temperatureRaw == r.temperatureRaw && s.altitudeRaw == r.altitudeRaw &&
           s.compensation == r.compensation && s.mode == r.mode && s.tiltByte == r.tiltByte;
}

class Differential : public ::testing::Test {
protected:
    // Every program's verdict on one line, checked against the others and
    // against the line; false (once reported) when they part.
    bool agree(const LineCase& c, const Link& link, const std::optional<Bytes>* ctl = nullptr,
               const std::string& ctlSaid = {}) {
        const auto shown = panel_.run(c.line, link.facts);
        const auto indi = difftest::indiReads(c.line, link.facts);
        const auto alpaca = difftest::alpacaReads(c.line, link.facts);
        bool ok = shown.has_value() == indi.has_value() && alpaca.has_value() == indi.has_value() &&
                  (!alpaca || sameStatus(*alpaca, c.reply)) &&
                  (!shown || difftest::shows(*shown, difftest::shownFor(c.reply))) &&
                  (!indi || *indi == c.reply);
        if (ctl != nullptr) {
            ok = ok && *ctl == indi;
        }
        if (c.expect == Expect::Reply) {
            ok = ok && indi.has_value();
        } else if (c.expect == Expect::Nothing) {
            ok = ok && !indi.has_value();
        }
        if (!ok && ++failures_ <= 20) {
            ADD_FAILURE() << describe(c, link) << "\n  reply " << hex(c.reply) << ", panel "
                          << said(shown) << ", indi_adc " << said(indi) << ", adc-alpaca "
                          << (alpaca ? "a reading" : "nothing")
                          << (ctl != nullptr ? ", adcctl " + said(*ctl) + " (" + ctlSaid + ")"
                                             : std::string());
        }
        return ok;
    }

    difftest::PanelPath panel_;
    int failures_ = 0;
};

TEST_F(Differential, TheTableOfLinesOnEveryLink) {
    for (const Link& link : kLinks) {
        for (const LineCase& c : adc::test::tableCases(link.gaps)) {
            agree(c, link);
        }
        for (const LineCase& c : adc::test::edgeCases(link.facts)) {
            agree(c, link);
        }
    }
}

// Stray bytes and at once a frame, with no gap anywhere: links cut their
// reads at 2048 bytes, and a cut is no quiet line, so no program reads the
// frame at the end, all at once or paced like a 9600-baud line.
std::vector<LineCase> longBursts() {
    // 40.00, 20.00, 200, Mode 0, tilt 10.
    const Bytes frame{0x3A, 0x0F, 0xA0, 0x07, 0xD0, 0x00, 0xC8, 0x00, 0x64, 0x2A};
    std::vector<LineCase> cases;
    for (const std::size_t stray : {2048u, 4096u, 2047u, 2049u, 6144u}) {
        Bytes all(stray, 0x55);
        all.insert(all.end(), frame.begin(), frame.end());
        cases.push_back({std::to_string(stray) + " stray bytes and a frame, at once",
                         {{microseconds{0}, all}},
                         frame,
                         Expect::Nothing});
        adc::test::Timeline paced;
        for (std::size_t i = 0; i < all.size(); ++i) {
            paced.push_back({adc::kCharacterTime * static_cast<long>(i), {all[i]}});
        }
        cases.push_back({std::to_string(stray) + " stray bytes and a frame, at 9600 baud", paced,
                         frame, Expect::Nothing});
    }
    return cases;
}

TEST_F(Differential, AFrameAtTheEndOfALongBurstIsReadByNone) {
    for (const Link& link : kLinks) {
        for (const LineCase& c : longBursts()) {
            agree(c, link);
        }
    }
}

TEST_F(Differential, EveryByteValueInEveryDataPosition) {
    for (const Link& link : kLinks) {
        for (std::size_t position = 0; position < adc::kFrameDataBytes; ++position) {
            for (int value = 0; value < 256; ++value) {
                agree(adc::test::byteAt(position, static_cast<std::uint8_t>(value)), link);
            }
        }
    }
}

TEST_F(Differential, SeededNoiseSplitsAndGaps) {
    constexpr int kPerLink = 3000;
    int lines = 0;
    int read = 0;
    for (const bool anyPause : {false, true}) {
        for (const Link& link : kLinks) {
            std::mt19937 rng(20261216);
            for (int i = 0; i < kPerLink; ++i) {
                LineCase c = adc::test::randomCase(rng, link.gaps, anyPause);
                c.name += " #" + std::to_string(i) + (anyPause ? ", any pause" : "");
                ++lines;
                read += agree(c, link) && difftest::indiReads(c.line, link.facts).has_value();
            }
        }
    }
    // The generator must make both kinds of line, or it tests one answer only.
    EXPECT_GT(read, lines / 10);
    EXPECT_LT(read, lines * 9 / 10);
    std::printf("%d lines, %d read alike by all, %d read by none\n", lines, read, lines - read);
}

// The real adcctl meets the lines of a plain pty, as the writer can keep
// them: every read of a burst at once, bursts 20 to 40 ms apart. A run
// whose pauses the scheduler stretched or shrank across the quiet proves
// nothing and is run again.
TEST_F(Differential, TheRealAdcctlAgreesOnAPseudoTerminal) {
    difftest::CtlOverPty ctl;
    const Link& pty = kLinks.front();
    std::vector<LineCase> cases = adc::test::tableCases(pty.gaps);
    for (int value = 0; value < 256; ++value) {
        // Every value once, each position in turn; ':' and '*' everywhere.
        cases.push_back(adc::test::byteAt(static_cast<std::size_t>(value) % 8,
                                          static_cast<std::uint8_t>(value)));
    }
    for (std::size_t position = 0; position < adc::kFrameDataBytes; ++position) {
        cases.push_back(adc::test::byteAt(position, adc::kStartMark));
        cases.push_back(adc::test::byteAt(position, adc::kEndMark));
    }
    for (const LineCase& c : longBursts()) {
        if (c.line.size() == 1) { // at once: the writer keeps a pty's timing
            cases.push_back(c);
        }
    }
    std::mt19937 rng(20261216);
    for (int i = 0; i < 150; ++i) {
        cases.push_back(adc::test::randomCase(rng, pty.gaps));
        cases.back().name += " #" + std::to_string(i);
    }
    int reruns = 0;
    for (const LineCase& c : cases) {
        difftest::CtlOverPty::Run run = ctl.run(c.line);
        for (int again = 0; !run.timingKept && again < 3; ++again) {
            ++reruns;
            run = ctl.run(c.line);
        }
        ASSERT_TRUE(run.trouble.empty()) << describe(c, pty) << ": " << run.trouble;
        if (!run.timingKept) {
            ADD_FAILURE() << describe(c, pty) << ": the writer never kept the timings";
            continue;
        }
        agree(c, pty, &run.frame, run.said);
    }
    std::printf("adcctl: %zu lines, %d run again for the writer's timing\n", cases.size(), reruns);
}

} // namespace
