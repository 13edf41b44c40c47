// The Alpaca API's reading rules: paths, parameter names, numbers, ids.
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <cmath>

#include "alpaca_reply.hpp"
#include "alpaca_request.hpp"

namespace {

using namespace alpaca;

TEST(AlpacaRoute, PathsAreReadExactlyAndInLowerCase) {
    const struct {
        const char* path;
        PathKind kind;
        const char* type;
        int number;
        const char* member;
    } cases[] = {
        {"/api/v1/switch/0/getswitchvalue", PathKind::Device, "switch", 0, "getswitchvalue"},
        {"/api/v1/switch/12/name", PathKind::Device, "switch", 12, "name"},
        {"/api/v1/Switch/0/name", PathKind::Unknown, "", 0, ""},
        {"/api/v1/switch/0/Name", PathKind::Unknown, "", 0, ""},
        {"/API/v1/switch/0/name", PathKind::Unknown, "", 0, ""},
        {"/api/v2/switch/0/name", PathKind::Unknown, "", 0, ""},
        {"/api/v1/switch/-1/name", PathKind::Unknown, "", 0, ""},
        {"/api/v1/switch/x/name", PathKind::Unknown, "", 0, ""},
        {"/api/v1/switch/0/name/", PathKind::Unknown, "", 0, ""},
        {"/api/v1/switch/0", PathKind::Unknown, "", 0, ""},
        {"/api/v1/switch/0/get%73witchvalue", PathKind::Device, "switch", 0, "getswitchvalue"},
        {"/api/v1/switch/0/%zz", PathKind::Unknown, "", 0, ""},
        {"/management/apiversions", PathKind::Management, "", 0, ""},
        {"/setup", PathKind::Setup, "", 0, ""},
        {"/setup/v1/switch/0/setup", PathKind::Setup, "", 0, ""},
        {"/", PathKind::Unknown, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const Route r = route(c.path);
        EXPECT_EQ(r.kind, c.kind);
        if (c.kind == PathKind::Device) {
            EXPECT_EQ(r.device.deviceType, QString::fromLatin1(c.type));
            EXPECT_EQ(r.device.deviceNumber, c.number);
            EXPECT_EQ(r.device.member, QString::fromLatin1(c.member));
        }
        if (c.kind == PathKind::Unknown) {
            EXPECT_FALSE(r.fault.isEmpty());
        }
    }
}

TEST(AlpacaArguments, GetNamesMatchInAnyCaseAndPutNamesOnlyAsWritten) {
    const auto form = parseForm("id=3&CLIENTTRANSACTIONID=7&Value=1.5");
    ASSERT_TRUE(form);
    const Arguments get(Method::Get, *form);
    const Arguments put(Method::Put, *form);
    EXPECT_EQ(get.find("Id"), QString("3"));
    EXPECT_EQ(get.find("ClientTransactionID"), QString("7"));
    EXPECT_EQ(put.find("Id"), std::nullopt);
    EXPECT_EQ(put.find("ClientTransactionID"), std::nullopt);
    EXPECT_EQ(put.find("Value"), QString("1.5"));
}

TEST(AlpacaArguments, FormsArePercentDecodedAndMalformedOnesRefused) {
    const auto form = parseForm("Action=Re%73tart&Parameters=a+b%26c&Empty=&Flag");
    ASSERT_TRUE(form);
    ASSERT_EQ(form->size(), 4u);
    EXPECT_EQ((*form)[0].second, "Restart");
    EXPECT_EQ((*form)[1].second, "a b&c");
    EXPECT_EQ((*form)[2].second, "");
    EXPECT_EQ((*form)[3].first, "Flag");
    for (const char* bad : {"a=%", "a=%4", "a=%G1", "a=%ff%fe", "%=1"}) {
        EXPECT_FALSE(parseForm(bad)) << bad;
    }
}

TEST(AlpacaArguments, TransactionIdsAreUnsigned32BitOrZero) {
    const struct {
        std::optional<QString> text;
        std::uint32_t id;
    } cases[] = {
        {std::nullopt, 0},
        {QString("0"), 0},
        {QString("123"), 123},
        {QString("-1"), 0},
        {QString("4294967295"), 4294967295u},
        {QString("4294967296"), 0},
        {QString("12a"), 0},
        {QString(""), 0},
        {QString("1.5"), 0},
        {QString("+5"), 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(transactionNumber(c.text), c.id) << c.text.value_or("(absent)").toStdString();
    }
}

TEST(AlpacaArguments, NumbersUseAPointWhateverTheLocale) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(numberArgument("1.5"), 1.5);
    EXPECT_EQ(numberArgument("-80"), -80.0);
    EXPECT_EQ(numberArgument("2e2"), 200.0);
    EXPECT_FALSE(numberArgument("1,5"));
    EXPECT_FALSE(numberArgument(""));
    EXPECT_FALSE(numberArgument("abc"));
    EXPECT_TRUE(std::isnan(*numberArgument("NaN")));
    EXPECT_TRUE(std::isinf(*numberArgument("-Infinity")));
    EXPECT_TRUE(std::isinf(*numberArgument("inf")));
    EXPECT_TRUE(std::isinf(*numberArgument("1e999")));
    EXPECT_EQ(numberArgument("+5"), 5.0);
    EXPECT_EQ(numberArgument("0x10"), std::nullopt);
    EXPECT_EQ(numberArgument("1.5\u00e9"), std::nullopt);
    // Written with '.' too.
    const QByteArray json = replyJson(Outcome::ok(hundredthsValue(2346)), 1, 2);
    EXPECT_TRUE(json.contains("\"Value\":23.46")) << json.constData();
    QLocale::setDefault(QLocale::c());
}

// Found by the parameter fuzzer against strtod: one sign only, NaN with a
// sign but none of from_chars' own spellings, and a number too small for a
// double is 0 (an invalid value for the range) however it is written.
TEST(AlpacaArguments, NumbersAtTheEdgesOfTheirSpelling) {
    const QString tinyWithoutExponent = "0." + QString(400, u'0') + "1";
    const struct {
        QString text;
        std::optional<double> value; // NaN: any NaN
    } cases[] = {
        {"+-5", std::nullopt},
        {"-+5", std::nullopt},
        {"--5", std::nullopt},
        {"-nan", std::numeric_limits<double>::quiet_NaN()},
        {"+NaN", std::numeric_limits<double>::quiet_NaN()},
        {"nan(1)", std::nullopt},
        {"-nan(1)", std::nullopt},
        {"infinit", std::nullopt},
        {"-1e400", -std::numeric_limits<double>::infinity()},
        {"1e-400", 0.0},
        {"-1e-400", 0.0},
        {tinyWithoutExponent, 0.0},
        {"1" + QString(400, u'0'), std::numeric_limits<double>::infinity()},
        {"0.001e-99999999999999999999", 0.0},
        {"1e99999999999999999999", std::numeric_limits<double>::infinity()},
        {"-0", 0.0},
        {".5", 0.5},
        {"-.5", -0.5},
        {"5.", 5.0},
        {".", std::nullopt},
        {"-", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text.left(40).toStdString());
        const auto v = numberArgument(c.text);
        ASSERT_EQ(v.has_value(), c.value.has_value());
        if (v && std::isnan(*c.value)) {
            EXPECT_TRUE(std::isnan(*v));
        } else if (v) {
            EXPECT_EQ(*v, *c.value);
        }
    }
}

TEST(AlpacaArguments, IntegersAndBooleans) {
    EXPECT_EQ(integerArgument("-1"), -1);
    EXPECT_EQ(integerArgument("5"), 5);
    EXPECT_FALSE(integerArgument("1.0"));
    EXPECT_FALSE(integerArgument("99999999999"));
    EXPECT_FALSE(integerArgument("-"));
    EXPECT_EQ(booleanArgument("TRUE"), true);
    EXPECT_EQ(booleanArgument("false"), false);
    EXPECT_FALSE(booleanArgument("1"));
}

// Every value the ADC can report comes out as its exact decimal.
TEST(AlpacaReply, EveryHundredthIsWrittenExactly) {
    for (int h = -32768; h <= 32767; ++h) {
        const QByteArray json = replyJson(Outcome::ok(hundredthsValue(h)), 0, 1);
        const auto value = QJsonDocument::fromJson(json).object().value("Value").toDouble();
        ASSERT_EQ(std::lround(value * 100), h) << json.constData();
        const QByteArray text = json.mid(json.indexOf("\"Value\":") + 8).chopped(1);
        if (text.contains('.')) {
            ASSERT_LE(text.size() - text.indexOf('.'), 3) << text.constData();
        }
    }
}

TEST(AlpacaReply, TheFieldsAndTheirCasing) {
    const QByteArray json = replyJson(Outcome::error(0x401, "bad"), 42, 7);
    const QJsonObject o = QJsonDocument::fromJson(json).object();
    EXPECT_EQ(o.value("ClientTransactionID").toInt(), 42);
    EXPECT_EQ(o.value("ServerTransactionID").toInt(), 7);
    EXPECT_EQ(o.value("ErrorNumber").toInt(), 0x401);
    EXPECT_EQ(o.value("ErrorMessage").toString(), "bad");
    EXPECT_FALSE(o.contains("Value"));
    EXPECT_TRUE(replyJson(Outcome::ok(), 4294967295u, 1).contains("4294967295"));
}

} // namespace
