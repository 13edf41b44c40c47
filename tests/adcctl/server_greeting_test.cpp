// Telling ser2net's refusal of a second client from the device's own bytes.
#include <gtest/gtest.h>

#include "server_greeting.hpp"

namespace {

using adc::serial::classifyGreeting;
using adc::serial::Greeting;
using adc::serial::GreetingRecord;

TEST(ServerGreeting, TheRefusalAndOnlyTheRefusal) {
    const struct {
        QByteArray first;
        Greeting expected;
    } cases[] = {
        {"", Greeting::Undecided},
        {"Port al", Greeting::Undecided},
        {"Port already in use", Greeting::PortInUse},
        {"Port already in use\r\n", Greeting::PortInUse},
        // A status reply, and noise that happens to start alike.
        {QByteArray::fromHex("3A09C411940000005A2A"), Greeting::Other},
        {"Port already in usx", Greeting::Other},
        {"port already in use\r\n", Greeting::Other},
        {QByteArray("Port\0already in use", 19), Greeting::Other},
        {" Port already in use", Greeting::Other},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(classifyGreeting(c.first), c.expected) << c.first.toStdString();
    }
}

// The refusal arrives in pieces, and a long session's bytes are not kept.
TEST(ServerGreeting, ARecordJudgesTheFirstBytesAcrossReads) {
    GreetingRecord refused;
    for (const char* piece : {"Po", "rt already ", "in use\r", "\n"}) {
        refused.note(piece);
    }
    EXPECT_EQ(refused.verdict(), Greeting::PortInUse);

    GreetingRecord device;
    device.note(QByteArray::fromHex("3A09C411940000005A2A"));
    device.note("Port already in use\r\n"); // later bytes change nothing
    EXPECT_EQ(device.verdict(), Greeting::Other);
    device.clear();
    EXPECT_EQ(device.verdict(), Greeting::Undecided);
}

} // namespace
