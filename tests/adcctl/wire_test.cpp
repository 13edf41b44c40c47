// adcctl against a pseudo-terminal whose far end the test reads: the bytes on
// the wire, the refusals, and the port left as it was found.
#include <gtest/gtest.h>

#include <QSerialPort>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ctl_harness.hpp"
#include "port_opener.hpp"

namespace {

using namespace ctltest;

const Bytes kStatusQuery = hex("3A 47 65 74 41 6C 23 61 5C 72 5C 6E");

class WireTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(pty.isOpen()); }
    Pty pty;
};

// Unconfirmed, a setting is its twelve bytes alone; confirmed, the status
// queries that read it back follow them (see confirm_test.cpp).
TEST_F(WireTest, EachSettingGoesOutAsItsTwelveBytesAndNothingElse) {
    struct Case {
        QStringList args;
        Bytes wire;
    };
    const std::vector<Case> cases = {
        {{"compensation", "7"}, hex("3A 43 6F 30 30 37 23 61 5C 72 5C 6E")},
        {{"compensation", "255"}, bytesOf(":Co255#a\\r\\n")},
        {{"mode", "0"}, bytesOf(":Mode0#a\\r\\n")},
        {{"mode", "1"}, bytesOf(":Mode1#a\\r\\n")},
        {{"reset"}, bytesOf(":Reset#a\\r\\n")},
        {{"tilt", "-5"}, bytesOf(":Ti-05#a\\r\\n")},
        {{"tilt", "0"}, bytesOf(":Ti-00#a\\r\\n")},
        {{"tilt", "80"}, bytesOf(":Ti+80#a\\r\\n")},
    };
    for (const auto& c : cases) {
        const Outcome run =
            runCtl(QStringList{"-p", q(pty.path())} + c.args + QStringList{"--no-confirm"});
        EXPECT_TRUE(run.exited && run.exitCode == 0) << run.exitCode << run.err;
        EXPECT_EQ(run.err, "");
        // Drained before exit: everything is there the moment the process is gone.
        EXPECT_EQ(pty.takeAvailable(), c.wire) << c.args.join(' ').toStdString();
    }
}

TEST_F(WireTest, AStatusReadAsksOnceAndReportsTheMissingAnswer) {
    const Outcome run = runCtl({"-p", q(pty.path()), "status", "--timeout", "50"});
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_TRUE(has(run.err, pty.path() + ": no answer within 50 ms")) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(pty.takeAvailable(), kStatusQuery);
}

TEST_F(WireTest, RefusedValuesSendNothing) {
    const std::vector<QStringList> cases = {
        {"compensation", "256"},
        {"compensation", "-1"},
        {"compensation", "abc"},
        {"tilt", "81"},
        {"tilt", "-81"},
        {"mode", "2"},
        {"status", "--watch", "0"},
        {"status", "--timeout", "0"},
        {"reset", "now"},
    };
    for (const auto& args : cases) {
        const Outcome run = runCtl(QStringList{"-p", q(pty.path())} + args);
        EXPECT_EQ(run.exitCode, 2) << args.join(' ').toStdString();
        EXPECT_TRUE(has(run.err, "Usage: adcctl")) << run.err;
        EXPECT_EQ(pty.takeAvailable(), Bytes{}) << args.join(' ').toStdString();
    }
    // The same port does receive a command that is in range.
    EXPECT_EQ(runCtl({"-p", q(pty.path()), "tilt", "80", "--no-confirm"}).exitCode, 0);
    EXPECT_EQ(pty.takeAvailable(), bytesOf(":Ti+80#a\\r\\n"));
}

TEST_F(WireTest, APortHeldByAnotherProgramIsInUseNotAPermissionProblem) {
    QSerialPort holder;
    adc::serial::openAdcPort(holder, q(pty.path()));
    const Outcome run = runCtl({"-p", q(pty.path()), "compensation", "7"});
    EXPECT_EQ(run.exitCode, 6) << run.err;
    EXPECT_TRUE(has(run.err, "in use")) << run.err;
    EXPECT_FALSE(has(run.err, "dialout")) << run.err;
    EXPECT_EQ(pty.takeAvailable(), Bytes{});
}

// Joining a group is advised only where the device's group gives access: a
// serial port's dialout, never a console's or a terminal's group.
TEST_F(WireTest, APortWeMayNotOpenGetsTheGroupHintOnlyWhereItHelps) {
    struct Case {
        const char* group; // nullptr: leave the pty's own
        mode_t mode;
        bool hint;
    };
    std::vector<Case> cases;
    if (::geteuid() == 0) {
        if (::getgrnam("dialout") != nullptr) {
            cases.push_back({"dialout", 0660, true});
        }
        cases.push_back({"root", 0600, false});
        if (::getgrnam("tty") != nullptr) {
            cases.push_back({"tty", 0620, false});
        }
    } else {
        cases.push_back({nullptr, 0, false}); // our own pty, group tty, closed to all
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.group ? c.group : "own");
        QStringList command{"-p", q(pty.path()), "status"};
        QString program = QStringLiteral(ADCCTL_BINARY);
        if (c.group != nullptr) {
            // Root opens anything; an unprivileged user meets the device's owner and mode.
            ASSERT_EQ(::chown(pty.path().c_str(), 0, ::getgrnam(c.group)->gr_gid), 0);
            command =
                QStringList{"--reuid=65534", "--regid=65534", "--clear-groups", program} + command;
            program = QStringLiteral("setpriv");
        }
        ASSERT_EQ(::chmod(pty.path().c_str(), c.mode), 0);
        Child child(program, command);
        const Outcome run = child.waitForEnd();
        if (program == QStringLiteral("setpriv") && (run.exitCode == 126 || run.exitCode == 127)) {
            GTEST_SKIP() << "the unprivileged user cannot run adcctl here: " << run.err;
        }
        EXPECT_EQ(run.exitCode, 5) << run.err;
        EXPECT_TRUE(has(run.err, "permission denied")) << run.err;
        EXPECT_EQ(has(run.err, "sudo usermod -aG dialout $USER"), c.hint) << run.err;
        EXPECT_EQ(pty.takeAvailable(), Bytes{});
    }
}

// A symlink and its device are one port: one lock, one holder.
TEST_F(WireTest, ASymlinkToAHeldPortIsInUse) {
    QTemporaryDir dir;
    const std::string link = dir.filePath("adc").toStdString();
    ASSERT_EQ(::symlink(pty.path().c_str(), link.c_str()), 0);
    for (const auto& [held, tried] : {std::pair{link, pty.path()}, std::pair{pty.path(), link}}) {
        QSerialPort holder;
        adc::serial::openAdcPort(holder, q(held));
        const Outcome run = runCtl({"-p", q(tried), "compensation", "7"});
        EXPECT_EQ(run.exitCode, 6) << run.err;
        EXPECT_TRUE(has(run.err, tried + ": in use")) << run.err;
        EXPECT_EQ(pty.takeAvailable(), Bytes{});
    }
}

TEST(PortErrors, WhatIsNoSerialPortIsNamedAsSuch) {
    QTemporaryDir dir;
    const QString loop = dir.filePath("loop");
    ASSERT_EQ(
        ::symlink(dir.filePath("back").toLocal8Bit().constData(), loop.toLocal8Bit().constData()),
        0);
    ASSERT_EQ(
        ::symlink(loop.toLocal8Bit().constData(), dir.filePath("back").toLocal8Bit().constData()),
        0);
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    file.write("not a port\n");
    file.flush();
    struct Case {
        QString port;
        int code;
        std::string says;
    };
    const std::vector<Case> cases = {
        {file.fileName(), 4, "not a serial port"},
        {"/dev/null", 4, "not a serial port"},
        {"/tmp", 4, "not a serial port"},
        {"/dev/ttyADCCTL-none", 3, "no such port"},
        {"ttyADCCTL-none", 3, "/dev/ttyADCCTL-none: no such port"},
        {"/dev/ptmx", 4, "not a serial port"},
        {loop, 3, "loops back on itself"},
    };
    for (const auto& c : cases) {
        const Outcome run = runCtl({"-p", c.port, "compensation", "7"});
        EXPECT_EQ(run.exitCode, c.code) << c.port.toStdString() << ": " << run.err;
        EXPECT_TRUE(has(run.err, c.says)) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
    file.seek(0);
    EXPECT_EQ(file.readAll(), QByteArray("not a port\n"));
}

// However a run ends, the next program finds the port unlocked and with the
// settings it had before.
TEST_F(WireTest, EveryEndLeavesThePortUnlockedAndItsSettingsRestored) {
    const termios before = pty.settings();
    const Outcome timedOut = runCtl({"-p", q(pty.path()), "status", "--timeout", "50"});
    EXPECT_EQ(timedOut.exitCode, 7);
    EXPECT_TRUE(sameSettings(before, pty.settings()));

    const Outcome sent = runCtl({"-p", q(pty.path()), "mode", "1", "--no-confirm"});
    EXPECT_EQ(sent.exitCode, 0);
    EXPECT_TRUE(sameSettings(before, pty.settings()));

    for (const int number : {SIGINT, SIGTERM}) {
        Child watch(QStringLiteral(ADCCTL_BINARY),
                    {"-p", q(pty.path()), "status", "--watch", "0.1", "--timeout", "20"});
        ASSERT_TRUE(watch.waitForErrLines(1)); // the port is open and the watch running
        watch.signal(number);
        const Outcome run = watch.waitForEnd();
        EXPECT_TRUE(run.exited) << "killed by signal " << number;
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_TRUE(sameSettings(before, pty.settings())) << "signal " << number;
    }

    QSerialPort next;
    EXPECT_NO_THROW(adc::serial::openAdcPort(next, q(pty.path())));
}

} // namespace
