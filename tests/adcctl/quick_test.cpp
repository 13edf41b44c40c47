// adcctl's status read without Qt and the Qt programs (the panel, adc-alpaca,
// adcctl's own full program) share one port lock: each keeps the other out,
// and a lock that a killed run left behind does not lock the port for good.
#include <gtest/gtest.h>

#include <QLockFile>
#include <QSerialPort>
#include <QSysInfo>
#include <atomic>
#include <csignal>
#include <thread>
#include <unistd.h>

#include "ctl_harness.hpp"
#include "port_opener.hpp"

namespace {

using namespace ctltest;

TEST(QuickStatus, SharesThePortLockWithQSerialPortPrograms) {
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    const std::string lock = lockFileFor(pty.path());
    const QStringList waitLong{"-p", q(pty.path()), "status", "--timeout", "600000"};
    {
        Child reading(QStringLiteral(ADCCTL_BINARY), waitLong);
        ASSERT_TRUE(waitForFile(lock)) << "the port was never opened";
        // What a QSerialPort program reads to tell a live lock from a stale one.
        qint64 pid = 0;
        QString host;
        QString program;
        ASSERT_TRUE(QLockFile(QString::fromStdString(lock)).getLockInfo(&pid, &host, &program));
        EXPECT_EQ(pid, reading.pid());
        EXPECT_EQ(program, QStringLiteral("adcctl"));
        EXPECT_EQ(host, QSysInfo::machineHostName());
        QSerialPort other;
        try {
            adc::serial::openAdcPort(other, q(pty.path()));
            ADD_FAILURE() << "a QSerialPort program opened the port while adcctl read it";
        } catch (const adc::serial::OpenError& error) {
            EXPECT_EQ(error.failure(), adc::serial::OpenFailure::InUse) << error.what();
        }
        reading.signal(SIGTERM);
        EXPECT_EQ(reading.waitForEnd().exitCode, 130);
        EXPECT_FALSE(exists(lock));
    }
    pty.takeAvailable(); // the query of the reading that was ended
    {
        QSerialPort holder;
        adc::serial::openAdcPort(holder, q(pty.path()));
        const Outcome refused = runCtl({"-p", q(pty.path()), "status"});
        EXPECT_EQ(refused.exitCode, 6) << refused.err;
        EXPECT_TRUE(has(refused.err, "in use")) << refused.err;
        EXPECT_EQ(pty.takeAvailable(), Bytes{}) << "a query reached a port in use";
    }
    {
        Child killed(QStringLiteral(ADCCTL_BINARY), waitLong);
        ASSERT_TRUE(waitForFile(lock));
        killed.signal(SIGKILL);
        killed.waitForEnd();
        ASSERT_TRUE(exists(lock)) << "a killed run cleaned up after itself?";
    }
    pty.takeAvailable();
    // The lock of a process that is gone is no reason to refuse the port.
    const Outcome after = runCtl({"-p", q(pty.path()), "status", "--timeout", "50"});
    EXPECT_EQ(after.exitCode, 7) << after.err;
    EXPECT_EQ(pty.takeAvailable(), bytesOf(":GetAl#a\\r\\n"));
    EXPECT_FALSE(exists(lock));
}

// The full program holds the port as firmly, and is named as people know it.
TEST(QuickStatus, AWatchOfTheFullProgramKeepsOthersOutUnderAdcctlsName) {
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    const std::string lock = lockFileFor(pty.path());
    Child watch(QStringLiteral(ADCCTL_BINARY),
                {"-p", q(pty.path()), "status", "--watch", "86400", "--timeout", "20"});
    ASSERT_TRUE(waitForFile(lock)) << "the port was never opened";
    QSerialPort other;
    try {
        adc::serial::openAdcPort(other, q(pty.path()));
        ADD_FAILURE() << "a QSerialPort program opened the port during a watch";
    } catch (const adc::serial::OpenError& error) {
        EXPECT_EQ(error.failure(), adc::serial::OpenFailure::InUse) << error.what();
    }
    EXPECT_TRUE(exists(lock)) << "the watch's lock was taken for a stale one";
    const Outcome second = runCtl({"-p", q(pty.path()), "status"});
    EXPECT_EQ(second.exitCode, 6) << second.err;
    EXPECT_TRUE(has(second.err, "in use by adcctl (pid")) << second.err;
}

// A line that never stops sending (a device streaming at full speed, a
// loop of the far end) must still end in its deadline, with nothing read.
TEST(QuickStatus, ALineThatNeverStopsEndsInItsDeadline) {
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    std::atomic<bool> stop{false};
    std::thread flood([&] {
        // Frames among the noise, so that only the quiet can refuse them.
        const Bytes frames = hex("3A 09 C4 11 94 00 05 00 5A 2A 55 55");
        while (!stop) {
            if (::write(pty.master(), frames.data(), frames.size()) < 0) {
                std::this_thread::yield();
            }
        }
    });
    const Outcome run = runCtl({"-p", q(pty.path()), "status", "--timeout", "300"});
    stop = true;
    flood.join();
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_EQ(run.out, "");
}

} // namespace
