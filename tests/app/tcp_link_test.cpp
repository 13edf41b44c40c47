// The TCP link against a real socket peer on loopback: what it delivers, what
// it refuses to open, and how it takes a server that hangs up or floods.
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include <memory>
#include <span>
#include <sys/socket.h>

#include "Umain.hpp"
#include "frame.hpp"
#include "port_link.hpp"
#include "pty_pair.hpp"
#include "serial_errors.hpp"
#include "tcp_link.hpp"
#include "try_compare.hpp"

using adc::serial::OpenError;
using adc::serial::OpenFailure;
using adc::serial::PortLink;
using adc::serial::SerialLink;
using adc::serial::TcpLink;

namespace {

// Ten bytes: 3A is ':' and 2A is '*', with eight data bytes between them. One of those is 00, so a
// path that treated the data as a C string would cut the frame short and fail the comparisons.
const QByteArray kFrame = QByteArray::fromHex("3A09C41194008001B42A");

// The server end: listens on a free loopback port and holds the one connection.
struct Peer {
    // Port 0 lets the system pick a free port, so name() has a usable number only once this listen
    // has run.
    Peer() { server.listen(QHostAddress::LocalHost, 0); }
    QString name() const { return QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort()); }
    // Waits up to 5 s for a client, and a second call would replace the socket held so far. The
    // client may have connected long before: the kernel completes the handshake for a listening
    // socket by itself.
    bool accept() {
        if (!server.waitForNewConnection(5000)) {
            return false;
        }
        socket.reset(server.nextPendingConnection());
        return socket != nullptr;
    }
    bool send(const QByteArray& bytes) {
        return socket->write(bytes) == bytes.size() && socket->waitForBytesWritten(5000);
    }
    // Collects until at least `count` bytes are there or 5 s have passed, so the result can be
    // short or long and callers compare the whole of it. Events are processed on each turn because
    // the link under test lives on this same thread and may need them to get its bytes out.
    QByteArray receive(qsizetype count) {
        QByteArray got;
        QDeadlineTimer patience(5000);
        while (got.size() < count && !patience.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            socket->waitForReadyRead(5);
            got += socket->readAll();
        }
        return got;
    }

    QTcpServer server;
    // Declared after the server so that it is destroyed first. A pending connection is a child of
    // its QTcpServer, which would otherwise delete it and leave this pointer to delete it again.
    std::unique_ptr<QTcpSocket> socket;
};

// A TcpLink connected to a Peer, with spies on what the link reports.
struct Connected {
    // The member initialisers have run by now, so the peer is listening and both spies are
    // attached before StartComm can cause a signal. Opening comes before accepting, which works on
    // one thread because the connection waits in the listen queue. The outcome is kept in
    // `accepted`, since a QVERIFY here would only leave the constructor and not the test.
    Connected() {
        link.CommName = peer.name();
        link.StartComm();
        accepted = peer.accept();
    }
    Peer peer;
    TcpLink link;
    QSignalSpy chunks{&link, &SerialLink::dataReceived};
    QSignalSpy lost{&link, &SerialLink::deviceLost};
    bool accepted = false;
};

// Opens through PortLink and not TcpLink, so the choice of transport by name is exercised too. A
// name that opens without an exception gives the value -1, which makes the caller's comparison
// fail with no separate flag.
OpenFailure openFailureFor(const QString& name) {
    PortLink link;
    link.CommName = name;
    try {
        link.StartComm();
    } catch (const OpenError& e) {
        return e.failure();
    }
    return static_cast<OpenFailure>(-1);
}

// Drops the chunk boundaries and keeps the order of the signals, for checks where only the bytes
// matter and not how they were cut.
QByteArray joined(const QSignalSpy& spy) {
    QByteArray all;
    for (const auto& args : spy) {
        all += args.at(0).toByteArray();
    }
    return all;
}

} // namespace

class TcpLinkTest : public QObject {
    Q_OBJECT
private slots:
    void carriesBytesBothWaysInSilenceDelimitedReads() {
        Connected connected;
        QVERIFY(connected.accepted);
        // These names are references into `connected`, not copies, so the spies go on counting and
        // the peer's socket can be reset through them.
        auto& [peer, link, chunks, lost, accepted] = connected;
        QVERIFY(link.isOpen());

        const QByteArray query("0123456789ab");
        QVERIFY(link.WriteCommData(query.constData(), query.size()));
        QCOMPARE(peer.receive(query.size()), query);

        QVERIFY(peer.send(kFrame));
        QVERIFY(chunks.wait(5000));
        // The peer sent the frame in one write, so it must come as exactly one chunk, not as one
        // signal for each byte or fragment.
        QCOMPARE(chunks.count(), 1);
        QCOMPARE(chunks.at(0).at(0).toByteArray(), kFrame);

        // More than one read's worth arrives as full reads and a rest.
        chunks.clear();
        QByteArray big(5000, 'x');
        QVERIFY(peer.send(big));
        // One wait on the signal would end at the first chunk, so the total is polled until all
        // 5000 bytes are in.
        ADC_TRY_COMPARE(joined(chunks).size(), big.size(), 5000);
        QCOMPARE(joined(chunks), big);
        for (const auto& args : chunks) {
            QVERIFY(args.at(0).toByteArray().size() <= 2048);
        }
        // The 5000 bytes are cut as 2048, then 2048, which leaves 904 for what follows. The first
        // two sizes are checked exactly, because the upper bound alone would also accept a stream
        // of tiny reads.
        QCOMPARE(chunks.at(0).at(0).toByteArray().size(), 2048);
        QCOMPARE(chunks.at(1).at(0).toByteArray().size(), 2048);
        link.StopComm();
        QVERIFY(!link.isOpen());
        QVERIFY(!link.WriteCommData(query.constData(), query.size()));
    }

    void aFloodIsCutIntoReadsAndAFrameAfterItArrivesWhole() {
        Connected connected;
        QVERIFY(connected.accepted);
        auto& [peer, link, chunks, lost, accepted] = connected;

        // A megabyte of noise with no frame marks, then one frame.
        QByteArray flood(1 << 20, '\0');
        auto* rng = QRandomGenerator::global();
        for (auto& byte : flood) {
            do {
                byte = static_cast<char>(rng->bounded(256));
            } while (byte == ':' || byte == '*');
        }
        QVERIFY(peer.send(flood + kFrame));

        // The frame touches the flood, so no reader takes it; what is checked
        // is that every byte comes through, in reads of at most 2048.
        QByteArray got;
        int next = 0;
        qsizetype seen = 0;
        ADC_TRY_VERIFY(([&] {
                           for (; next < chunks.count(); ++next) {
                               const QByteArray chunk = chunks.at(next).at(0).toByteArray();
                               if (chunk.size() > 2048) {
                                   return true; // reported below
                               }
                               seen += chunk.size();
                               got = (got + chunk).right(kFrame.size());
                           }
                           return seen >= flood.size() + kFrame.size();
                       }()),
                       30000);
        QCOMPARE(seen, flood.size() + kFrame.size());
        for (const auto& args : chunks) {
            QVERIFY(args.at(0).toByteArray().size() <= 2048);
        }
        QCOMPARE(got, kFrame);
        QVERIFY(link.isOpen());
        QCOMPARE(lost.count(), 0);
    }

    // Over a serial-over-TCP server as on a port: stray bytes and at once a
    // frame make one long burst, however the reads were cut, and the
    // panel shows nothing of it.
    void thePanelTakesNoFrameFromTheEndOfALongBurst_data() {
        QTest::addColumn<int>("stray");
        QTest::newRow("2048") << 2048;
        QTest::newRow("4096") << 4096;
        QTest::newRow("2038") << 2038;
    }
    void thePanelTakesNoFrameFromTheEndOfALongBurst() {
        QFETCH(int, stray);
        Peer peer;
        PanelServices services;
        services.listPorts = [] { return QList<adc::PortEntry>{}; };
        services.showMessage = [](const QString&) {};
        services.openUrl = [](const QUrl&) {};
        TForm1 form(std::move(services));
        form.connList->setEditText(peer.name());
        form.connButton->click();
        QVERIFY(peer.accept());
        QCOMPARE(form.openFlag, 1);
        form.wdLabel->setText(QStringLiteral("(untouched)"));
        form.getFlash->click();
        QCOMPARE(peer.receive(12), QByteArray(":GetAl#a\\r\\n"));
        QVERIFY(peer.send(QByteArray(stray, '\x55') + QByteArray::fromHex("3A0FA007D000C800642A")));
        QTest::qWait(300);
        QCOMPARE(form.wdLabel->text(), QStringLiteral("(untouched)"));
        QCOMPARE(form.readFlag, 1);
    }

    void aServerThatHangsUpIsReportedOnceAndItsLastBytesStillArrive() {
        Connected connected;
        QVERIFY(connected.accepted);
        auto& [peer, link, chunks, lost, accepted] = connected;
        QVERIFY(peer.send(kFrame));
        peer.socket->disconnectFromHost();
        QVERIFY(lost.wait(5000));
        QVERIFY(!link.isOpen());
        // Compared without waiting, so the last bytes must have been delivered by the time the
        // loss is reported.
        QCOMPARE(joined(chunks), kFrame);
        const QByteArray query("0123456789ab");
        QVERIFY(!link.WriteCommData(query.constData(), query.size()));
        QTest::qWait(300); // a second report would come now
        QCOMPARE(lost.count(), 1);
        link.StopComm(); // a click on Close after the loss is harmless

        // The same link opens again once a server is there.
        Peer again;
        link.CommName = again.name();
        link.StartComm();
        QVERIFY(again.accept());
        QVERIFY(link.isOpen());
    }

    void aResetConnectionIsALossToo() {
        Connected connected;
        QVERIFY(connected.accepted);
        auto& [peer, link, chunks, lost, accepted] = connected;
        // A close with lingering off sends a reset, as a crashed server's
        // kernel or a rebooted box does.
        const linger reset{1, 0};
        QVERIFY(::setsockopt(static_cast<int>(peer.socket->socketDescriptor()), SOL_SOCKET,
                             SO_LINGER, &reset, sizeof reset) == 0);
        // The linger option had to be set before this: abort closes the descriptor, and the option
        // takes effect at that close.
        peer.socket->abort();
        peer.socket.reset();
        QVERIFY(lost.wait(5000));
        QTest::qWait(300);
        QCOMPARE(lost.count(), 1);
        QVERIFY(!link.isOpen());
    }

    void bytesReceivedBeforeACloseAreDeliveredAfterIt() {
        Connected connected;
        QVERIFY(connected.accepted);
        auto& [peer, link, chunks, lost, accepted] = connected;
        QVERIFY(peer.send(kFrame));
        QTest::qWait(2); // arrived, but the silence has not passed
        link.StopComm();
        QVERIFY(!link.isOpen());
        // The link already counts as closed here, yet the bytes it had read may still come out
        // through the event loop, hence a polled comparison.
        ADC_TRY_COMPARE(joined(chunks), kFrame, 5000);
    }

    void namesThatCannotBeReachedFailAsAnOpen_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<OpenFailure>("failure");
        // A port that was free a moment ago: nothing listens there.
        quint16 closedPort = 0;
        {
            // The inner scope closes this listener before any row is used, and only its port
            // number outlives it.
            QTcpServer probe;
            probe.listen(QHostAddress::LocalHost, 0);
            closedPort = probe.serverPort();
        }
        QTest::newRow("refused") << QStringLiteral("tcp://127.0.0.1:%1").arg(closedPort)
                                 << OpenFailure::NoServer;
        QTest::newRow("refused, IPv6")
            << QStringLiteral("tcp://[::1]:%1").arg(closedPort) << OpenFailure::NoServer;
        // RFC 6761: .invalid never resolves, with or without a name server.
        QTest::newRow("unresolvable")
            << QStringLiteral("tcp://nonexistent.invalid:4000") << OpenFailure::NoServer;
        // Each name breaks the form in its own way: no host, no port, port 0, a port above 65535,
        // a space after the host, a space at the end. The name doubles as the row's tag.
        for (const char* bad : {"tcp://", "tcp://host", "tcp://host:0", "tcp://host:99999",
                                "tcp://host :4000", "tcp://127.0.0.1:4000 "}) {
            QTest::newRow(bad) << QString::fromUtf8(bad) << OpenFailure::BadName;
        }
    }
    void namesThatCannotBeReachedFailAsAnOpen() {
        QFETCH(QString, name);
        QFETCH(OpenFailure, failure);
        QCOMPARE(openFailureFor(name), failure);
    }

    void aBadNameSendsNothingAnywhere() {
        Peer peer;
        PortLink link;
        // Apart from the space before the port, this is the address of a live listener. A parser
        // that trimmed the space would connect, and the wait on the server below would see it.
        link.CommName = QStringLiteral("tcp://127.0.0.1: %1").arg(peer.server.serverPort());
        QVERIFY_THROWS_EXCEPTION(OpenError, link.StartComm());
        QVERIFY(!link.isOpen());
        QVERIFY(!peer.server.waitForNewConnection(200));
    }

    void thePortLinkChoosesTheTransportByTheName() {
        PortLink link;
        QSignalSpy chunks(&link, &SerialLink::dataReceived);

        Peer peer;
        link.CommName = peer.name();
        link.StartComm();
        QVERIFY(peer.accept());
        // The refused second open must leave the first connection working, which the frame sent
        // next proves.
        QVERIFY_THROWS_EXCEPTION(OpenError, link.StartComm()); // already open
        QVERIFY(peer.send(kFrame));
        ADC_TRY_COMPARE(joined(chunks), kFrame, 5000);
        link.StopComm();

        PtyPair pty;
        QVERIFY(pty.ok());
        // Without this the frame from the TCP half would still be in the spy, and the comparison
        // for the terminal would see two frames.
        chunks.clear();
        link.CommName = pty.slavePath();
        link.StartComm();
        QVERIFY(link.isOpen());
        const QByteArray query("0123456789ab");
        QVERIFY(link.WriteCommData(query.constData(), query.size()));
        QCOMPARE(pty.read(query.size()), query);
        QVERIFY(pty.write(kFrame));
        ADC_TRY_COMPARE(joined(chunks), kFrame, 5000);
        link.StopComm();
        QVERIFY(!link.isOpen());
        QVERIFY(!link.WriteCommData(query.constData(), query.size()));
    }
};

QTEST_MAIN(TcpLinkTest)
#include "tcp_link_test.moc"
