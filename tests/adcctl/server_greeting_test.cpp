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

// What a server says as it hangs up is quoted to the user; a device's bytes,
// noise or a line cut short never are.
TEST(ServerGreeting, AServersOwnWordsAreItsFirstWholeLineOfText) {
    const struct {
        QByteArray first;
        QString words;
    } cases[] = {
        {"Device open failure: Value or file not found\r\n",
         "Device open failure: Value or file not found"},
        {"Port already in use\r\n", "Port already in use"},
        {"Device open failure: x\r\nmore", "Device open failure: x"},
        {"Device open fail", ""},
        {QByteArray::fromHex("3A09C411940000005A2A"), ""},
        {"A\x01\r\n", ""},
        {"\r\n", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(adc::serial::serverWords(c.first), c.words) << c.first.toStdString();
    }
    GreetingRecord record;
    record.note("Device open ");
    record.note("failure: No such file or directory\r\n");
    EXPECT_EQ(record.words(), "Device open failure: No such file or directory");
}

} // namespace
