// Each client's Connect or Disconnect under way, and the failure it is told
// once; bounded however many ClientIDs a client makes up.
#include <gtest/gtest.h>

#include "connect_progress.hpp"

namespace {

using namespace alpaca;

const Outcome kFailed = Outcome::error(kPortOpenFailed, QStringLiteral("no such port"));

TEST(ConnectProgress, AFailureIsToldOnceAndOnlyForTheClientsLatestCall) {
    ConnectProgress p;
    EXPECT_FALSE(p.connecting(1).value->toBool());
    const auto call = p.begin(1);
    EXPECT_TRUE(p.connecting(1).value->toBool());
    EXPECT_FALSE(p.connecting(2).value->toBool()); // each client's own
    p.end(1, call, kFailed);
    const Outcome told = p.connecting(1);
    EXPECT_EQ(told.errorNumber, kPortOpenFailed);
    EXPECT_EQ(told.errorMessage, QStringLiteral("no such port"));
    EXPECT_EQ(p.connecting(1).errorNumber, kNoError); // once
    EXPECT_FALSE(p.connecting(1).value->toBool());

    // A Disconnect after the Connect: the Connect's failure is not its news.
    const auto connect = p.begin(3);
    const auto disconnect = p.begin(3);
    p.end(3, disconnect, Outcome::ok());
    EXPECT_TRUE(p.connecting(3).value->toBool()); // the Connect still runs
    p.end(3, connect, kFailed);
    EXPECT_EQ(p.connecting(3).errorNumber, kNoError);
    EXPECT_FALSE(p.connecting(3).value->toBool());
}

TEST(ConnectProgress, BoundedHoweverManyClientIds) {
    ConnectProgress p;
    for (std::uint32_t c = 0; c < ConnectProgress::kMostUnderway; ++c) {
        EXPECT_FALSE(p.full());
        p.end(c, p.begin(c), kFailed); // failures kept for the newest only
        p.begin(c);
    }
    EXPECT_TRUE(p.full());
    ConnectProgress q;
    for (std::uint32_t c = 0; c < 1000; ++c) {
        q.end(c, q.begin(c), kFailed);
    }
    int told = 0;
    for (std::uint32_t c = 0; c < 1000; ++c) {
        told += q.connecting(c).errorNumber != kNoError ? 1 : 0;
    }
    EXPECT_EQ(told, static_cast<int>(ConnectProgress::kMostFailures));
    EXPECT_EQ(q.connecting(999).errorNumber, kNoError); // told already above
}

} // namespace
