/*
 * Runs the reply queue on made-up time: the tests pass the clock value into the calls themselves,
 * so nothing sleeps. A reply goes in through add, which may refuse it, and comes out through
 * sendDue, which hands the due bytes to a callback. One test floods the queue, the other stops
 * halfway through a split reply.
 */
#include <gtest/gtest.h>

#include "reply_queue.hpp"

namespace {

using adc::sim::ReplyQueue;
using std::chrono::milliseconds;
using Bytes = std::vector<std::uint8_t>;

const Bytes kFrame{0x3A, 0x09, 0xC4, 0x11, 0x94, 0x00, 0x00, 0x00, 0x5A, 0x2A};

// What a flood of queries leaves waiting, and what goes out, for replies sent
// whole and in two parts.
TEST(ReplyQueue, AFloodNeverQueuesMoreThanItsBoundAndWhatIsSentIsWhole) {
    for (const milliseconds split : {milliseconds(0), milliseconds(50)}) {
        SCOPED_TRACE(split.count());
        // A fixed seed draws the same numbers on each run, so a failure can be repeated.
        std::minstd_rand rng(7);
        ReplyQueue queue;
        const auto start = ReplyQueue::Clock::now();
        Bytes sent;
        const auto send = [&](std::span<const std::uint8_t> bytes) {
            sent.insert(sent.end(), bytes.begin(), bytes.end());
        };
        int accepted = 0;
        // Time is i / 10 milliseconds, so ten adds share each instant and the last falls at 9999
        // ms.
        for (int i = 0; i < 100000; ++i) {
            // Queries a millisecond apart against replies that take 50 ms.
            const auto now = start + milliseconds(i / 10);
            accepted += queue.add(kFrame, now, split, rng) ? 1 : 0;
            ASSERT_LE(queue.replies(), ReplyQueue::kMaxReplies);
            queue.sendDue(now, send);
        }
        // An hour on, whatever still waited is due, so the bytes sent must come to ten for each
        // accepted reply.
        queue.sendDue(start + std::chrono::hours(1), send);
        EXPECT_TRUE(queue.empty());
        EXPECT_EQ(queue.replies(), 0u);
        ASSERT_EQ(sent.size(), static_cast<std::size_t>(accepted) * kFrame.size());
        for (std::size_t at = 0; at < sent.size(); at += kFrame.size()) {
            ASSERT_EQ(Bytes(sent.begin() + static_cast<std::ptrdiff_t>(at),
                            sent.begin() + static_cast<std::ptrdiff_t>(at + kFrame.size())),
                      kFrame);
        }
        if (split.count() == 0) {
            EXPECT_EQ(accepted, 100000) << "a reply sent at once never waits";
        } else {
            EXPECT_LT(accepted, 100000);
        }
    }
}

TEST(ReplyQueue, TheSecondPartWaitsItsGapAndAClearDropsEverything) {
    std::minstd_rand rng(1);
    ReplyQueue queue;
    const auto t0 = ReplyQueue::Clock::now();
    ASSERT_TRUE(queue.add(kFrame, t0, milliseconds(50), rng));
    std::size_t sent = 0;
    queue.sendDue(t0, [&](std::span<const std::uint8_t> b) { sent += b.size(); });
    EXPECT_GT(sent, 0u);
    EXPECT_LT(sent, kFrame.size());
    EXPECT_EQ(queue.nextDue(), t0 + milliseconds(50));
    // The second part is still waiting here, so this clear interrupts a reply already begun.
    queue.clear();
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.nextDue().has_value());
    EXPECT_TRUE(queue.add(kFrame, t0, milliseconds(50), rng));
}

} // namespace
