// What goes on the line, byte for byte, against an ADC of the test's own.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QThread>

#include "alpaca_harness.hpp"

namespace {

using namespace alpacatest;

const QByteArray kBase = "/api/v1/switch/0/";
const QByteArray kQuery = ":GetAl#a\\r\\n";

QByteArray wire(const char* text) {
    return QByteArray(text) + "a\\r\\n";
}

struct OnFake {
    FakeAdc adc;
    AlpacaServer server{{"-p", QString::fromStdString(adc.path())}};
    HttpClient client{server.port()};
};

TEST(OnTheLine, EverySettingGoesOutExactlyAndIsReadBack) {
    OnFake f;
    ASSERT_TRUE(f.server.started());
    ASSERT_TRUE(connectClient(f.client, 1));
    const struct {
        const char* form;
        const char* command;
    } cases[] = {
        {"setswitchvalue|Id=0&Value=1", ":Mode1#"},
        {"setswitchvalue|Id=0&Value=0", ":Mode0#"},
        {"setswitch|Id=0&State=true", ":Mode1#"},
        {"setswitchvalue|Id=1&Value=7", ":Co007#"},
        {"setswitchvalue|Id=1&Value=200.4", ":Co200#"},
        {"setswitchvalue|Id=1&Value=127.5", ":Co128#"},
        {"setswitchvalue|Id=1&Value=42", ":Co042#"},
        {"setswitch|Id=1&State=true", ":Co255#"},
        {"setswitch|Id=1&State=false", ":Co000#"},
        {"setswitchvalue|Id=2&Value=-80", ":Ti-80#"},
        {"setswitchvalue|Id=2&Value=0", ":Ti-00#"},
        {"setswitchvalue|Id=2&Value=-0.3", ":Ti-00#"},
        {"setswitchvalue|Id=2&Value=12", ":Ti+12#"},
        {"setswitchvalue|Id=2&Value=-48", ":Ti-48#"},
        {"setswitch|Id=2&State=true", ":Ti+80#"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const QList<QByteArray> parts = QByteArray(c.form).split('|');
        f.adc.clear();
        const Response r = f.client.put(kBase + parts[0], parts[1] + "&ClientID=1");
        ASSERT_TRUE(r.ok()) << r.body.constData();
        // The command, then the query that shows it was taken, and nothing else.
        EXPECT_EQ(f.adc.received(), wire(c.command) + kQuery);
    }
    f.adc.clear();
    const Response restart =
        f.client.put(kBase + "action", "Action=Restart&Parameters=&ClientID=1");
    ASSERT_TRUE(restart.ok()) << restart.body.constData();
    const QByteArray sent = f.adc.received();
    EXPECT_TRUE(sent.startsWith(wire(":Reset#") + kQuery)) << sent.constData();
    EXPECT_EQ(sent.count(":"), sent.count(kQuery) + 1) << sent.constData();
}

TEST(OnTheLine, ASettingTheADCDoesNotTakeIsAnErrorNamingWhatItReports) {
    OnFake f;
    ASSERT_TRUE(f.server.started());
    ASSERT_TRUE(connectClient(f.client, 1));
    f.adc.setIgnoreSettings(true);
    const Response r = f.client.put(kBase + "setswitchvalue", "Id=1&Value=200&ClientID=1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.errorNumber(), 0x504) << r.body.constData();
    EXPECT_TRUE(r.json().value("ErrorMessage").toString().contains("compensation 0"))
        << r.body.constData();
    const Response value = f.client.get(kBase + "getswitchvalue?Id=1&ClientID=1");
    EXPECT_EQ(value.json().value("Value").toInt(), 0);
}

// Stray bytes and at once a frame, with no gap: the port's reads are cut at
// 2048 bytes, and a cut is no quiet line, so the frame is the end of one long
// burst and no reading. Held to the same on every later try, the ADC never
// answers as an ADC.
TEST(OnTheLine, AFrameAtTheEndOfALongBurstIsNoReading) {
    // 40.00, 20.00, 200, Mode 0, tilt 10: what must never be reported.
    const QByteArray frame = QByteArray::fromHex("3A0FA007D000C800642A");
    for (const int stray : {2048, 4096, 2047, 6000}) {
        SCOPED_TRACE(stray);
        OnFake f;
        ASSERT_TRUE(f.server.started());
        f.adc.setAnswer(QByteArray(stray, '\x55') + frame);
        const Response r = f.client.put(kBase + "connected", "Connected=true&ClientID=1");
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.errorNumber(), 0x500) << r.body.constData();
        EXPECT_FALSE(f.client.get(kBase + "connected?ClientID=1").json().value("Value").toBool());
    }
}

// An ADC that never takes a setting but answers each at once with a frame
// that shows it: that frame came before the query, so it answers nothing,
// and the setting is not done.
TEST(OnTheLine, AFrameAnsweringTheSettingItselfIsNoConfirmation) {
    OnFake f;
    ASSERT_TRUE(f.server.started());
    ASSERT_TRUE(connectClient(f.client, 1));
    f.adc.setIgnoreSettings(true);
    f.adc.setEchoSettings(true);
    const Response r = f.client.put(kBase + "setswitchvalue", "Id=1&Value=200&ClientID=1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.errorNumber(), 0x504) << r.body.constData();
    EXPECT_EQ(f.client.get(kBase + "getswitchvalue?Id=1&ClientID=1").json().value("Value").toInt(),
              0);
}

TEST(OnTheLine, AnADCThatNeverAnswersIsNoConnection) {
    OnFake f;
    ASSERT_TRUE(f.server.started());
    f.adc.setSilent(true);
    const Response r = f.client.put(kBase + "connected", "Connected=true&ClientID=1");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.errorNumber(), 0x500) << r.body.constData();
    EXPECT_TRUE(r.json().value("ErrorMessage").toString().contains("no answer"))
        << r.body.constData();
    EXPECT_FALSE(f.client.get(kBase + "connected?ClientID=1").json().value("Value").toBool());
    // Once it answers, a new attempt connects.
    f.adc.setSilent(false);
    EXPECT_TRUE(connectClient(f.client, 1));
}

// Several programs polling share readings rather than multiplying queries.
TEST(OnTheLine, ClientsAskingAtOnceShareOneReading) {
    OnFake f;
    ASSERT_TRUE(f.server.started());
    std::vector<std::unique_ptr<HttpClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<HttpClient>(f.server.port()));
        ASSERT_TRUE(connectClient(*clients.back(), i + 1));
    }
    f.adc.clear();
    int requests = 0;
    for (int round = 0; round < 5; ++round) {
        for (int id = 0; id < 5; ++id) {
            for (int i = 0; i < 3; ++i) {
                const Response r =
                    clients[i]->get(kBase + "getswitchvalue?Id=" + QByteArray::number(id) +
                                    "&ClientID=" + QByteArray::number(i + 1));
                EXPECT_TRUE(r.ok()) << r.body.constData();
                ++requests;
            }
        }
    }
    EXPECT_LT(f.adc.queries() * 5, requests);
}

// Requests from several clients at once are served in turn: each setting's
// read-back follows it on the line before the next command goes out.
TEST(OnTheLine, RequestsOfSeveralClientsNeverInterleaveOnTheLine) {
    OnFake f;
    ASSERT_TRUE(f.server.started());
    const QByteArray forms[] = {"Id=1&Value=100", "Id=2&Value=-10", "Id=0&Value=1",
                                "Id=1&Value=50"};
    std::vector<std::unique_ptr<HttpClient>> clients;
    for (int i = 0; i < 4; ++i) {
        clients.push_back(std::make_unique<HttpClient>(f.server.port()));
        ASSERT_TRUE(connectClient(*clients.back(), i + 1));
    }
    f.adc.clear();
    // All four sent before any answer is read.
    for (int i = 0; i < 4; ++i) {
        const QByteArray form = forms[i] + "&ClientID=" + QByteArray::number(i + 1);
        clients[i]->socket().write("PUT /api/v1/switch/0/setswitchvalue HTTP/1.1\r\n"
                                   "Host: 127.0.0.1\r\nContent-Length: " +
                                   QByteArray::number(form.size()) + "\r\n\r\n" + form);
        clients[i]->socket().flush();
    }
    for (int i = 0; i < 4; ++i) {
        const Response r = clients[i]->raw("");
        EXPECT_TRUE(r.ok()) << r.body.constData();
    }
    const auto commands = f.adc.commands();
    ASSERT_EQ(commands.size(), 8u);
    for (std::size_t i = 0; i < commands.size(); i += 2) {
        EXPECT_NE(commands[i], ":GetAl#");
        EXPECT_EQ(commands[i + 1], ":GetAl#");
    }
}

} // namespace
