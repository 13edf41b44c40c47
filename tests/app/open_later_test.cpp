// Opening a link without holding up its thread: the open's result comes
// later on the link's own thread, every kind of link opens for real, and an
// open given up on (a close meanwhile, or the link's end) reports nothing and
// leaves no socket behind once its connect gives up.
#include <QDir>
#include <QTcpServer>
#include <QtTest>

#include <memory>
#include <optional>

#include "deaf_listener.hpp"
#include "port_link.hpp"
#include "pty_pair.hpp"
#include "serial_errors.hpp"
#include "tcp_connect.hpp"
#include "try_compare.hpp"

using adc::serial::OpenError;
using adc::serial::OpenFailure;
using adc::serial::PortLink;

namespace {

const QByteArray kFrame = QByteArray::fromHex("3A09C41194008001B42A");

int openDescriptors() {
    return static_cast<int>(QDir("/proc/self/fd").entryList(QDir::NoDotAndDotDot).size());
}

// An open under way and what it reported.
struct Opening {
    explicit Opening(PortLink& link) {
        link.StartCommLater([this](const std::optional<OpenError>& failure) {
            ++reports;
            if (failure) {
                error = failure->failure();
                text = QString::fromStdString(failure->what());
            }
        });
        reportedAtOnce = reports > 0;
    }
    bool waitReported() {
        return QTest::qWaitFor([this] { return reports > 0; }, 10000);
    }
    int reports = 0;
    bool reportedAtOnce = false;
    std::optional<OpenFailure> error;
    QString text;
};

} // namespace

class OpenLaterTest : public QObject {
    Q_OBJECT
private slots:
    void aTcpPortOpensLaterAndCarriesBytes() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        PortLink link;
        link.CommName = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        QByteArray received;
        connect(&link, &adc::serial::SerialLink::dataReceived, this,
                [&](const QByteArray& chunk) { received += chunk; });
        Opening opening(link);
        QVERIFY(!opening.reportedAtOnce);
        QVERIFY(link.isOpening());
        QVERIFY(opening.waitReported());
        QCOMPARE(opening.reports, 1);
        QVERIFY2(!opening.error, qPrintable(opening.text));
        QVERIFY(link.isOpen());
        QVERIFY(!link.isOpening());
        QVERIFY(server.hasPendingConnections() || server.waitForNewConnection(5000));
        std::unique_ptr<QTcpSocket> peer(server.nextPendingConnection());
        QVERIFY(link.WriteCommData(":GetAl#a\\r\\n", 12));
        QByteArray command;
        ADC_TRY_VERIFY((command += peer->readAll()).size() >= 12, 5000);
        QCOMPARE(command, QByteArray(":GetAl#a\\r\\n"));
        peer->write(kFrame);
        ADC_TRY_COMPARE(received, kFrame, 5000);
        link.StopComm();
        QVERIFY(!link.isOpen());
    }

    void aSerialPortOpensLaterAndItsFailuresAreTheUsualOnes() {
        PtyPair pty;
        QVERIFY(pty.ok());
        PortLink link;
        link.CommName = pty.slavePath();
        Opening opening(link);
        QVERIFY(opening.waitReported());
        QVERIFY2(!opening.error, qPrintable(opening.text));
        QVERIFY(link.isOpen());
        QVERIFY(link.WriteCommData(":GetAl#a\\r\\n", 12));
        QCOMPARE(pty.read(12), QByteArray(":GetAl#a\\r\\n"));
        // A second open of an open link is refused, as StartComm refuses it.
        Opening again(link);
        QCOMPARE(again.error, std::optional(OpenFailure::InUse));
        link.StopComm();

        const struct {
            QString name;
            OpenFailure failure;
        } failures[] = {
            {QStringLiteral("/dev/no-such-adc-port"), OpenFailure::NotFound},
            {QStringLiteral("/dev/null"), OpenFailure::NotATerminal},
            {QStringLiteral("tcp://no port"), OpenFailure::BadName},
        };
        for (const auto& f : failures) {
            PortLink other;
            other.CommName = f.name;
            Opening failed(other);
            QVERIFY2(failed.waitReported(), qPrintable(f.name));
            QCOMPARE(failed.error, std::optional(f.failure));
            QVERIFY(!other.isOpen());
        }
    }

    // Given up on, an open says nothing, and the socket its connect finds
    // after all (the server's queue had room again when the request was sent
    // once more) is closed, not leaked.
    void anOpenGivenUpReportsNothingAndLeavesNoSocket() {
        for (const bool destroy : {false, true}) {
            for (const bool answeredLate : {false, true}) {
                const QByteArray row = QByteArray(destroy ? "destroyed" : "stopped") +
                                       (answeredLate ? ", answered late" : ", never answered");
                adc::test::DeafListener deaf;
                const int before = openDescriptors();
                auto link = std::make_unique<PortLink>();
                link->CommName = deaf.name();
                Opening opening(*link);
                QVERIFY2(link->isOpening(), row);
                QTest::qWait(100);
                if (destroy) {
                    link.reset();
                } else {
                    link->StopComm();
                    QVERIFY2(!link->isOpening(), row);
                }
                if (answeredLate) {
                    deaf.hearAgain();
                }
                QTest::qWait(adc::serial::kConnectTimeoutMs + 300);
                QVERIFY2(opening.reports == 0, row);
                QVERIFY2(!link || !link->isOpen(), row);
                ADC_TRY_COMPARE(openDescriptors(), before, 5000);
            }
        }
    }
};

QTEST_GUILESS_MAIN(OpenLaterTest)
#include "open_later_test.moc"
