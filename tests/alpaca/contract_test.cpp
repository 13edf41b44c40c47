// ASCOM's contract where the ADC's own bytes test it: a value outside its
// channel's Min..Max is never a value, and DeviceState gives what it can.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QThread>

#include "alpaca_harness.hpp"

namespace {

using namespace alpacatest;

const QByteArray kBase = "/api/v1/switch/0/";

// Temperature 23.46, altitude 43.94, then compensation, mode and tilt byte.
QString frame(const char* compensation, const char* mode, const char* tiltByte) {
    return QStringLiteral("3A092A112A") + compensation + mode + tiltByte + QStringLiteral("2A");
}

QMap<QString, QJsonValue> stateItems(const Response& r) {
    QMap<QString, QJsonValue> items;
    for (const auto& item : r.json().value("Value").toArray()) {
        items.insert(item.toObject().value("Name").toString(), item.toObject().value("Value"));
    }
    return items;
}

TEST(Contract, AReadingOutsideItsChannelsRangeIsAnErrorNamingWhatTheADCReports) {
    const struct {
        QString frame;
        int channel;       // -1: every channel within its range
        const char* named; // what the message must name
    } cases[] = {
        {frame("002A", "01", "B4"), 2, "tilt 90 (byte 180)"},
        {frame("002A", "01", "09"), 2, "tilt -81 (byte 9)"},
        {frame("002A", "01", "FF"), 2, "tilt 165 (byte 255)"},
        {frame("002A", "FF", "5A"), 0, "mode 255"},
        {frame("002A", "02", "5A"), 0, "mode 2"},
        {frame("7FFF", "01", "5A"), 1, "compensation 32767"},
        {frame("0100", "01", "5A"), 1, "compensation 256"},
        {frame("FFFF", "01", "5A"), 1, "compensation -1"},
        // The edges themselves are values.
        {frame("00FF", "01", "0A"), -1, ""},
        {frame("0000", "00", "AA"), -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame.toStdString());
        Sim sim({"--frame", c.frame});
        AlpacaServer server({"-p", sim.path()});
        ASSERT_TRUE(server.started());
        HttpClient client(server.port());
        ASSERT_TRUE(connectClient(client, 1));
        for (int id = 0; id < 5; ++id) {
            SCOPED_TRACE(id);
            for (const char* member : {"getswitchvalue", "getswitch"}) {
                const Response r =
                    client.get(kBase + member + "?Id=" + QByteArray::number(id) + "&ClientID=1");
                ASSERT_EQ(r.status, 200) << member;
                if (id != c.channel) {
                    EXPECT_EQ(r.errorNumber(), 0) << member << " " << r.body.constData();
                    continue;
                }
                EXPECT_EQ(r.errorNumber(), 0x506) << member << " " << r.body.constData();
                EXPECT_TRUE(r.json().value("ErrorMessage").toString().contains(c.named))
                    << r.body.constData();
            }
        }
        const Response state = client.get(kBase + "devicestate?ClientID=1");
        ASSERT_TRUE(state.ok()) << state.body.constData();
        const auto items = stateItems(state);
        for (int id = 0; id < 5; ++id) {
            const bool present = id != c.channel;
            EXPECT_EQ(items.contains(QString("GetSwitch%1").arg(id)), present) << id;
            EXPECT_EQ(items.contains(QString("GetSwitchValue%1").arg(id)), present) << id;
            EXPECT_TRUE(items.value(QString("StateChangeComplete%1").arg(id)).toBool()) << id;
        }
        EXPECT_TRUE(items.contains("TimeStamp"));
    }
}

// An ADC that has stopped answering leaves DeviceState with what needs no
// reading; a lost port fails it.
TEST(Contract, DeviceStateWithoutAnAnswerGivesWhatItKnowsAndNoValue) {
    FakeAdc adc;
    AlpacaServer server({"-p", QString::fromStdString(adc.path())});
    ASSERT_TRUE(server.started());
    HttpClient client(server.port());
    ASSERT_TRUE(connectClient(client, 1));
    adc.setSilent(true);
    QThread::msleep(1100); // past the shared reading's second
    const Response r = client.get(kBase + "devicestate?ClientID=1");
    ASSERT_TRUE(r.ok()) << r.body.constData();
    const auto items = stateItems(r);
    QStringList names = items.keys();
    names.sort();
    EXPECT_EQ(names,
              QStringList({"StateChangeComplete0", "StateChangeComplete1", "StateChangeComplete2",
                           "StateChangeComplete3", "StateChangeComplete4", "TimeStamp"}));
    EXPECT_EQ(client.get(kBase + "getswitchvalue?Id=3&ClientID=1").errorNumber(), 0x500);
    EXPECT_EQ(client.get(kBase + "devicestate?ClientID=2").errorNumber(), 0x407);
}

} // namespace
