// The Win32 serial link on a real COM port: under wine, one mapped to adc-sim's
// pseudo-terminal (run_link_under_wine.sh). ADC_TEST_PORT names a simulator
// that answers; ADC_TEST_LOST_PORT one started with --hangup-after 2.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "commands.hpp"
#include "port_discovery.hpp"
#include "serial_errors.hpp"
#include "serial_port_link.hpp"

using namespace adc::serial;

namespace {

// An unset variable and an empty one both come back as an empty string, so callers need only test
// isEmpty().
QString envPort(const char* variable) {
    const char* value = std::getenv(variable);
    return value ? QString::fromLocal8Bit(value) : QString();
}

// Generous: a shared machine under wine can be slow; nothing here is timed.
constexpr int kPatienceMs = 10000;

// Keeps what the link signals during a test. Chunks are stored one by one, not joined, so that a
// test can check how the bytes were split; all() joins them where only the content counts. Losses
// are counted, since a second report of the same loss is an error too.
class Recorder {
public:
    explicit Recorder(SerialLink& link) {
        QObject::connect(&link, &SerialLink::dataReceived,
                         [this](const QByteArray& chunk) { chunks.push_back(chunk); });
        QObject::connect(&link, &SerialLink::deviceLost, [this] { ++lost; });
    }
    QByteArray all() const {
        QByteArray bytes;
        for (const QByteArray& c : chunks) {
            bytes += c;
        }
        return bytes;
    }
    std::vector<QByteArray> chunks;
    int lost = 0;
};

// Handles this thread's events while it waits, which is what lets queued signals reach the
// Recorder; a plain sleep would never see them. The condition is tested once more at the end, so
// one met in the last pass before the deadline still counts.
template <typename Done> bool waitFor(Done done, int ms = kPatienceMs) {
    const QDeadlineTimer deadline(ms);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// The condition is never met, so this handles events for the full time. Tests use it to give an
// unwanted extra signal the chance to show up.
void settle(int ms) {
    waitFor([] { return false; }, ms);
}

// The result says only whether the link accepted the bytes, not whether the device got them; tests
// that need that wait for a reply.
bool send(SerialLink& link, std::string_view command) {
    const std::vector<std::uint8_t> bytes = adc::frameCommand(command);
    return link.WriteCommData(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size()));
}

// Every test gets a fresh link that is not yet open, with the recorder attached before StartComm
// so that no early signal is missed. When the port is not named, the fatal failure in SetUp keeps
// the test body from running.
class WinSerialLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        port = envPort("ADC_TEST_PORT");
        ASSERT_FALSE(port.isEmpty()) << "ADC_TEST_PORT names no port";
        link = makeSerialPortLink();
        recorder = std::make_unique<Recorder>(*link);
    }
    QString port;
    std::unique_ptr<SerialLink> link;
    std::unique_ptr<Recorder> recorder;
};

// Opens the name on a link of its own and returns why that failed, after checking that the link
// stayed closed and that the message starts with the name as typed. If the open succeeds, the
// failure is recorded here, and Other is returned, which no caller expects.
OpenFailure failureOpening(const QString& name) {
    auto link = makeSerialPortLink();
    link->CommName = name;
    try {
        link->StartComm();
    } catch (const OpenError& e) {
        EXPECT_FALSE(link->isOpen());
        EXPECT_TRUE(QString::fromStdString(e.what()).startsWith(
            name.isEmpty() ? QStringLiteral("no port name") : name))
            << e.what();
        return e.failure();
    }
    ADD_FAILURE() << name.toStdString() << " opened";
    return OpenFailure::Other;
}

} // namespace

TEST_F(WinSerialLinkTest, StatusQueryGetsTheTenByteFrameAsOneChunk) {
    link->CommName = port;
    link->StartComm();
    ASSERT_TRUE(link->isOpen());
    ASSERT_TRUE(send(*link, adc::kGetStatus));
    ASSERT_TRUE(waitFor([&] { return recorder->all().size() >= 10; }));
    // The wait above ends as soon as ten bytes are in. This pause lets any surplus chunk arrive,
    // so the count below is final.
    settle(200);
    ASSERT_EQ(recorder->chunks.size(), 1U);
    const QByteArray frame = recorder->chunks.front();
    EXPECT_EQ(frame.size(), 10);
    EXPECT_EQ(frame.front(), ':');
    EXPECT_EQ(frame.back(), '*');
    link->StopComm();
    EXPECT_FALSE(link->isOpen());
}

TEST_F(WinSerialLinkTest, QueuedSettingsGoOutWholeAndInOrder) {
    // The simulator's log is checked by the script: every command below,
    // in this order.
    link->CommName = port;
    link->StartComm();
    // Nothing is awaited between the sends, so later commands can pile up behind earlier ones in
    // the link.
    for (const std::string& command :
         {adc::compensationCommand(7), adc::tiltCommand(-5), adc::tiltCommand(80),
          std::string(adc::kMode1), adc::compensationCommand(255), std::string(adc::kMode0)}) {
        ASSERT_TRUE(send(*link, command));
    }
    // Goes last on purpose: as commands leave in order, its reply shows that the settings ahead of
    // it are out before StopComm closes the port.
    ASSERT_TRUE(send(*link, adc::kGetStatus));
    ASSERT_TRUE(waitFor([&] { return recorder->all().size() >= 10; }));
    link->StopComm();
    EXPECT_EQ(recorder->lost, 0);
}

TEST_F(WinSerialLinkTest, BytesReceivedBeforeACloseStillArriveAfterIt) {
    link->CommName = port;
    link->StartComm();
    ASSERT_TRUE(send(*link, adc::kGetStatus));
    // No event is handled meanwhile: the reply waits in the link's hands.
    QThread::msleep(500);
    link->StopComm();
    EXPECT_FALSE(link->isOpen());
    // Nothing may be delivered from inside StopComm. The reply comes only once waitFor handles
    // events, although the port is closed by then.
    EXPECT_TRUE(recorder->chunks.empty());
    ASSERT_TRUE(waitFor([&] { return recorder->all().size() >= 10; }));
    // Exactly ten: the wait accepts more, so this catches bytes delivered twice.
    EXPECT_EQ(recorder->all().size(), 10);
    // A close of our own is no lost device, and nothing is queued any more.
    EXPECT_FALSE(send(*link, adc::kGetStatus));
    settle(300);
    EXPECT_EQ(recorder->lost, 0);
}

TEST_F(WinSerialLinkTest, OpensAgainAfterAClose) {
    for (int round = 0; round < 3; ++round) {
        // Without this, the ten bytes of the round before would end the wait at once and a silent
        // port would pass.
        recorder->chunks.clear();
        link->CommName = port;
        link->StartComm();
        ASSERT_TRUE(send(*link, adc::kGetStatus));
        ASSERT_TRUE(waitFor([&] { return recorder->all().size() >= 10; })) << "round " << round;
        link->StopComm();
    }
    EXPECT_EQ(recorder->lost, 0);
}

TEST_F(WinSerialLinkTest, TheDevicePathFormWorksToo) {
    // For a port named COM3 this opens \\.\COM3, the same device under its full path.
    link->CommName = QStringLiteral("\\\\.\\") + port;
    link->StartComm();
    ASSERT_TRUE(send(*link, adc::kGetStatus));
    ASSERT_TRUE(waitFor([&] { return recorder->all().size() >= 10; }));
    link->StopComm();
}

TEST_F(WinSerialLinkTest, OpenRefusals) {
    link->CommName = port;
    link->StartComm();
    try {
        // The second StartComm must throw and leave the first open untouched, as the isOpen check
        // after the block confirms.
        link->StartComm();
        ADD_FAILURE() << "opened twice";
    } catch (const OpenError& e) {
        EXPECT_EQ(e.failure(), OpenFailure::InUse);
    }
    EXPECT_TRUE(link->isOpen());
    link->StopComm();

    EXPECT_EQ(failureOpening(QString()), OpenFailure::NoPortName);
    EXPECT_EQ(failureOpening(QStringLiteral("COM199")), OpenFailure::NotFound);
    // Character devices that are no serial port, and files, are never kept open.
    EXPECT_EQ(failureOpening(QStringLiteral("NUL")), OpenFailure::NotATerminal);
    EXPECT_EQ(failureOpening(QStringLiteral("\\\\.\\NUL")), OpenFailure::NotATerminal);
    // A file path is turned down as a name that is not found, unlike NUL, which is reported as
    // NotATerminal.
    EXPECT_EQ(failureOpening(QStringLiteral("C:\\windows\\win.ini")), OpenFailure::NotFound);
    EXPECT_EQ(failureOpening(QStringLiteral("\\\\.\\C:\\windows\\win.ini")), OpenFailure::NotFound);
}

TEST_F(WinSerialLinkTest, DiscoveryListsEachMappedPortOnce) {
    // The list keeps the registry's order (wine's is not by number), so only
    // presence, count and the device path are checked.
    const QStringList mapped{port, envPort("ADC_TEST_LOST_PORT")};
    const QList<FoundPort> ports = findPorts();
    for (const QString& name : mapped) {
        ASSERT_FALSE(name.isEmpty());
        int seen = 0;
        for (const FoundPort& p : ports) {
            // Windows ignores case in port names, so the variable may be spelled differently from
            // the registry. The path is compared with the listed spelling.
            if (p.name.compare(name, Qt::CaseInsensitive) == 0) {
                ++seen;
                EXPECT_EQ(p.location, QStringLiteral("\\\\.\\") + p.name);
            }
        }
        EXPECT_EQ(seen, 1) << name.toStdString();
    }
    // Even the ports with adc-sim behind them must appear as ordinary COM ports here.
    for (const FoundPort& p : ports) {
        EXPECT_FALSE(p.isSimulator()) << p.name.toStdString();
    }
}

TEST(WinSerialLinkLost, AHangUpIsOneDeviceLostAndAClosedPort) {
    const QString port = envPort("ADC_TEST_LOST_PORT");
    ASSERT_FALSE(port.isEmpty()) << "ADC_TEST_LOST_PORT names no port";
    auto link = makeSerialPortLink();
    Recorder recorder(*link);
    link->CommName = port;
    link->StartComm();
    // The simulator hangs up after its second command.
    ASSERT_TRUE(send(*link, adc::kGetStatus));
    // Completes the two commands that --hangup-after 2 counts; with one alone the port would stay
    // up and the wait below would time out.
    ASSERT_TRUE(send(*link, adc::kGetStatus));
    ASSERT_TRUE(waitFor([&] { return recorder.lost > 0; }));
    EXPECT_FALSE(link->isOpen());
    // Later commands are refused, and the loss is never told twice.
    EXPECT_FALSE(send(*link, adc::kGetStatus));
    // waitFor returned at the first report, so a repeated one needs this time to show.
    settle(1000);
    EXPECT_EQ(recorder.lost, 1);
    // Closing a link that already lost its device must be accepted and must not report the loss
    // again; the pause after it catches a queued signal.
    link->StopComm();
    settle(200);
    EXPECT_EQ(recorder.lost, 1);
}

int main(int argc, char** argv) {
    // Must exist before the tests run, since waitFor depends on its event handling to deliver
    // queued signals.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
