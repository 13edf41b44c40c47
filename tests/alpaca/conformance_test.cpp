// What ASCOM's conformance checker asks of a Switch device and of the Alpaca
// protocol, asked of adc-alpaca serving the real simulator.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <cmath>

#include "alpaca_harness.hpp"

namespace {

using namespace alpacatest;

const QByteArray kBase = "/api/v1/switch/0/";

struct Served {
    Sim sim{{"--still"}};
    AlpacaServer server{{"-p", sim.path()}};
    HttpClient client{server.port()};
};

struct PerChannel {
    const char* member;
    bool put;
    const char* extra; // further parameters
};

const PerChannel kPerChannel[] = {
    {"canwrite", false, ""},
    {"getswitch", false, ""},
    {"getswitchdescription", false, ""},
    {"getswitchname", false, ""},
    {"getswitchvalue", false, ""},
    {"minswitchvalue", false, ""},
    {"maxswitchvalue", false, ""},
    {"switchstep", false, ""},
    {"canasync", false, ""},
    {"statechangecomplete", false, ""},
    {"setswitch", true, "&State=true"},
    {"setswitchvalue", true, "&Value=0"},
    {"setswitchname", true, "&Name=x"},
    {"setasync", true, "&State=true"},
    {"setasyncvalue", true, "&Value=0"},
    {"cancelasync", true, ""},
};

Response call(HttpClient& client, const PerChannel& m, int id, int clientId = 1) {
    const QByteArray params =
        "Id=" + QByteArray::number(id) + m.extra + "&ClientID=" + QByteArray::number(clientId);
    return m.put ? client.put(kBase + m.member, params)
                 : client.get(kBase + m.member + "?" + params);
}

TEST(Conformance, IdsOutsideTheChannelsAreInvalidValuesOnEveryPerChannelMember) {
    Served s;
    ASSERT_TRUE(s.server.started());
    ASSERT_TRUE(connectClient(s.client, 1));
    for (const PerChannel& m : kPerChannel) {
        for (const int id : {-1, 5, 1000}) {
            SCOPED_TRACE(std::string(m.member) + " Id " + std::to_string(id));
            const Response r = call(s.client, m, id);
            EXPECT_EQ(r.status, 200) << r.body.constData();
            EXPECT_EQ(r.errorNumber(), 0x401) << r.body.constData();
        }
    }
    // With a good Id, the async members and SetSwitchName are not implemented.
    for (const char* member : {"setswitchname", "setasync", "setasyncvalue", "cancelasync"}) {
        for (const PerChannel& m : kPerChannel) {
            if (std::string(m.member) == member) {
                EXPECT_EQ(call(s.client, m, 1).errorNumber(), 0x400) << member;
            }
        }
    }
}

TEST(Conformance, ChannelsDescribeThemselvesAndReadWithinTheirRanges) {
    Served s;
    ASSERT_TRUE(s.server.started());
    ASSERT_TRUE(connectClient(s.client, 1));
    const Response max = s.client.get(kBase + "maxswitch");
    ASSERT_TRUE(max.ok());
    const int count = max.json().value("Value").toInt();
    EXPECT_EQ(count, 5);
    const char* names[] = {"Mode", "Compensation", "Tilt", "Altitude", "Temperature"};
    const bool writable[] = {true, true, true, false, false};
    const auto value = [&](const char* member, int id) {
        const Response r =
            s.client.get(kBase + member + "?id=" + QByteArray::number(id) + "&clientid=1");
        EXPECT_TRUE(r.ok()) << member << " " << r.body.constData();
        return r.json().value("Value");
    };
    for (int id = 0; id < count; ++id) {
        SCOPED_TRACE(id);
        EXPECT_EQ(value("getswitchname", id).toString(), names[id]);
        EXPECT_FALSE(value("getswitchdescription", id).toString().isEmpty());
        EXPECT_EQ(value("canwrite", id).toBool(), writable[id]);
        EXPECT_FALSE(value("canasync", id).toBool());
        EXPECT_TRUE(value("statechangecomplete", id).toBool());
        const double min = value("minswitchvalue", id).toDouble();
        const double maxValue = value("maxswitchvalue", id).toDouble();
        const double step = value("switchstep", id).toDouble();
        EXPECT_LT(min, maxValue);
        EXPECT_GT(step, 0);
        const double steps = (maxValue - min) / step;
        EXPECT_NEAR(steps, std::round(steps), 1e-6);
        const double v = value("getswitchvalue", id).toDouble();
        EXPECT_GE(v, min);
        EXPECT_LE(v, maxValue);
        EXPECT_EQ(value("getswitch", id).toBool(), v > min);
    }
}

TEST(Conformance, SetSwitchReadsBackMaxAndMinAndReadOnlyChannelsRefuse) {
    Served s;
    ASSERT_TRUE(s.server.started());
    ASSERT_TRUE(connectClient(s.client, 1));
    const double maxima[] = {1, 255, 80};
    const double minima[] = {0, 0, -80};
    for (int id = 0; id < 3; ++id) {
        for (const bool state : {true, false}) {
            SCOPED_TRACE(std::to_string(id) + (state ? " true" : " false"));
            const Response set =
                s.client.put(kBase + "setswitch", "Id=" + QByteArray::number(id) + "&State=" +
                                                      (state ? "true" : "false") + "&ClientID=1");
            ASSERT_TRUE(set.ok()) << set.body.constData();
            const Response back =
                s.client.get(kBase + "getswitchvalue?Id=" + QByteArray::number(id) + "&ClientID=1");
            EXPECT_EQ(back.json().value("Value").toDouble(), state ? maxima[id] : minima[id]);
            EXPECT_EQ(s.client.get(kBase + "getswitch?Id=" + QByteArray::number(id) + "&ClientID=1")
                          .json()
                          .value("Value")
                          .toBool(),
                      state);
        }
    }
    for (int id : {3, 4}) {
        EXPECT_EQ(s.client
                      .put(kBase + "setswitchvalue",
                           "Id=" + QByteArray::number(id) + "&Value=10&ClientID=1")
                      .errorNumber(),
                  0x400);
        EXPECT_EQ(
            s.client
                .put(kBase + "setswitch", "Id=" + QByteArray::number(id) + "&State=true&ClientID=1")
                .errorNumber(),
            0x400);
    }
}

TEST(Conformance, BadValuesAreInvalidValuesAndUnreadableOnesBadRequests) {
    Served s;
    ASSERT_TRUE(s.server.started());
    ASSERT_TRUE(connectClient(s.client, 1));
    const struct {
        const char* form;
        int status;
        int errorNumber;
    } cases[] = {
        {"Id=1&Value=NaN", 200, 0x401},  {"Id=1&Value=Infinity", 200, 0x401},
        {"Id=1&Value=-inf", 200, 0x401}, {"Id=1&Value=1e999", 200, 0x401},
        {"Id=1&Value=256", 200, 0x401},  {"Id=1&Value=-1", 200, 0x401},
        {"Id=2&Value=81", 200, 0x401},   {"Id=0&Value=1.6", 200, 0x401},
        {"Id=1&Value=abc", 400, 0},      {"Id=1&Value=", 400, 0},
        {"Id=1&Value=1,5", 400, 0},      {"Id=1", 400, 0},
        {"Id=x&Value=1", 400, 0},        {"Value=1", 400, 0},
        {"id=1&value=1", 400, 0},        {"ID=1&Value=1", 400, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const Response r =
            s.client.put(kBase + "setswitchvalue", QByteArray(c.form) + "&ClientID=1");
        EXPECT_EQ(r.status, c.status) << r.body.constData();
        if (c.status == 200) {
            EXPECT_EQ(r.errorNumber(), c.errorNumber) << r.body.constData();
        } else {
            EXPECT_TRUE(r.headers.contains("text/plain")) << r.headers.constData();
            EXPECT_FALSE(r.body.trimmed().isEmpty());
        }
    }
    EXPECT_EQ(s.client.put(kBase + "setswitch", "Id=1&State=maybe&ClientID=1").status, 400);
    EXPECT_EQ(s.client.put(kBase + "connected", "connected=true").status, 400);
}

TEST(Conformance, TransactionIdsAreEchoedAndCounted) {
    Served s;
    ASSERT_TRUE(s.server.started());
    const struct {
        QByteArray query; // for a GET of "name"
        qint64 client;
    } cases[] = {
        {"ClientTransactionID=77", 77},        {"clienttransactionid=78", 78},
        {"CLIENTTRANSACTIONID=79", 79},        {"", 0},
        {"ClientTransactionID=-5", 0},         {"ClientTransactionID=abc", 0},
        {"ClientTransactionID=4294967296", 0}, {"ClientTransactionID=4294967295", 4294967295LL},
    };
    qint64 lastServer = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query.constData());
        const Response r = s.client.get(kBase + "name?" + c.query);
        ASSERT_EQ(r.status, 200);
        EXPECT_TRUE(r.headers.contains("Content-Type: application/json")) << r.headers.constData();
        const QJsonObject o = r.json();
        EXPECT_EQ(o.value("ClientTransactionID").toInteger(), c.client);
        const qint64 server = o.value("ServerTransactionID").toInteger();
        EXPECT_GT(server, lastServer);
        EXPECT_GE(server, 1);
        lastServer = server;
        for (const char* key : {"ErrorNumber", "ErrorMessage", "Value"}) {
            EXPECT_TRUE(o.contains(key)) << key;
        }
    }
    // A PUT's names are matched as written: a wrongly cased one is absent.
    const Response put =
        s.client.put(kBase + "connected", "Connected=false&clienttransactionid=12");
    EXPECT_EQ(put.json().value("ClientTransactionID").toInteger(), 0);
    const Response put2 =
        s.client.put(kBase + "connected", "ClientTransactionID=13&Connected=false");
    EXPECT_EQ(put2.json().value("ClientTransactionID").toInteger(), 13);
}

TEST(Conformance, PathsDevicesAndMembersTheServerDoesNotHaveAreBadRequests) {
    Served s;
    ASSERT_TRUE(s.server.started());
    const struct {
        QByteArray request;
        int status;
    } cases[] = {
        {"GET /api/v1/switch/0/Name HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
        {"GET /api/v1/Switch/0/name HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
        {"GET /api/v1/switch/1/name HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
        {"GET /api/v1/telescope/0/name HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
        {"GET /api/v1/switch/0/nosuchmember HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
        {"GET /api/v1/switch/0/setswitchvalue?Id=1&Value=2 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n",
         405},
        {"PUT /api/v1/switch/0/name HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 0\r\n\r\n", 405},
        {"DELETE /api/v1/switch/0/name HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 405},
        {"GET /nothing HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
        {"GET /api/v1/switch/0/getswitchvalue?Id=%zz HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n", 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request.constData());
        HttpClient fresh(s.server.port());
        const Response r = fresh.raw(c.request);
        EXPECT_EQ(r.status, c.status) << r.body.constData();
        EXPECT_TRUE(r.headers.contains("text/plain")) << r.headers.constData();
    }
}

TEST(Conformance, CommonMembers) {
    Served s;
    ASSERT_TRUE(s.server.started());
    const auto get = [&](const char* member) {
        return s.client.get(kBase + member + "?ClientID=3");
    };
    EXPECT_EQ(get("interfaceversion").json().value("Value").toInt(), 3);
    EXPECT_EQ(get("supportedactions").json().value("Value").toArray(), QJsonArray({"Restart"}));
    EXPECT_FALSE(get("connecting").json().value("Value").toBool());
    EXPECT_FALSE(get("connected").json().value("Value").toBool());
    for (const char* member : {"name", "description", "driverinfo", "driverversion"}) {
        const Response r = get(member);
        EXPECT_TRUE(r.ok()) << member;
        EXPECT_FALSE(r.json().value("Value").toString().isEmpty()) << member;
    }
    // Not connected: what needs the device says so.
    for (const char* member : {"getswitchvalue?Id=0", "getswitch?Id=1", "devicestate"}) {
        EXPECT_EQ(
            s.client
                .get(kBase + member + (QByteArray(member).contains('?') ? "&" : "?") + "ClientID=3")
                .errorNumber(),
            0x407)
            << member;
    }
    EXPECT_EQ(s.client.put(kBase + "setswitchvalue", "Id=1&Value=3&ClientID=3").errorNumber(),
              0x407);
    EXPECT_EQ(s.client.put(kBase + "action", "Action=Restart&Parameters=&ClientID=3").errorNumber(),
              0x407);
    for (const char* member : {"commandblind", "commandbool", "commandstring"}) {
        EXPECT_EQ(s.client.put(kBase + member, "Command=x&Raw=true").errorNumber(), 0x400)
            << member;
    }
    EXPECT_EQ(s.client.put(kBase + "action", "Action=Explode&Parameters=").errorNumber(), 0x40C);

    // Platform 7's Connect and Disconnect, and DeviceState's names.
    EXPECT_TRUE(untilConnected(s.client, "connect", 3).ok());
    EXPECT_TRUE(get("connected").json().value("Value").toBool());
    const QJsonArray state = get("devicestate").json().value("Value").toArray();
    QStringList names;
    for (const auto& item : state) {
        names << item.toObject().value("Name").toString();
    }
    QStringList expected;
    for (const char* prefix : {"GetSwitch", "GetSwitchValue", "StateChangeComplete"}) {
        for (int id = 0; id < 5; ++id) {
            expected << QString("%1%2").arg(prefix).arg(id);
        }
    }
    expected << "TimeStamp";
    EXPECT_EQ(names, expected);
    EXPECT_TRUE(untilConnected(s.client, "disconnect", 3).ok());
    EXPECT_FALSE(get("connected").json().value("Value").toBool());
}

TEST(Conformance, ReadingsAreTheDevicesWithAPointWhateverTheLocale) {
    // Temperature 23.46, altitude 43.94, compensation 42, mode 1, tilt 0.
    Sim sim({"--frame", "3A092A112A002A015A2A"});
    qputenv("LC_ALL", "de_DE.UTF-8");
    AlpacaServer server({"-p", sim.path()});
    qunsetenv("LC_ALL");
    ASSERT_TRUE(server.started());
    HttpClient client(server.port());
    ASSERT_TRUE(connectClient(client, 1));
    const QByteArray expected[] = {"1", "42", "0", "43.94", "23.46"};
    for (int id = 0; id < 5; ++id) {
        const Response r =
            client.get(kBase + "getswitchvalue?Id=" + QByteArray::number(id) + "&ClientID=1");
        EXPECT_TRUE(r.body.contains("\"Value\":" + expected[id] + "}")) << r.body.constData();
    }
}

TEST(Management, ApiVersionsDescriptionAndAUniqueIdThatLasts) {
    QTemporaryDir config;
    QString firstId;
    for (int run = 0; run < 2; ++run) {
        AlpacaServer server({"-p", "/dev/nonexistent-adc"}, config.path());
        ASSERT_TRUE(server.started());
        HttpClient client(server.port());
        EXPECT_EQ(client.get("/management/apiversions?ClientTransactionID=4")
                      .json()
                      .value("Value")
                      .toArray(),
                  QJsonArray({1}));
        const QJsonObject description =
            client.get("/management/v1/description").json().value("Value").toObject();
        for (const char* key : {"ServerName", "Manufacturer", "ManufacturerVersion", "Location"}) {
            EXPECT_TRUE(description.contains(key)) << key;
        }
        const QJsonArray devices =
            client.get("/management/v1/configureddevices").json().value("Value").toArray();
        ASSERT_EQ(devices.size(), 1);
        const QJsonObject device = devices[0].toObject();
        EXPECT_EQ(device.value("DeviceType").toString(), "Switch");
        EXPECT_EQ(device.value("DeviceNumber").toInt(), 0);
        const QString id = device.value("UniqueID").toString();
        EXPECT_GE(id.size(), 12);
        if (run == 0) {
            firstId = id;
        } else {
            EXPECT_EQ(id, firstId);
        }
    }
    AlpacaServer elsewhere({"-p", "/dev/nonexistent-adc"});
    HttpClient client(elsewhere.port());
    EXPECT_NE(client.get("/management/v1/configureddevices")
                  .json()
                  .value("Value")
                  .toArray()[0]
                  .toObject()
                  .value("UniqueID")
                  .toString(),
              firstId);
}

// Two servers for two ADCs under one home, as two systemd instances share
// one state folder: each ADC is its own device to the clients.
TEST(Management, TwoPortsUnderOneHomeHaveTheirOwnUniqueIds) {
    QTemporaryDir config;
    const auto idOf = [&](const char* port) {
        AlpacaServer server({"-p", port}, config.path());
        HttpClient client(server.port());
        return client.get("/management/v1/configureddevices")
            .json()
            .value("Value")
            .toArray()[0]
            .toObject()
            .value("UniqueID")
            .toString();
    };
    const QString a = idOf("/dev/nonexistent-adc-a");
    const QString b = idOf("/dev/nonexistent-adc-b");
    EXPECT_FALSE(a.isEmpty());
    EXPECT_NE(a, b);
    EXPECT_EQ(idOf("/dev/nonexistent-adc-a"), a);
    EXPECT_EQ(idOf("nonexistent-adc-b"), b);
}

TEST(Management, SetupPagesShowThePortAndTheLastReading) {
    Served s;
    ASSERT_TRUE(s.server.started());
    ASSERT_TRUE(connectClient(s.client, 1));
    for (const char* path : {"/setup", "/setup/v1/switch/0/setup"}) {
        const Response r = s.client.get(path);
        EXPECT_EQ(r.status, 200) << path;
        EXPECT_TRUE(r.headers.contains("text/html")) << path;
        EXPECT_TRUE(r.body.contains(s.sim.path().toUtf8())) << path;
        EXPECT_TRUE(r.body.contains("45.00")) << r.body.constData();
    }
    EXPECT_EQ(s.client.get("/setup/v1/switch/1/setup").status, 404);
}

} // namespace
