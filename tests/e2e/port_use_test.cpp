// The look for other users of a port, piece by piece: the kernel's answer on
// sessions against real terminals and real sessions, the family walk through
// a /proc of the test's own making (whose descriptors lead to a real
// pseudo-terminal), and the descriptor the look holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "held_pty.hpp"
#include "holder_look.hpp"
#include "port_use.hpp"
#include "session_probe.hpp"

namespace fs = std::filesystem;
using adc::serial::SessionProbe;

namespace {

// A pseudo-terminal whose master side alone is held here.
struct MasterOnly {
    int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    std::string slave;
    MasterOnly() {
        if (master >= 0 && ::grantpt(master) == 0 && ::unlockpt(master) == 0) {
            slave = ::ptsname(master);
        }
    }
    ~MasterOnly() { ::close(master); }
    dev_t device() const {
        struct stat st {};
        ::stat(slave.c_str(), &st);
        return st.st_rdev;
    }
};

// A child that makes the terminal its session's controlling terminal, the
// way a login or a terminal window starts its shell, and waits.
pid_t startSessionOn(const std::string& tty) {
    int ready[2];
    if (::pipe(ready) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setsid();
        const int fd = ::open(tty.c_str(), O_RDWR | O_NOCTTY);
        const char ok = fd >= 0 && ::ioctl(fd, TIOCSCTTY, 0) == 0 ? 'y' : 'n';
        (void)!::write(ready[1], &ok, 1);
        ::pause();
        ::_exit(0);
    }
    ::close(ready[1]);
    char ok = 'n';
    (void)!::read(ready[0], &ok, 1);
    ::close(ready[0]);
    return ok == 'y' ? pid : -1;
}

void stop(pid_t pid) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);
}

SessionProbe probe(const std::string& tty) {
    const int fd = ::open(tty.c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    const SessionProbe answer = adc::serial::probeSession(fd);
    ::close(fd);
    return answer;
}

} // namespace

TEST(SessionProbe, TheKernelSaysWhetherASessionHasTheTerminal) {
    MasterOnly pty;
    ASSERT_FALSE(pty.slave.empty());
    EXPECT_EQ(probe(pty.slave), SessionProbe::Free);
    // Asked twice: a free terminal is handed back, not kept by the probe's child.
    EXPECT_EQ(probe(pty.slave), SessionProbe::Free);

    const pid_t session = startSessionOn(pty.slave);
    ASSERT_GT(session, 0) << "the session could not take a terminal the probe had asked about";
    EXPECT_EQ(probe(pty.slave), SessionProbe::Controlling);
    // The session is left as it was: still alive, still holding its terminal.
    EXPECT_EQ(probe(pty.slave), SessionProbe::Controlling);
    int status = 0;
    EXPECT_EQ(::waitpid(session, &status, WNOHANG), 0) << "the probe signalled the session";
    stop(session);
    EXPECT_EQ(probe(pty.slave), SessionProbe::Free);
}

TEST(SessionProbe, AFreeTerminalSeesNoHangUpNoSignalAndNoChange) {
    // Another program holds the line open (no session); the probe must leave
    // its settings, its input and the program itself alone.
    adc::test::HeldPty pty(adc::test::HeldPty::Settings::Raw);
    ASSERT_TRUE(pty.isOpen());
    ASSERT_EQ(::write(pty.master(), "typed", 5), 5);
    termios before{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &before), 0);

    adc::serial::DeviceHold hold;
    const auto use = adc::serial::findPortUse(pty.path(), &hold);
    EXPECT_EQ(use.kind, adc::serial::PortUseKind::Free); // the holder is this process
    EXPECT_TRUE(hold.holds());

    termios after{};
    ASSERT_EQ(::tcgetattr(pty.slave(), &after), 0);
    EXPECT_EQ(before.c_lflag, after.c_lflag);
    EXPECT_EQ(before.c_iflag, after.c_iflag);
    EXPECT_EQ(before.c_cflag, after.c_cflag);
    int waiting = 0;
    ASSERT_EQ(::ioctl(pty.slave(), FIONREAD, &waiting), 0);
    EXPECT_EQ(waiting, 5) << "the look flushed or read what was typed";
    pollfd hup{pty.slave(), POLLIN, 0};
    ASSERT_EQ(::poll(&hup, 1, 0), 1);
    EXPECT_EQ(hup.revents & POLLHUP, 0);
}

TEST(DeviceHold, TheLookKeepsTheLineFromALastCloseUntilTheOpen) {
    // socat's pty: nothing holds the slave side but whoever opens it, and its
    // master reads the slave's last close as the end of the line.
    MasterOnly pty;
    ASSERT_FALSE(pty.slave.empty());
    const int first = ::open(pty.slave.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(first, 0);
    ::close(first); // the master now shows a hang-up until the next open
    const auto hungUp = [&] {
        pollfd p{pty.master, POLLIN, 0};
        return ::poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
    };
    ASSERT_TRUE(hungUp());
    adc::serial::DeviceHold hold;
    adc::serial::findPortUse(pty.slave, &hold);
    EXPECT_FALSE(hungUp()) << "the look's descriptor was not kept";
    hold.release();
    EXPECT_TRUE(hungUp());
}

namespace {

// A /proc of the test's own: processes with a parent, threads with
// children, and descriptors that are links to real files.
class FakeProc {
public:
    FakeProc()
        : root_(fs::temp_directory_path() / ("adc-fake-proc-" + std::to_string(::getpid()))) {
        fs::remove_all(root_);
        fs::create_directories(root_);
    }
    ~FakeProc() { fs::remove_all(root_); }

    // A process with one thread (or more) and the descriptors given.
    void process(long pid, long parent, const std::string& name,
                 const std::vector<std::string>& fds = {}, const std::vector<long>& threads = {}) {
        const fs::path dir = root_ / std::to_string(pid);
        fs::create_directories(dir / "fd");
        fs::create_directories(dir / "fdinfo");
        write(dir / "stat", std::to_string(pid) + " (" + name + ") S " + std::to_string(parent) +
                                " " + std::to_string(pid) + " 0 0 -1 4194560\n");
        write(dir / "comm", name + "\n");
        fs::create_directories(dir / "task" / std::to_string(pid));
        for (const long tid : threads) {
            fs::create_directories(dir / "task" / std::to_string(tid));
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            fs::create_symlink(fds[i], dir / "fd" / std::to_string(i));
        }
        children_[parent].push_back(pid);
        threadOf_[pid] = pid;
    }
    // The child was made by this thread of its parent, not the first.
    void madeByThread(long child, long parent, long tid) {
        auto& list = children_[parent];
        list.erase(std::remove(list.begin(), list.end(), child), list.end());
        byThread_[{parent, tid}].push_back(child);
    }
    void fdinfo(long pid, int fd, const std::string& text) {
        write(root_ / std::to_string(pid) / "fdinfo" / std::to_string(fd), text);
    }
    // Writes every children file; call once the tree is whole.
    std::string root() {
        for (const auto& [pid, tid] : threadOf_) {
            writeChildren(pid, tid, children_[pid]);
        }
        for (const auto& [key, list] : byThread_) {
            writeChildren(key.first, key.second, list);
        }
        return root_.string();
    }

private:
    static void write(const fs::path& path, const std::string& text) {
        std::ofstream(path) << text;
    }
    void writeChildren(long pid, long tid, const std::vector<long>& list) {
        std::string text;
        for (const long child : list) {
            text += std::to_string(child) + " ";
        }
        write(root_ / std::to_string(pid) / "task" / std::to_string(tid) / "children", text);
    }

    fs::path root_;
    std::map<long, std::vector<long>> children_;
    std::map<std::pair<long, long>, std::vector<long>> byThread_;
    std::map<long, long> threadOf_;
};

} // namespace

TEST(HolderLook, TheNearestHolderIsFoundAndTheFarEndIsNoHolder) {
    adc::test::HeldPty pty; // a real device for the fake descriptors to lead to
    ASSERT_TRUE(pty.isOpen());
    struct stat node {};
    ASSERT_EQ(::stat(pty.path().c_str(), &node), 0);
    const long index = static_cast<long>((major(node.st_rdev) - 136) * 256 + minor(node.st_rdev));
    const std::string tty = pty.path();

    struct Case {
        const char* what;
        std::function<void(FakeProc&)> tree; // self is 100, under 10, under 1
        long found;                          // 0: none
        bool finished;
        adc::serial::LookBudget budget{};
    };
    const std::vector<Case> cases = {
        {"a sibling holds it: the test's own `sleep`",
         [&](FakeProc& p) {
             p.process(101, 10, "sleep", {"/dev/null", tty});
         },
         101, true},
        {"a child of this process holds it",
         [&](FakeProc& p) { p.process(102, 100, "cat", {tty}); }, 102, true},
        {"the parent holds it and is no far end",
         [&](FakeProc& p) { p.process(10, 1, "sh", {tty}, {}); }, 10, true},
        {"a cousin in another tab, under the grandparent",
         [&](FakeProc& p) {
             p.process(20, 1, "bash");
             p.process(21, 20, "screen", {"pipe:[7]", tty});
         },
         21, true},
        {"the nearer of two holders is named",
         [&](FakeProc& p) {
             p.process(20, 1, "bash");
             p.process(21, 20, "far", {tty});
             p.process(103, 10, "near", {tty});
         },
         103, true},
        {"the far end holds the master of this very terminal",
         [&](FakeProc& p) {
             p.process(101, 10, "adc-sim", {"/dev/ptmx", tty});
             p.fdinfo(101, 0, "pos:\t0\nflags:\t02\ntty-index:\t" + std::to_string(index) + "\n");
         },
         0, true},
        {"the master of another terminal makes no far end",
         [&](FakeProc& p) {
             p.process(101, 10, "socat", {"/dev/ptmx", tty});
             p.fdinfo(101, 0, "tty-index:\t" + std::to_string(index + 1) + "\n");
         },
         101, true},
        {"a child made by a second thread of its parent",
         [&](FakeProc& p) {
             p.process(20, 1, "terminal", {}, {25});
             p.process(21, 20, "screen", {tty});
             p.madeByThread(21, 20, 25);
         },
         21, true},
        {"past the budget of processes the look stops and says so",
         [&](FakeProc& p) {
             for (long pid = 101; pid < 110; ++pid) {
                 p.process(pid, 10, "idle", {"/dev/null"});
             }
             p.process(20, 1, "bash");
             p.process(21, 20, "screen", {tty});
         },
         0,
         false,
         {4, 128}},
        {"past the budget of descriptors likewise",
         [&](FakeProc& p) {
             p.process(101, 10, "busy", std::vector<std::string>(40, "/dev/null"));
             p.process(102, 10, "screen", {tty});
         },
         0,
         false,
         {16, 20}},
    };
    for (const Case& c : cases) {
        FakeProc proc;
        proc.process(1, 0, "init");
        proc.process(10, 1, "sh");
        proc.process(100, 10, "adcctl", {tty}); // self holds it too: never its own holder
        c.tree(proc);
        const auto look = adc::serial::lookForHolder(node.st_rdev, 100, c.budget, proc.root());
        EXPECT_EQ(look.holder ? look.holder->pid : 0, c.found) << c.what;
        if (look.holder) {
            EXPECT_FALSE(look.holder->name.empty()) << c.what;
        }
        EXPECT_EQ(look.finished, c.finished) << c.what;
        EXPECT_LE(look.processes, c.budget.processes) << c.what;
        EXPECT_LE(look.entries, c.budget.entries) << c.what;
    }
}
