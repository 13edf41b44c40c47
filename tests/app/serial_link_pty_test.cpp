// The QSerialPort link over a real pseudo-terminal, and what it refuses to open.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>

#include "pty_pair.hpp"
#include "qt_serial_link.hpp"
#include "serial_errors.hpp"

using adc::serial::OpenError;
using adc::serial::OpenFailure;
using adc::serial::QtSerialLink;

namespace {

OpenFailure openFailureFor(const QString& name) {
    QtSerialLink link;
    link.CommName = name;
    try {
        link.StartComm();
    } catch (const OpenError& e) {
        return e.failure();
    }
    link.StopComm();
    return static_cast<OpenFailure>(-1);
}

// A link opened on the slave side of `pty`.
std::unique_ptr<QtSerialLink> openOn(const PtyPair& pty) {
    auto link = std::make_unique<QtSerialLink>();
    link->CommName = pty.slavePath();
    link->StartComm();
    return link;
}

} // namespace

class SerialLinkPtyTest : public QObject {
    Q_OBJECT
private slots:
    void opensAPseudoTerminalAndCarriesBytesBothWays() {
        PtyPair pty;
        QVERIFY(pty.ok());
        auto opened = openOn(pty); // the modem-line ioctls a pty refuses must not fail the open
        QtSerialLink& link = *opened;
        QVERIFY(link.isOpen());

        const QByteArray query("0123456789ab");
        QVERIFY(link.WriteCommData(query.constData(), query.size()));
        QCOMPARE(pty.read(query.size()), query);

        QSignalSpy chunks(&link, &QtSerialLink::dataReceived);
        QSignalSpy lost(&link, &QtSerialLink::deviceLost);
        QVERIFY(pty.write(QByteArray::fromHex("3A09C41194008001B42A")));
        QVERIFY(chunks.wait(3000));
        QCOMPARE(chunks.takeFirst().at(0).toByteArray(),
                 QByteArray::fromHex("3A09C41194008001B42A"));
        QCOMPARE(lost.count(), 0);
    }

    void aReplySplitByAPauseArrivesAsTwoChunksInOrder() {
        PtyPair pty;
        auto opened = openOn(pty);
        QtSerialLink& link = *opened;
        QSignalSpy chunks(&link, &QtSerialLink::dataReceived);
        pty.write(QByteArray::fromHex("3A09C411"));
        QVERIFY(chunks.wait(3000));
        pty.write(QByteArray::fromHex("94008001B42A"));
        QVERIFY(chunks.wait(3000));
        QByteArray joined;
        for (const auto& args : chunks) {
            joined += args.at(0).toByteArray();
        }
        QCOMPARE(joined, QByteArray::fromHex("3A09C41194008001B42A"));
    }

    void longBurstsAreCutAt2048Bytes() {
        PtyPair pty;
        auto opened = openOn(pty);
        QtSerialLink& link = *opened;
        QSignalSpy chunks(&link, &QtSerialLink::dataReceived);
        const QByteArray burst(5000, 'x');
        pty.write(burst);
        qsizetype total = 0;
        while (total < burst.size() && (chunks.count() > 0 || chunks.wait(3000))) {
            const QByteArray chunk = chunks.takeFirst().at(0).toByteArray();
            QVERIFY(chunk.size() <= 2048);
            total += chunk.size();
        }
        QCOMPARE(total, burst.size());
    }

    void bytesThatArrivedBeforeTheCloseAreStillDelivered() {
        PtyPair pty;
        auto opened = openOn(pty);
        QtSerialLink& link = *opened;
        QSignalSpy chunks(&link, &QtSerialLink::dataReceived);
        pty.write(QByteArray::fromHex("3A09C41194008001B42A"));
        QTest::qSleep(100); // arrives while the UI thread is busy elsewhere
        link.StopComm();
        QVERIFY(!link.isOpen());
        QVERIFY(chunks.wait(3000));
        QCOMPARE(chunks.takeFirst().at(0).toByteArray(),
                 QByteArray::fromHex("3A09C41194008001B42A"));
    }

    void thePeerClosingIsReportedOnceAndThePortClosed() {
        PtyPair pty;
        auto opened = openOn(pty);
        QtSerialLink& link = *opened;
        QSignalSpy lost(&link, &QtSerialLink::deviceLost);
        pty.closeMaster();
        QVERIFY(lost.wait(3000));
        QVERIFY(!link.isOpen());
        QTest::qWait(300); // a dead descriptor left open would keep reporting
        QCOMPARE(lost.count(), 1);
        const char byte = 'x';
        QVERIFY(!link.WriteCommData(&byte, 1));
    }

    void anotherProgramHoldingThePortIsInUse() {
        PtyPair pty;
        auto first = openOn(pty);
        QCOMPARE(openFailureFor(pty.slavePath()), OpenFailure::InUse);
        first->StopComm();
        // Once released, it opens again.
        QVERIFY(openOn(pty)->isOpen());
    }

    void onlyTerminalDevicesAreOpened() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("plain"));
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        const QString fifo = dir.filePath(QStringLiteral("fifo"));
        QCOMPARE(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);

        const std::pair<QString, OpenFailure> cases[] = {
            {QString(), OpenFailure::NoPortName},
            {file, OpenFailure::NotATerminal},
            {fifo, OpenFailure::NotATerminal},
            {dir.path(), OpenFailure::NotATerminal},
            {QStringLiteral("/dev/null"), OpenFailure::NotATerminal},
            {QStringLiteral("ttyDoesNotExist9"), OpenFailure::NotFound},
            {dir.filePath(QStringLiteral("missing")), OpenFailure::NotFound},
        };
        for (const auto& [name, failure] : cases) {
            QCOMPARE(openFailureFor(name), failure);
        }
    }

    void errorDecisions() {
        using adc::serial::RuntimeErrorKind;
        QCOMPARE(adc::serial::classifyRuntimeError(QSerialPort::UnsupportedOperationError),
                 RuntimeErrorKind::Harmless);
        QCOMPARE(adc::serial::classifyRuntimeError(QSerialPort::TimeoutError),
                 RuntimeErrorKind::Harmless);
        QCOMPARE(adc::serial::classifyRuntimeError(QSerialPort::ReadError),
                 RuntimeErrorKind::DeviceLost);
        QCOMPARE(adc::serial::classifyRuntimeError(QSerialPort::ResourceError),
                 RuntimeErrorKind::DeviceLost);
        QCOMPARE(adc::serial::classifyRuntimeError(QSerialPort::WriteError),
                 RuntimeErrorKind::DeviceLost);
        QCOMPARE(adc::serial::classifyOpenError(QSerialPort::PermissionError, true),
                 OpenFailure::InUse);
        QCOMPARE(adc::serial::classifyOpenError(QSerialPort::PermissionError, false),
                 OpenFailure::PermissionDenied);
        QCOMPARE(adc::serial::devicePathFor(QStringLiteral("ttyUSB0")),
                 QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(adc::serial::devicePathFor(QStringLiteral("/dev/serial/by-id/x")),
                 QStringLiteral("/dev/serial/by-id/x"));
        QCOMPARE(adc::serial::devicePathFor(QStringLiteral("pts/3")), QStringLiteral("/dev/pts/3"));
    }
};

QTEST_MAIN(SerialLinkPtyTest)
#include "serial_link_pty_test.moc"
