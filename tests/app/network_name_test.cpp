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
        QVERIFY(!isNetworkName(QStringLiteral("tcp:mount:4000")));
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
        row("tcp://[fe80::1%eth0]:4000", "fe80::1%eth0", 4000);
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
