// The QSerialPort link over a real pseudo-terminal, and what it refuses to open.
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <sys/stat.h>
#include <sys/sysmacros.h>

#include "posix_errors.hpp"
#include "pty_pair.hpp"
#include "qt_serial_link.hpp"

using adc::serial::OpenError;
using adc::serial::OpenFailure;
using adc::serial::QtSerialLink;

Q_DECLARE_METATYPE(adc::serial::OpenFailure)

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

    // Some Qt versions report nothing when the other end goes while nothing is
    // being written: the hang-up must still be noticed, and the port closed,
    // however long the line was quiet before, and with nothing written after.
    void aHangUpOnAQuietLineIsNoticedWithoutAWrite_data() {
        QTest::addColumn<int>("quietMs");
        QTest::newRow("at once") << 0;
        QTest::newRow("after a quiet spell") << 200;
    }
    void aHangUpOnAQuietLineIsNoticedWithoutAWrite() {
        QFETCH(int, quietMs);
        PtyPair pty;
        auto opened = openOn(pty);
        QtSerialLink& link = *opened;
        QSignalSpy lost(&link, &QtSerialLink::deviceLost);
        QTest::qWait(quietMs);
        pty.closeMaster();
        QVERIFY(lost.wait(3000));
        QVERIFY(!link.isOpen());
        QCOMPARE(lost.count(), 1);
    }

    // The watch on the line must neither take bytes nor cry wolf while they flow.
    void bytesKeepFlowingWhileTheLineIsWatched() {
        PtyPair pty;
        auto opened = openOn(pty);
        QtSerialLink& link = *opened;
        QSignalSpy chunks(&link, &QtSerialLink::dataReceived);
        QSignalSpy lost(&link, &QtSerialLink::deviceLost);
        QByteArray sent;
        for (int i = 0; i < 20; ++i) {
            const QByteArray frame = QByteArray::fromHex("3A09C41194008001B42A");
            QVERIFY(pty.write(frame));
            sent += frame;
            QTest::qWait(5);
        }
        QByteArray joined;
        while (joined.size() < sent.size() && (chunks.count() > 0 || chunks.wait(3000))) {
            joined += chunks.takeFirst().at(0).toByteArray();
        }
        QCOMPARE(joined, sent);
        QCOMPARE(lost.count(), 0);
        QVERIFY(link.isOpen());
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

    void openErrorDecisions_data() {
        QTest::addColumn<QSerialPort::SerialPortError>("error");
        QTest::addColumn<bool>("accessAllowed");
        QTest::addColumn<bool>("lockNameTooLong");
        QTest::addColumn<bool>("descriptorsLeft");
        QTest::addColumn<OpenFailure>("expected");
        using E = QSerialPort;
        QTest::newRow("lock held")
            << E::PermissionError << true << false << true << OpenFailure::InUse;
        QTest::newRow("node refused")
            << E::PermissionError << false << false << true << OpenFailure::PermissionDenied;
        QTest::newRow("lock name too long")
            << E::PermissionError << true << true << true << OpenFailure::LockNameTooLong;
        QTest::newRow("lock name too long, node refused too")
            << E::PermissionError << false << true << true << OpenFailure::LockNameTooLong;
        QTest::newRow("no descriptor for the lock")
            << E::PermissionError << true << false << false << OpenFailure::NoDescriptors;
        QTest::newRow("no descriptor for the device")
            << E::UnknownError << true << false << false << OpenFailure::NoDescriptors;
        QTest::newRow("missing") << E::DeviceNotFoundError << true << false << true
                                 << OpenFailure::NotFound;
        QTest::newRow("open twice here")
            << E::OpenError << true << false << true << OpenFailure::InUse;
        QTest::newRow("not a tty")
            << E::UnsupportedOperationError << true << false << true << OpenFailure::NotATerminal;
        QTest::newRow("other") << E::UnknownError << true << false << true << OpenFailure::Other;
    }
    void openErrorDecisions() {
        QFETCH(QSerialPort::SerialPortError, error);
        QFETCH(bool, accessAllowed);
        QFETCH(bool, lockNameTooLong);
        QFETCH(bool, descriptorsLeft);
        QFETCH(OpenFailure, expected);
        QCOMPARE(adc::serial::classifyOpenError(error,
                                                {accessAllowed, lockNameTooLong, descriptorsLeft}),
                 expected);
    }

    void resolveErrorDecisions() {
        using adc::serial::classifyResolveError;
        QCOMPARE(classifyResolveError(ENOENT), OpenFailure::NotFound);
        QCOMPARE(classifyResolveError(ENOTDIR), OpenFailure::NotFound);
        QCOMPARE(classifyResolveError(ELOOP), OpenFailure::LinkLoop);
        QCOMPARE(classifyResolveError(EACCES), OpenFailure::PermissionDenied);
        QCOMPARE(classifyResolveError(EMFILE), OpenFailure::NoDescriptors);
        QCOMPARE(classifyResolveError(ENAMETOOLONG), OpenFailure::Other);
    }

    void groupAdviceDecisions_data() {
        QTest::addColumn<int>("gid");
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("group");
        QTest::addColumn<bool>("inNow");
        QTest::addColumn<bool>("inConfigured");
        QTest::addColumn<int>("kind");
        using K = adc::serial::GroupAdvice::Kind;
        const auto k = [](K kind) { return static_cast<int>(kind); };
        QTest::newRow("usb adapter")
            << 20 << 0660 << "dialout" << false << false << k(K::JoinGroup);
        QTest::newRow("arch's uucp") << 986 << 0660 << "uucp" << false << false << k(K::JoinGroup);
        QTest::newRow("added, not yet logged in")
            << 20 << 0660 << "dialout" << false << true << k(K::LogInAgain);
        QTest::newRow("already in it") << 20 << 0660 << "dialout" << true << true << k(K::None);
        QTest::newRow("console, root's") << 0 << 0600 << "root" << false << false << k(K::None);
        QTest::newRow("tty1, group tty may write only")
            << 5 << 0620 << "tty" << false << false << k(K::None);
        QTest::newRow("group tty even with rw")
            << 5 << 0660 << "tty" << false << false << k(K::None);
        QTest::newRow("group without read")
            << 20 << 0620 << "dialout" << false << false << k(K::None);
        QTest::newRow("nameless group") << 4242 << 0660 << "" << false << false << k(K::None);
    }
    void groupAdviceDecisions() {
        QFETCH(int, gid);
        QFETCH(int, mode);
        QFETCH(QString, group);
        QFETCH(bool, inNow);
        QFETCH(bool, inConfigured);
        QFETCH(int, kind);
        adc::serial::GroupFacts facts;
        facts.gid = static_cast<gid_t>(gid);
        facts.mode = static_cast<mode_t>(S_IFCHR | mode);
        facts.groupName = group.toStdString();
        facts.inGroupNow = inNow;
        facts.inGroupConfigured = inConfigured;
        const auto advice = adc::serial::groupAdvice(facts);
        QCOMPARE(static_cast<int>(advice.kind), kind);
        if (advice.kind != adc::serial::GroupAdvice::Kind::None) {
            QCOMPARE(QString::fromStdString(advice.group), group);
        }
    }

    void runtimeErrorDecisions_data() {
        QTest::addColumn<QSerialPort::SerialPortError>("error");
        QTest::addColumn<bool>("hungUp");
        QTest::addColumn<bool>("lost");
        using E = QSerialPort;
        QTest::newRow("empty read, line up: another reader") << E::ReadError << false << false;
        QTest::newRow("empty read, hung up: cable pulled") << E::ReadError << true << true;
        QTest::newRow("write failed, line up") << E::WriteError << false << false;
        QTest::newRow("write failed, hung up") << E::WriteError << true << true;
        QTest::newRow("EIO") << E::ResourceError << false << true;
        QTest::newRow("modem lines on a pty") << E::UnsupportedOperationError << false << false;
        QTest::newRow("modem lines, hung up") << E::UnsupportedOperationError << true << false;
        QTest::newRow("timeout") << E::TimeoutError << false << false;
    }
    void runtimeErrorDecisions() {
        QFETCH(QSerialPort::SerialPortError, error);
        QFETCH(bool, hungUp);
        QFETCH(bool, lost);
        QCOMPARE(adc::serial::classifyRuntimeError(error, hungUp) ==
                     adc::serial::RuntimeErrorKind::DeviceLost,
                 lost);
    }

    void lockNamesAndPathDecisions() {
        using adc::serial::lockFileNameFor;
        QCOMPARE(lockFileNameFor(QStringLiteral("/dev/ttyUSB0")), QStringLiteral("LCK..ttyUSB0"));
        QCOMPARE(lockFileNameFor(QStringLiteral("/dev/pts/3")), QStringLiteral("LCK..pts_3"));
        QCOMPARE(lockFileNameFor(QStringLiteral("/tmp/x")), QStringLiteral("LCK.._tmp_x"));
        QVERIFY(!adc::serial::lockNameTooLong(QStringLiteral("/dev/") + QString(250, 'x')));
        QVERIFY(adc::serial::lockNameTooLong(QStringLiteral("/dev/") + QString(251, 'x')));
        QVERIFY(adc::serial::isPtyMultiplexer(makedev(5, 2)));
        QVERIFY(!adc::serial::isPtyMultiplexer(makedev(5, 1))); // /dev/console
        QVERIFY(!adc::serial::isPtyMultiplexer(makedev(136, 2)));
        QCOMPARE(adc::serial::devicePathFor(QStringLiteral("ttyUSB0")),
                 QStringLiteral("/dev/ttyUSB0"));
        QCOMPARE(adc::serial::devicePathFor(QStringLiteral("/dev/serial/by-id/x")),
                 QStringLiteral("/dev/serial/by-id/x"));
        QCOMPARE(adc::serial::devicePathFor(QStringLiteral("pts/3")), QStringLiteral("/dev/pts/3"));
    }
};

QTEST_MAIN(SerialLinkPtyTest)
#include "serial_link_pty_test.moc"
