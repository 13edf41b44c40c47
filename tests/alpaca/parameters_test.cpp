// Parameters the server cannot read one way only, and messages that show
// the client's own numbers: nothing of either reaches the line.
#include <gtest/gtest.h>

#include "alpaca_harness.hpp"

namespace {

using namespace alpacatest;

const QByteArray kBase = "/api/v1/switch/0/";

struct OnFake {
    FakeAdc adc;
    AlpacaServer server{{"-p", QString::fromStdString(adc.path())}};
    HttpClient client{server.port()};
};

TEST(Parameters, ANameGivenTwiceIsABadRequestAndNothingIsSent) {
    OnFake f;
    ASSERT_TRUE(f.server.started());
    ASSERT_TRUE(connectClient(f.client, 1));
    const struct {
        const char* member;
        QByteArray form; // a PUT's body, or a GET's query after '?'
        bool put;
    } cases[] = {
        {"setswitchvalue", "Id=1&Id=2&Value=13&ClientID=1", true},
        {"setswitchvalue", "Id=1&Value=13&Value=200&ClientID=1", true},
        {"setswitchvalue", "Id=1&Value=13&ClientID=1&ClientID=2", true},
        {"setswitch", "Id=1&State=true&State=false&ClientID=1", true},
        {"action", "Action=Restart&Action=Restart&Parameters=&ClientID=1", true},
        {"connected", "Connected=false&Connected=true&ClientID=1", true},
        {"getswitchvalue", "Id=1&id=2&ClientID=1", false},
        {"getswitchvalue", "Id=1&ClientTransactionID=1&clienttransactionid=2&ClientID=1", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form.constData());
        f.adc.clear();
        const Response r = c.put ? f.client.put(kBase + c.member, c.form)
                                 : f.client.get(kBase + c.member + "?" + c.form);
        EXPECT_EQ(r.status, 400) << r.body.constData();
        EXPECT_TRUE(r.body.contains("more than once")) << r.body.constData();
        EXPECT_TRUE(f.adc.received().isEmpty()) << f.adc.received().constData();
    }
    EXPECT_TRUE(f.client.get(kBase + "connected?ClientID=1").json().value("Value").toBool());
    // A PUT's names are case-sensitive: "id" is some other parameter, ignored.
    f.adc.clear();
    EXPECT_TRUE(f.client.put(kBase + "setswitchvalue", "Id=1&id=2&Value=13&ClientID=1").ok());
    EXPECT_TRUE(f.adc.received().startsWith(":Co013#")) << f.adc.received().constData();
}

TEST(Parameters, AValueRefusedIsShownAsTheClientWroteIt) {
    OnFake f;
    ASSERT_TRUE(f.server.started());
    ASSERT_TRUE(connectClient(f.client, 1));
    f.adc.clear();
    const struct {
        const char* form;
        int status;
        const char* says;
    } cases[] = {
        {"Id=1&Value=255.4", 200, "not 255.4"},
        {"Id=1&Value=255.40", 200, "not 255.40"},
        {"Id=1&Value=2.554e2", 200, "not 2.554e2"},
        {"Id=2&Value=-80.0001", 200, "not -80.0001"},
        {"Id=1&Value=1e400", 200, "finite number, not 1e400"},
        {"Id=1&Value=-Infinity", 200, "finite number, not -Infinity"},
        {"Id=1&Value=300%0A", 200, "not 300\\x0a"},
        {"Id=1&Value=%E2%80%AE552", 400, "'\\u202e552' is not a number"},
        {"Id=1&Value=12%1B%5B2J", 400, "'12\\x1b[2J' is not a number"},
        {"Id=%0D%0A7&Value=1", 200, "Id \\x0d\\x0a7 is outside"},
        {"Id=1%0Ax&Value=1", 400, "Id '1\\x0ax' is not an integer"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const Response r =
            f.client.put(kBase + "setswitchvalue", QByteArray(c.form) + "&ClientID=1");
        EXPECT_EQ(r.status, c.status);
        const QString message =
            c.status == 200 ? r.json().value("ErrorMessage").toString() : QString::fromUtf8(r.body);
        if (c.status == 200) {
            EXPECT_EQ(r.errorNumber(), 0x401) << r.body.constData();
        }
        EXPECT_TRUE(message.contains(QString::fromUtf8(c.says))) << message.toStdString();
    }
    EXPECT_TRUE(f.adc.received().isEmpty()) << f.adc.received().constData();
}

} // namespace
