// What one received frame costs the protocol layer, and what a chunk of line noise costs.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "display.hpp"
#include "frame.hpp"
#include "reply_reader.hpp"

namespace {

// 25.00 C, 45.00 degrees, compensation 128, mode 1, tilt 90.
constexpr std::array<std::uint8_t, adc::kFrameBytes> kFrame{0x3A, 0x09, 0xC4, 0x11, 0x94,
                                                            0x00, 0x80, 0x01, 0xB4, 0x2A};

// The window's whole path for one reply, minus the widgets.
void BM_FrameFeedDecodeTexts(benchmark::State& state) {
    adc::ReplyReader reader;
    const auto t = adc::ReplyReader::Clock::now();
    for (auto _ : state) {
        reader.begin();
        reader.feed(kFrame, t);
        reader.settle(t + reader.quiet());
        auto update = adc::displayFor(reader.reading()->status, true, ".");
        benchmark::DoNotOptimize(update);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameFeedDecodeTexts);

// The same without the texts, to show where the time goes.
void BM_FrameFeedDecode(benchmark::State& state) {
    adc::ReplyReader reader;
    const auto t = adc::ReplyReader::Clock::now();
    for (auto _ : state) {
        reader.begin();
        reader.feed(kFrame, t);
        reader.settle(t + reader.quiet());
        auto status = reader.reading()->status;
        benchmark::DoNotOptimize(status);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FrameFeedDecode);

enum NoiseKind { kNoMarks, kStartMarksOnly, kAllStartMarks };

// 2048 bytes, the most the link hands over at once, never holding an end mark.
std::vector<std::uint8_t> noise(NoiseKind kind) {
    std::minstd_rand rng(2048);
    std::uniform_int_distribution<int> value(0, 255);
    std::vector<std::uint8_t> bytes(2048);
    for (auto& b : bytes) {
        b = kind == kAllStartMarks ? adc::kStartMark : static_cast<std::uint8_t>(value(rng));
        if (b == adc::kEndMark || (kind == kNoMarks && b == adc::kStartMark)) {
            b = 0x00;
        }
    }
    return bytes;
}

// Arg 0: stray bytes. Arg 1: random bytes with start marks. Arg 2: every
// byte a start mark. The reader keeps eleven and counts the rest.
void BM_NoiseChunk2048(benchmark::State& state) {
    const auto chunk = noise(static_cast<NoiseKind>(state.range(0)));
    adc::ReplyReader reader;
    const auto t = adc::ReplyReader::Clock::now();
    for (auto _ : state) {
        reader.begin();
        reader.feed(chunk, t);
        auto verdict = reader.settle(t + reader.quiet());
        benchmark::DoNotOptimize(verdict);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(chunk.size()));
}
BENCHMARK(BM_NoiseChunk2048)->Arg(kNoMarks)->Arg(kStartMarksOnly)->Arg(kAllStartMarks);

} // namespace

BENCHMARK_MAIN();
