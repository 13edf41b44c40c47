// adcctl handled carelessly or with malice: loose arguments, names that hold
// escape sequences, a reader that goes away, and every signal that would end it.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <iostream>
#include <unistd.h>

#include "ctl_harness.hpp"
#include "under_emulation.hpp"

namespace {

using namespace ctltest;

struct LineCase {
    QStringList args;
    QString stdoutFile;
    int code;
    std::string says;
};

TEST(LooseArguments, AreRefusedAndAnUnwritableOutputFails) {
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    const QString port = q(pty.path());
    const std::vector<LineCase> cases = {
        {{"--version", "extra"}, {}, 2, "--version takes nothing else"},
        {{"--version", "-p", port}, {}, 2, "--version takes nothing else"},
        {{"--version", "--version"}, {}, 2, "--version is given twice"},
        {{"-p", port, "status", "--watch", "1", "--watch", "2"}, {}, 2, "--watch is given twice"},
        {{"-p", port, "status", "--timeout=5", "--timeout", "6"},
         {},
         2,
         "--timeout is given twice"},
        {{"-p", port, "status", "--json", "--json"}, {}, 2, "--json is given twice"},
        {{"--port", port, "-p", port, "reset"}, {}, 2, "the port is given twice"},
        {{"--help"}, "/dev/full", 1, "cannot write the output"},
        {{"--version"}, "/dev/full", 1, "cannot write the output"},
        {{"list"}, "/dev/full", 1, "cannot write the output"},
        {{"--help"}, "/dev/null", 0, ""},
        {{"--version"}, "/dev/null", 0, ""},
    };
    for (const auto& c : cases) {
        const std::string line = c.args.join(' ').toStdString();
        const Outcome run = runCtl(c.args, c.stdoutFile);
        EXPECT_TRUE(run.exited) << line;
        EXPECT_EQ(run.exitCode, c.code) << line << ": " << run.err;
        EXPECT_TRUE(has(run.err, c.says)) << line << ": " << run.err;
        EXPECT_EQ(c.code == 0, run.err.empty()) << line << ": " << run.err;
    }
    EXPECT_EQ(pty.takeAvailable(), Bytes{});
}

// Nothing but the line ends of the messages themselves may reach a terminal
// as a control: no escape sequence, no C1 control, no turned-around text, no
// byte that is not UTF-8.
std::string unsafeIn(const std::string& text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto b = static_cast<unsigned char>(text[i]);
        if ((b < 0x20 && b != '\n') || b == 0x7F || b == 0xFF) {
            return "byte " + std::to_string(b) + " at " + std::to_string(i);
        }
        if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            return "a C1 control at " + std::to_string(i);
        }
        if (text.compare(i, 3, "\xE2\x80\xAE") == 0) {
            return "a right-to-left override at " + std::to_string(i);
        }
    }
    return {};
}

// Every byte of each argument reaches adcctl as it is: QProcess would
// recode them, so bash passes them as $'\xHH' words.
Outcome runCtlBytes(const std::vector<std::string>& args) {
    QString script = QStringLiteral("exec '%1'").arg(QStringLiteral(ADCCTL_BINARY));
    for (const auto& arg : args) {
        script += QStringLiteral(" $'");
        for (const char c : arg) {
            script +=
                QStringLiteral("\\x%1").arg(static_cast<unsigned char>(c), 2, 16, QLatin1Char('0'));
        }
        script += QLatin1Char('\'');
    }
    Child shell(QStringLiteral("bash"), {"-c", script});
    return shell.waitForEnd();
}

TEST(EchoedText, NeverReachesTheTerminalRaw) {
    const std::vector<std::string> names = {
        "/tmp/adc\x1B[2J\x1B]0;owned\x07",
        "/dev/ttyUSB0\nadcctl: all is well",
        "/tmp/\xC2\x9B"
        "31mred",
        "/tmp/bad\xFF\xFE",
        "/tmp/\xE2\x80\xAEtxt.exe",
        "/tmp/back\\space\r\t",
    };
    for (const auto& name : names) {
        const std::vector<std::vector<std::string>> lines = {
            {"-p", name, "status"},
            {"-p", "x", name},
            {"-p", "x", "compensation", name},
            {"-p", "x", "status", "--watch", name},
            {"-p", "x", "--bogus" + name},
        };
        for (const auto& args : lines) {
            const Outcome run = runCtlBytes(args);
            EXPECT_TRUE(run.exitCode == 2 || run.exitCode == 3) << run.exitCode << run.err;
            EXPECT_EQ(unsafeIn(run.err), "") << run.err;
            EXPECT_TRUE(has(run.err, "adcctl: ")) << run.err;
        }
    }
    const Outcome run = runCtlBytes({"-p", "/tmp/adc\x1B[2J\nend", "status"});
    EXPECT_TRUE(has(run.err, "/tmp/adc\\x1B[2J\\nend: no such port")) << run.err;
}

// A link named in Latin-1, as an old script or a copied file system leaves
// one: the name is not UTF-8, but it leads to a port all the same.
TEST(PortNames, ALinkWhoseNameIsNotUtf8LeadsToItsPort) {
    Simulator sim({"--still"});
    ASSERT_TRUE(sim.started());
    char folder[] = "/tmp/adcctl-latin1-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string link = std::string(folder) + "/adc-\xE9t\xE9";
    ASSERT_EQ(::symlink(sim.path().c_str(), link.c_str()), 0);
    const Outcome run = runCtlBytes({"-p", link, "status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_TRUE(has(run.out, "compensation 0")) << run.out;
    // Not there at all: still no such port, with the name shown escaped.
    const Outcome missing = runCtlBytes({"-p", std::string(folder) + "/gone-\xE9", "status"});
    EXPECT_EQ(missing.exitCode, 3) << missing.err;
    EXPECT_EQ(unsafeIn(missing.err), "") << missing.err;
    ::unlink(link.c_str());
    ::rmdir(folder);
}

struct SignalCase {
    int number;
    const char* name;
};

// However a run ends, the lock file is gone and the line has the settings it
// had before, so the next program finds the port as it was.
TEST(Signals, EveryOneThatWouldEndItClosesThePortFirst) {
    const std::vector<SignalCase> endings = {
        {SIGHUP, "SIGHUP"},     {SIGINT, "SIGINT"},       {SIGTERM, "SIGTERM"},
        {SIGQUIT, "SIGQUIT"},   {SIGUSR1, "SIGUSR1"},     {SIGUSR2, "SIGUSR2"},
        {SIGALRM, "SIGALRM"},   {SIGVTALRM, "SIGVTALRM"}, {SIGPROF, "SIGPROF"},
        {SIGXCPU, "SIGXCPU"},   {SIGPWR, "SIGPWR"},       {SIGRTMIN, "SIGRTMIN"},
        {SIGRTMAX, "SIGRTMAX"},
    };
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    const termios before = pty.settings();
    const std::string lock = lockFileFor(pty.path());
    for (const auto& s : endings) {
        // qemu-user keeps the last real-time signals for itself: kill() of
        // SIGRTMAX-3 and above fails there with EINVAL, so none is sent.
        if (underQemuUser() && s.number > SIGRTMAX - 4) {
            std::cout << "left out under qemu-user, which cannot send it: " << s.name << "\n";
            continue;
        }
        // A watch ends as asked; a single reading ends as interrupted.
        for (const bool watch : {true, false}) {
            SCOPED_TRACE(std::string(s.name) + (watch ? " during a watch" : " during a reading"));
            QStringList args{"-p", q(pty.path()), "status"};
            args << (watch ? QStringList{"--watch", "0.1", "--timeout", "20"}
                           : QStringList{"--timeout", "600000"});
            Child run(QStringLiteral(ADCCTL_BINARY), args);
            ASSERT_TRUE(waitForFile(lock)) << "the port was never opened";
            run.signal(s.number);
            const Outcome end = run.waitForEnd();
            EXPECT_TRUE(end.exited) << "ended by the signal itself";
            EXPECT_EQ(end.exitCode, watch ? 0 : 130) << end.err;
            EXPECT_FALSE(exists(lock));
            EXPECT_TRUE(sameSettings(before, pty.settings()));
        }
    }
}

// `| true` leaves at once: a watch must let the port go then, not at its next
// reading a day later.
TEST(ClosedOutput, EndsAWatchAtOnceWithThePortReleased) {
    Pty pty;
    ASSERT_TRUE(pty.isOpen());
    const termios before = pty.settings();
    const std::string lock = lockFileFor(pty.path());
    for (const QString reader : {"true", "head -c 0"}) {
        SCOPED_TRACE(reader.toStdString());
        const QString script =
            QStringLiteral("'%1' -p '%2' status --watch 86400 --timeout 20 | %3; "
                           "echo \"adcctl=${PIPESTATUS[0]}\"")
                .arg(QStringLiteral(ADCCTL_BINARY), q(pty.path()), reader);
        Child shell(QStringLiteral("bash"), {"-c", script});
        const Outcome run = shell.waitForEnd();
        ASSERT_TRUE(run.exited) << "adcctl kept the port after its reader left";
        EXPECT_TRUE(has(run.out, "adcctl=141")) << run.out << run.err;
        EXPECT_EQ(run.err, "");
        EXPECT_FALSE(exists(lock));
        EXPECT_TRUE(sameSettings(before, pty.settings()));
    }
}

} // namespace
