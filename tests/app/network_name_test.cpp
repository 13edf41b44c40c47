// Which tcp:// names are taken, and what they mean.
#include <QtTest>

#include "network_name.hpp"

using adc::serial::isNetworkName;
using adc::serial::NetworkAddress;
using adc::serial::parseNetworkName;

Q_DECLARE_METATYPE(NetworkAddress)

class NetworkNameTest : public QObject {
    Q_OBJECT
private slots:
    void onlyTheTcpSchemeMeansTheNetwork() {
        QVERIFY(isNetworkName(QStringLiteral("tcp://mount:4000")));
        QVERIFY(isNetworkName(QStringLiteral("TCP://mount:4000")));
        QVERIFY(isNetworkName(QStringLiteral("tcp://"))); // asked for, if unusable
        QVERIFY(!isNetworkName(QStringLiteral("ttyUSB0")));
        QVERIFY(!isNetworkName(QStringLiteral("/dev/pts/3")));
        // One slash short is a mistyped network name, not a device called "tcp:".
        QVERIFY(isNetworkName(QStringLiteral("tcp:/mount:4000")));
        QVERIFY(isNetworkName(QStringLiteral("tcp:mount:4000")));
        QVERIFY(!isNetworkName(QStringLiteral("./tcp:mount:4000")));
        QVERIFY(!isNetworkName(QStringLiteral(" tcp://mount:4000")));
        QVERIFY(!isNetworkName(QString()));
    }

    void wellFormedNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<NetworkAddress>("address");
        auto row = [](const char* name, const char* host, quint16 port) {
            QTest::newRow(name) << QString::fromUtf8(name)
                                << NetworkAddress{QString::fromUtf8(host), port};
        };
        row("tcp://127.0.0.1:7641", "127.0.0.1", 7641);
        row("tcp://192.168.1.20:1", "192.168.1.20", 1);
        row("tcp://0.0.0.0:65535", "0.0.0.0", 65535);
        row("tcp://[::1]:4000", "::1", 4000);
        row("tcp://[fe80::1%lo]:4000", "fe80::1%lo", 4000);
        row("tcp://[fe80::1%1]:4000", "fe80::1%1", 4000); // lo's index
        row("tcp://10.0.0.100:4000", "10.0.0.100", 4000);
        row("tcp://0x7f.example:4000", "0x7f.example", 4000);
        row("tcp://[2001:db8::42]:2000", "2001:db8::42", 2000);
        row("tcp://localhost:2000", "localhost", 2000);
        row("tcp://mount-pi.local:3001", "mount-pi.local", 3001);
        row("tcp://adc_box.example.org.:3001", "adc_box.example.org.", 3001);
        row("tcp://nonexistent.invalid:4000", "nonexistent.invalid", 4000);
        row("tcp://host:00080", "host", 80);
        row("TCP://Mount:4000", "Mount", 4000);
        row("tcp://1host:4000", "1host", 4000);
    }
    void wellFormedNames() {
        QFETCH(QString, name);
        QFETCH(NetworkAddress, address);
        QString problem;
        const auto parsed = parseNetworkName(name, &problem);
        QVERIFY2(parsed.has_value(), qPrintable(problem));
        QCOMPARE(parsed->host, address.host);
        QCOMPARE(parsed->port, address.port);
    }

    void malformedNames_data() {
        QTest::addColumn<QString>("name");
        for (const char* name : {
                 "tcp://",
                 "tcp://host",
                 "tcp://host:",
                 "tcp://:4000",
                 "tcp://host:0",
                 "tcp://host:99999",
                 "tcp://host:65536",
                 "tcp://host:123456",
                 "tcp://host:-1",
                 "tcp://host:+80",
                 "tcp://host:80x",
                 "tcp://host:0x50",
                 "tcp://host :4000",
                 "tcp:// host:4000",
                 "tcp://host: 4000",
                 "tcp://host:4000 ",
                 "tcp://ho st:4000",
                 "tcp://host\t:4000",
                 "tcp://host:4000/",
                 "tcp://host:4000/path",
                 "tcp://user@host:4000",
                 "tcp://::1:4000",
                 "tcp://[::1]",
                 "tcp://[::1:4000",
                 "tcp://[::1]4000",
                 "tcp://[]:4000",
                 "tcp://[127.0.0.1]:4000",
                 "tcp://[mount]:4000",
                 "tcp://256.1.1.1:4000",
                 "tcp://127.1:4000",
                 "tcp://1.2.3.4.5:4000",
                 "tcp://1..2.3:4000",
                 "tcp://host..example:4000",
                 "tcp://.host:4000",
                 "tcp://-host:4000",
                 "tcp://host-:4000",
                 "tcp://h\xc3\xb6st:4000",
                 "tcp://host\x01:4000",
                 "tcp://host:4000:5000",
                 "tcp:/127.0.0.1:4000",
                 "tcp:127.0.0.1:4000",
                 "tcp://127.0.0.010:4000",
                 "tcp://010.0.0.1:4000",
                 "tcp://127.00.0.1:4000",
                 "tcp://0x7f.1:4000",
                 "tcp://0x7f000001:4000",
                 "tcp://0X7F.0.0.1:4000",
                 "tcp://2130706433:4000",
                 "tcp://0177.1:4000",
                 "tcp://mount.123:4000",
                 "tcp://user:pw@host:4000",
                 "tcp://user:pw@[::1]:4000",
                 "tcp://[::1%999999]:4000",
                 "tcp://[::1%../../etc]:4000",
                 "tcp://[::1%]:4000",
                 "tcp://[::1%nosuchif0]:4000",
                 "tcp://[::ffff:1.2.3.04]:4000",
             }) {
            QTest::newRow(name) << QString::fromUtf8(name);
        }
        QTest::newRow("a label of 64")
            << QStringLiteral("tcp://%1.example:4000").arg(QString(64, QLatin1Char('a')));
        QTest::newRow("a name of 254")
            << QStringLiteral("tcp://%1:4000")
                   .arg(QStringList(51, QStringLiteral("abcd")).join(QLatin1Char('.')));
        QTest::newRow("a NUL") << QStringLiteral("tcp://host") + QChar(0) + QStringLiteral(":4000");
        QTest::newRow("not tcp") << QStringLiteral("ttyUSB0");
    }
    void malformedNames() {
        QFETCH(QString, name);
        QString problem;
        QVERIFY(!parseNetworkName(name).has_value());
        QVERIFY(!parseNetworkName(name, &problem).has_value());
        QVERIFY(!problem.isEmpty());
    }

    // What the user is told names the fault, not only that there is one.
    void eachFaultIsNamed_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("words");
        const auto row = [](const char* name, const char* words) {
            QTest::newRow(name) << QString::fromUtf8(name) << QString::fromUtf8(words);
        };
        row("tcp:/127.0.0.1:4000", "does not begin with tcp://");
        row("tcp://127.0.0.010:4000", "four decimal numbers from 0 to 255 without leading zeros");
        row("tcp://0x7f.1:4000", "not a host name or IPv4 address: 0x7f.1");
        row("tcp://0x7f000001:4000", "not a host name or IPv4 address: 0x7f000001");
        row("tcp://user:pw@host:4000", "a user name or password has no place");
        row("tcp://::1:4000", "an IPv6 address must be in brackets");
        row("tcp://[::1%999999]:4000", "no network interface called 999999");
        row("tcp://[::1%../../etc]:4000", "no network interface called ../../etc");
        row("tcp://[1.2.3.4]:4000", "not an IPv6 address in the brackets");
    }
    void eachFaultIsNamed() {
        QFETCH(QString, name);
        QFETCH(QString, words);
        QString problem;
        QVERIFY(!parseNetworkName(name, &problem).has_value());
        QVERIFY2(problem.contains(words), qPrintable(problem));
    }

    void theLongestNamesThatAreAllowedStillParse() {
        const QString label63(63, QLatin1Char('a'));
        QVERIFY(parseNetworkName(QStringLiteral("tcp://%1.example:4000").arg(label63)));
        // 50 labels of four and their dots: 249 characters.
        QVERIFY(parseNetworkName(
            QStringLiteral("tcp://%1:4000")
                .arg(QStringList(50, QStringLiteral("abcd")).join(QLatin1Char('.')))));
    }
};

QTEST_APPLESS_MAIN(NetworkNameTest)
#include "network_name_test.moc"
