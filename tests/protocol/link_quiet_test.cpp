/*
 * Pins down how long a line must be silent before a reply counts as finished, for each kind of
 * link, and how long a reply may take to arrive. Both are built from a character time of 1042
 * microseconds.
 */
#include "link_quiet.hpp"

#include <gtest/gtest.h>

namespace {

using adc::LinkFacts;
using adc::LinkKind;
using std::chrono::microseconds;

TEST(LinkQuiet, FollowsWhatTheLinkHoldsBack) {
    const struct {
        const char* name;
        LinkFacts link;
        // Three characters make 3126. A UART adds four more, 4168, to reach 7294; an adapter adds
        // its own latency, and a network link adds 50000.
        long quietUs;
    } rows[] = {
        // Three character times at 9600 baud on top of what the link holds back.
        {"a pty passes bytes on at once", {LinkKind::PseudoTerminal, microseconds{0}}, 3126},
        {"a simulator splitting its replies by 20 ms",
         {LinkKind::PseudoTerminal, microseconds{20000}},
         23126},
        {"a UART's FIFO times out after four characters", {LinkKind::Uart, microseconds{0}}, 7294},
        {"an FTDI adapter at its default 16 ms",
         {LinkKind::UsbAdapter, microseconds{16000}},
         19126},
        {"an FTDI adapter set to 1 ms", {LinkKind::UsbAdapter, microseconds{1000}}, 4126},
        {"an FTDI adapter set to 255 ms", {LinkKind::UsbAdapter, microseconds{255000}}, 258126},
        {"a serial-over-TCP server", {LinkKind::Network, microseconds{0}}, 50126},
        {"not known: taken for an adapter at 16 ms", LinkFacts{}, 19126},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(adc::quietAfterReply(row.link).count(), row.quietUs);
        // A reply's ten bytes on the wire, plus the same allowance.
        EXPECT_EQ(adc::replyArrivalSpan(row.link).count(), row.quietUs + 10420);
    }
    // Rounding goes up: waiting 3 ms for a quiet of 3126 microseconds would end too early.
    EXPECT_EQ(adc::wholeMilliseconds(microseconds{3126}).count(), 4);
    EXPECT_EQ(adc::wholeMilliseconds(microseconds{3000}).count(), 3);
}

} // namespace
