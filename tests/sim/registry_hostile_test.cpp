// The registry against what a hostile or careless hand leaves in the folder,
// with real simulators: nothing blocks, and only a running adc-sim of this
// user, naming the pseudo-terminal it holds, is listed.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <poll.h>
#include <sstream>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim_process.hpp"
#include "sim_registry.hpp"

namespace {

using namespace simtest;
namespace reg = adc::simreg;

// Lists `dir` in a child process, so that a listing that blocks fails the
// test instead of hanging it. Nothing when it did not finish in time.
std::optional<std::vector<reg::SimulatorEntry>> listWithin(const std::string& dir,
                                                           milliseconds patience) {
    int out[2];
    if (pipe(out) != 0) {
        return std::nullopt;
    }
    const pid_t child = fork();
    if (child == 0) {
        close(out[0]);
        std::string text;
        for (const auto& e : reg::liveSimulatorsIn(dir)) {
            text += std::to_string(e.pid) + " " + e.port + "\n";
        }
        _exit(write(out[1], text.data(), text.size()) == static_cast<ssize_t>(text.size()) ? 0 : 1);
    }
    close(out[1]);
    std::string text;
    bool finished = false;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(patience.count())) > 0) {
        char buf[512];
        const ssize_t n = read(out[0], buf, sizeof buf);
        if (n <= 0) {
            finished = n == 0;
            break;
        }
        text.append(buf, static_cast<std::size_t>(n));
    }
    close(out[0]);
    if (!finished) {
        kill(child, SIGKILL);
    }
    waitpid(child, nullptr, 0);
    if (!finished) {
        return std::nullopt;
    }
    std::vector<reg::SimulatorEntry> entries;
    std::istringstream lines(text);
    reg::SimulatorEntry e;
    while (lines >> e.pid >> e.port) {
        entries.push_back(e);
    }
    return entries;
}

class HostileRegistry : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/adc-simreg-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        scratch_ = tmpl;
        dir_ = scratch_ + "/registry";
        ASSERT_EQ(mkdir(dir_.c_str(), 0700), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + scratch_ + "'").c_str()); }

    void clearFolder() { std::system(("rm -rf '" + dir_ + "'/*").c_str()); }
    void write(const std::string& name, const std::string& text) const {
        const std::string path = dir_ + "/" + name;
        const int fd = open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(fd);
    }
    bool exists(const std::string& name) const {
        struct stat st {};
        return lstat((dir_ + "/" + name).c_str(), &st) == 0;
    }

    std::string scratch_;
    std::string dir_;
};

TEST_F(HostileRegistry, NothingButARunningSimulatorsOwnTerminalIsListedAndNothingBlocks) {
    SimProcess sim({"--still"});
    ASSERT_TRUE(sim.started());
    const std::string simPid = std::to_string(sim.pid());
    const std::string port = sim.port();

    // Another pseudo-terminal, not the simulator's.
    const int otherMaster = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(otherMaster, 0);
    ASSERT_EQ(grantpt(otherMaster), 0);
    ASSERT_EQ(unlockpt(otherMaster), 0);
    const std::string otherPty = ptsname(otherMaster);
    // A live process of this user that is no simulator.
    const pid_t bystander = fork();
    if (bystander == 0) {
        pause();
        _exit(0);
    }
    const std::string bystanderPid = std::to_string(bystander);

    struct Case {
        const char* name;
        std::function<void()> make;
        std::string entry; // the entry's name, to see whether it was removed
        bool removed;
    };
    const std::vector<Case> cases = {
        {"a FIFO", [&] { mkfifo((dir_ + "/7777").c_str(), 0600); }, "7777", true},
        {"a FIFO named after the simulator", [&] { mkfifo((dir_ + "/" + simPid).c_str(), 0600); },
         simPid, true},
        {"a symlink to a good entry",
         [&] {
             write(".good", port + "\n");
             symlink((dir_ + "/.good").c_str(), (dir_ + "/" + simPid).c_str());
         },
         simPid, true},
        {"a huge file", [&] { write(simPid, port + std::string(1 << 20, '/')); }, simPid, true},
        {"empty", [&] { write(simPid, ""); }, simPid, true},
        {"pid 1 naming /etc/passwd", [&] { write("1", "/etc/passwd\n"); }, "1", true},
        {"pid 2 naming the simulator's terminal", [&] { write("2", port + "\n"); }, "2", true},
        {"a live process that is no simulator", [&] { write(bystanderPid, port + "\n"); },
         bystanderPid, true},
        {"the simulator naming /etc/passwd", [&] { write(simPid, "/etc/passwd\n"); }, simPid,
         false},
        {"the simulator naming /dev/ptmx", [&] { write(simPid, "/dev/ptmx\n"); }, simPid, false},
        {"the simulator naming another terminal", [&] { write(simPid, otherPty + "\n"); }, simPid,
         false},
        {"an escape sequence before the port",
         [&] { write(simPid, "\x1b]0;owned\x07" + port + "\n"); }, simPid, true},
        {"two lines", [&] { write(simPid, port + "\n/etc/passwd\n"); }, simPid, true},
        {"a relative path", [&] { write(simPid, port.substr(5) + "\n"); }, simPid, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clearFolder();
        c.make();
        const auto listed = listWithin(dir_, kPatience);
        ASSERT_TRUE(listed.has_value()) << "listing blocked";
        EXPECT_TRUE(listed->empty()) << listed->front().port;
        EXPECT_EQ(exists(c.entry), !c.removed);
    }
    if (geteuid() == 0) {
        SCOPED_TRACE("a device node");
        clearFolder();
        ASSERT_EQ(mknod((dir_ + "/" + simPid).c_str(), S_IFCHR | 0600, makedev(1, 3)), 0);
        const auto listed = listWithin(dir_, kPatience);
        ASSERT_TRUE(listed.has_value()) << "listing blocked";
        EXPECT_TRUE(listed->empty());
        EXPECT_FALSE(exists(simPid));
    }

    // And the right entry, among hostile ones, is listed.
    clearFolder();
    mkfifo((dir_ + "/7777").c_str(), 0600);
    write("1", "/etc/passwd\n");
    write(simPid, port + "\n");
    const auto listed = listWithin(dir_, kPatience);
    ASSERT_TRUE(listed.has_value()) << "listing blocked";
    EXPECT_EQ(*listed, (std::vector<reg::SimulatorEntry>{{sim.pid(), port}}));

    kill(bystander, SIGKILL);
    waitpid(bystander, nullptr, 0);
    close(otherMaster);
}

TEST_F(HostileRegistry, ASimulatorIsListedByItsLinkUntilItEnds) {
    const std::string link = scratch_ + "/adc";
    SimProcess sim({"--still", "--link", link});
    ASSERT_TRUE(sim.started());
    write(std::to_string(sim.pid()), link + "\n");
    const auto listed = listWithin(dir_, kPatience);
    ASSERT_TRUE(listed.has_value());
    EXPECT_EQ(*listed, (std::vector<reg::SimulatorEntry>{{sim.pid(), link}}));

    const long pid = sim.pid();
    kill(static_cast<pid_t>(pid), SIGKILL);
    EXPECT_EQ(sim.waitForExit(kPatience), -1);
    const auto after = listWithin(dir_, kPatience);
    ASSERT_TRUE(after.has_value());
    EXPECT_TRUE(after->empty());
    EXPECT_FALSE(exists(std::to_string(pid))) << "a dead simulator's entry is removed";
}

// A simulator of another user names a terminal this user could open only as
// root; it is that user's, and not offered here.
TEST_F(HostileRegistry, AnotherUsersSimulatorIsNotListed) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "running a simulator as another user needs root";
    }
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t setpriv = fork();
    if (setpriv == 0) {
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execlp("setpriv", "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
               ADC_SIM_PATH, "--still", static_cast<char*>(nullptr));
        _exit(127);
    }
    close(out[1]);
    std::string port;
    char c = 0;
    pollfd p{out[0], POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(kPatience.count())) > 0 && read(out[0], &c, 1) == 1 &&
           c != '\n') {
        port += c;
    }
    close(out[0]);
    if (port.empty()) {
        kill(setpriv, SIGKILL);
        waitpid(setpriv, nullptr, 0);
        GTEST_SKIP() << "the user nobody cannot run adc-sim here";
    }
    // setpriv has become adc-sim, under the same pid.
    write(std::to_string(setpriv), port + "\n");
    const auto listed = listWithin(dir_, kPatience);
    kill(setpriv, SIGTERM);
    waitpid(setpriv, nullptr, 0);
    ASSERT_TRUE(listed.has_value()) << "listing blocked";
    EXPECT_TRUE(listed->empty()) << listed->front().port;
}

} // namespace
