// The rules a request meets before its member is called: the name it was
// sent to, parameters given twice, and the client's text shown back safely.
#include <gtest/gtest.h>

#include "alpaca_request.hpp"
#include "host_check.hpp"
#include "shown_text.hpp"

namespace {

using namespace alpaca;

HttpRequest withHosts(std::vector<QByteArray> hosts, int minorVersion = 1) {
    HttpRequest r;
    r.minorVersion = minorVersion;
    for (QByteArray& h : hosts) {
        r.headers.emplace_back("host", std::move(h));
    }
    return r;
}

TEST(HostCheck, AddressesLocalhostAndTheNamesGivenPassAndNothingElse) {
    const HostCheck check({"Mount", "mount.local", "obs.lan."});
    const struct {
        QByteArray host;
        int status; // 0: answered
    } cases[] = {
        {"127.0.0.1", 0},
        {"10.0.0.255:11111", 0},
        {"[::1]", 0},
        {"[::ffff:127.0.0.1]:80", 0},
        {"[fe80::1]:11111", 0},
        {"localhost", 0},
        {"LOCALHOST:11111", 0},
        {"localhost.", 0},
        {"mount", 0},
        {"MOUNT.local:11111", 0},
        {"obs.lan", 0},
        {"obs.lan.:1", 0},
        // Names that look like ours but are someone else's.
        {"mount.attacker.example", 403},
        {"localhost.attacker.example", 403},
        {"127.0.0.1.nip.io", 403},
        {"mountx", 403},
        {"x.mount", 403},
        {"attacker.example", 403},
        // Addresses as no browser writes them are names, and not ours.
        {"127.1", 403},
        {"2130706433", 403},
        {"127.000.000.001", 403},
        {"256.0.0.1", 403},
        // Not a Host at all.
        {"", 400},
        {":11111", 400},
        {"mount:", 400},
        {"mount:11111:1", 400},
        {"mount:-1", 400},
        {"[::1", 400},
        {"[::1]x", 400},
        {"[mount]", 400},
        {"[fe80::1%25eth0]", 400},
        {"mount/evil", 400},
        {"user@mount", 400},
        {"mo unt", 400},
        {"..", 400},
        {QByteArray(300, 'a'), 400},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host.constData());
        const auto refusal = check.refusal(withHosts({c.host}));
        EXPECT_EQ(refusal ? refusal->status : 0, c.status);
        if (refusal) {
            EXPECT_FALSE(refusal->reason.contains('\n'));
        }
    }
}

TEST(HostCheck, HttpOneOneNeedsExactlyOneHost) {
    const HostCheck check;
    EXPECT_EQ(check.refusal(withHosts({}))->status, 400);
    EXPECT_FALSE(check.refusal(withHosts({}, 0)));
    EXPECT_EQ(check.refusal(withHosts({"127.0.0.1", "127.0.0.1"}))->status, 400);
    EXPECT_EQ(check.refusal(withHosts({"attacker.example", "127.0.0.1"}))->status, 400);
    EXPECT_EQ(check.refusal(withHosts({"attacker.example"}, 0))->status, 403);
}

TEST(HostCheck, TheMachinesNamesIncludeItsMdnsName) {
    const QStringList names = machineNames();
    ASSERT_FALSE(names.isEmpty());
    const HostCheck check(names);
    for (const QString& name : names) {
        EXPECT_FALSE(check.refusal(withHosts({name.toLatin1()}))) << name.toStdString();
    }
    EXPECT_FALSE(
        check.refusal(withHosts({names.front().section('.', 0, 0).toLatin1() + ".local"})));
}

TEST(AlpacaArguments, ANameGivenTwiceIsFoundAsTheMethodMatchesNames) {
    const struct {
        const char* form;
        Method method;
        const char* repeated; // nullptr: none
    } cases[] = {
        {"Id=1&Id=2&Value=13", Method::Put, "Id"},
        {"Id=1&Value=13&Value=14", Method::Put, "Value"},
        {"Id=1&id=2&Value=13", Method::Put, nullptr}, // "id" is no PUT name
        {"Id=1&id=2", Method::Get, "id"},
        {"ClientID=1&CLIENTID=1", Method::Get, "CLIENTID"},
        {"I%64=1&Id=2", Method::Put, "Id"}, // the same name once decoded
        {"Flag&Flag=", Method::Put, "Flag"},
        {"Id=1&&Value=2", Method::Put, nullptr},
        {"", Method::Get, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.form);
        const auto form = parseForm(c.form);
        ASSERT_TRUE(form);
        const auto repeated = Arguments(c.method, *form).repeatedName();
        EXPECT_EQ(repeated, c.repeated ? std::optional<QString>(c.repeated) : std::nullopt);
    }
}

TEST(ShownText, TheClientsTextAsWrittenButNeverAControlCharacter) {
    const struct {
        QString text;
        QString shownAs;
    } cases[] = {
        {"255.4", "255.4"},
        {"1e3", "1e3"},
        {"  12 ", "  12 "},
        {QString::fromUtf8("Kompensation ü ℃ 😀"), QString::fromUtf8("Kompensation ü ℃ 😀")},
        {"a\nb\r", "a\\x0ab\\x0d"},
        {QString("a") + QChar(0) + "b", "a\\x00b"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {QString::fromUtf8("x\u202eevil\u2066"), "x\\u202eevil\\u2066"},
        {QString::fromUtf8("\u2028\u0085"), "\\u2028\\x85"},
        {QString(QChar(0xd800)) + "x", "\\ufffdx"}, // half a surrogate pair
        {"C:\\x0a", "C:\\\\x0a"},                   // a backslash of the text's own
        {QString(100, 'x'), QString(64, 'x') + QChar(0x2026)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.toStdString());
        EXPECT_EQ(shown(c.text), c.shownAs);
    }
    EXPECT_EQ(shown(QByteArrayView("host\r\nX: 1")), "host\\x0d\\x0aX: 1");
}

} // namespace
