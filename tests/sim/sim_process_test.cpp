// The real adc-sim over its pseudo-terminal, checked byte for byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "sim_process.hpp"
#include "sim_registry.hpp"

namespace {

using namespace simtest;

const std::string kQuery = ":GetAl#a\\r\\n";

std::string cmd(std::string_view text) {
    return std::string(text) + "a\\r\\n";
}

struct ReplyCase {
    const char* name;
    std::vector<std::string> writes; // each goes out in one write()
    const char* expected;            // the reply to the final query, in hexadecimal
};

TEST(SimProcess, AnswersTheStatusQueryWithItsState) {
    const ReplyCase cases[] = {
        {"fresh device", {kQuery}, "3A09C411940000005A2A"},
        {"settings taken",
         {cmd(":Co128#") + cmd(":Mode1#") + cmd(":Ti+80#"), kQuery},
         "3A09C41194008001AA2A"},
        {"the other extremes", {cmd(":Co255#"), cmd(":Ti-80#"), kQuery}, "3A09C4119400FF000A2A"},
        {"mode set and set back", {cmd(":Mode1#"), cmd(":Mode0#"), kQuery}, "3A09C411940000005A2A"},
        {"values out of range change nothing",
         {cmd(":Co256#") + cmd(":Ti+81#") + cmd(":Mode2#") + cmd(":Ti+00#"), kQuery},
         "3A09C411940000005A2A"},
        {"garbage and a broken command are ignored",
         {"\x01\xFFxyz#*", ":Co0", "12#a\\r\\n", ":Mode1#\r\n", ":Ti+1:Ti+05#a\\r", "\\n", kQuery},
         "3A09C41194000C005F2A"},
        {"a command with the wrong ending does nothing",
         {":Mode1#a\\r\\r" + cmd(":Co007#"), ":Mode1#a\\n\\r", kQuery},
         "3A09C41194000700"
         "5A2A"},
    };
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        SimProcess sim({"--still"});
        ASSERT_TRUE(sim.started());
        PortClient client(sim.port());
        ASSERT_TRUE(client.isOpen());
        for (const auto& w : tc.writes) {
            ASSERT_TRUE(client.send(w));
        }
        EXPECT_EQ(client.receive(10).bytes, hex(tc.expected));
        EXPECT_TRUE(client.receive(1, milliseconds(100)).bytes.empty()) << "one reply only";
    }
}

TEST(SimProcess, ClientsMayCloseAndReopenThePort) {
    SimProcess sim({"--still"});
    ASSERT_TRUE(sim.started());
    {
        PortClient first(sim.port());
        ASSERT_TRUE(first.send(cmd(":Co042#")));
    }
    // Time for the simulator to notice, had the close hung up its end.
    std::this_thread::sleep_for(milliseconds(200));
    for (int round = 0; round < 2; ++round) {
        PortClient again(sim.port());
        ASSERT_TRUE(again.isOpen());
        ASSERT_TRUE(again.send(kQuery));
        EXPECT_EQ(again.receive(10).bytes, hex("3A09C41194002A005A2A"));
    }
}

TEST(SimProcess, RestartIsSilentThenComesBackWithDefaults) {
    SimProcess sim({"--still"});
    ASSERT_TRUE(sim.started());
    PortClient client(sim.port());
    ASSERT_TRUE(client.send(cmd(":Co128#") + cmd(":Mode1#") + cmd(":Ti+80#")));
    // Queries right behind the restart, in the same write and a moment later,
    // reach a board that is restarting.
    ASSERT_TRUE(client.send(cmd(":Reset#") + kQuery));
    std::this_thread::sleep_for(milliseconds(50));
    ASSERT_TRUE(client.send(kQuery));
    EXPECT_TRUE(client.receive(1, milliseconds(250)).bytes.empty()) << "answered while restarting";
    PortClient::Received got;
    for (int attempt = 0; attempt < 10 && got.bytes.empty(); ++attempt) {
        got = client.receive(10, milliseconds(500));
        if (got.bytes.empty()) {
            ASSERT_TRUE(client.send(kQuery));
        }
    }
    if (got.bytes.size() < 10) {
        const auto rest = client.receive(10 - got.bytes.size());
        got.bytes.insert(got.bytes.end(), rest.bytes.begin(), rest.bytes.end());
    }
    EXPECT_EQ(got.bytes, hex("3A09C411940000005A2A"));
}

TEST(SimProcess, FixedFrameAnswersEveryQuery) {
    SimProcess sim({"--frame", "3A09C41194008001B42A"});
    ASSERT_TRUE(sim.started());
    PortClient client(sim.port());
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(client.send(cmd(":Mode0#") + kQuery));
        EXPECT_EQ(client.receive(10).bytes, hex("3A09C41194008001B42A"));
    }
}

TEST(SimProcess, SilentNeverAnswers) {
    SimProcess sim({"--silent", "--still"});
    ASSERT_TRUE(sim.started());
    PortClient client(sim.port());
    ASSERT_TRUE(client.send(kQuery + kQuery));
    EXPECT_TRUE(client.receive(1, milliseconds(1000)).bytes.empty());
}

TEST(SimProcess, SplitRepliesArriveWholeInMoreThanOneRead) {
    SimProcess sim({"--still", "--split-ms", "20"});
    ASSERT_TRUE(sim.started());
    PortClient client(sim.port());
    // A test delayed past the gap sees both parts at once, so one split read
    // among several replies is what is asked for.
    bool seenSplit = false;
    for (int i = 0; i < 8 && !seenSplit; ++i) {
        ASSERT_TRUE(client.send(kQuery));
        const auto got = client.receive(10);
        ASSERT_EQ(got.bytes, hex("3A09C411940000005A2A"));
        seenSplit = got.reads > 1;
    }
    EXPECT_TRUE(seenSplit);
}

// ':' followed by eight or nine bytes other than '*', then '*', from `at`.
bool frameAt(const Bytes& line, std::size_t at) {
    if (line[at] != 0x3A) {
        return false;
    }
    for (std::size_t i = at + 1; i < line.size() && i <= at + 10; ++i) {
        if (line[i] == 0x2A) {
            return i - at - 1 >= 8;
        }
    }
    return false;
}

TEST(SimProcess, NoiseHoldsStartAndEndMarksButNoFrameBesideTheReply) {
    SimProcess sim({"--still", "--noise", "--noise-before-reply"});
    ASSERT_TRUE(sim.started());
    PortClient client(sim.port());
    const auto noise = client.receive(4096, milliseconds(1500));
    EXPECT_FALSE(noise.bytes.empty());
    EXPECT_GT(std::count(noise.bytes.begin(), noise.bytes.end(), 0x3A), 0);
    for (std::size_t at = 0; at < noise.bytes.size(); ++at) {
        EXPECT_FALSE(frameAt(noise.bytes, at)) << at;
    }

    for (int i = 0; i < 3; ++i) {
        ASSERT_TRUE(client.send(kQuery));
        const auto got = client.receive(4096, milliseconds(600));
        const Bytes frame = hex("3A09C411940000005A2A");
        const auto reply =
            std::search(got.bytes.begin(), got.bytes.end(), frame.begin(), frame.end());
        ASSERT_NE(reply, got.bytes.end());
        // Noise went right before it, and holds no frame on either side of it.
        // (Silence parts them: noise ending in ':' is not the reply's start.)
        EXPECT_NE(reply, got.bytes.begin());
        for (const Bytes& side :
             {Bytes(got.bytes.begin(), reply),
              Bytes(reply + static_cast<std::ptrdiff_t>(frame.size()), got.bytes.end())}) {
            for (std::size_t at = 0; at < side.size(); ++at) {
                EXPECT_FALSE(frameAt(side, at)) << at;
            }
        }
    }
}

TEST(SimProcess, ReplyDelayHoldsTheAnswerBack) {
    SimProcess sim({"--still", "--reply-delay-ms", "400"});
    ASSERT_TRUE(sim.started());
    PortClient client(sim.port());
    ASSERT_TRUE(client.send(kQuery));
    // The simulator may be late on a busy machine, never early.
    EXPECT_TRUE(client.receive(1, milliseconds(150)).bytes.empty());
    EXPECT_EQ(client.receive(10).bytes, hex("3A09C411940000005A2A"));
}

TEST(SimProcess, HangupAfterClosesTheLineLikeAPulledCable) {
    SimProcess sim({"--still", "--hangup-after", "2"});
    ASSERT_TRUE(sim.started());
    PortClient client(sim.port());
    ASSERT_TRUE(client.send(kQuery));
    EXPECT_EQ(client.receive(10).bytes, hex("3A09C411940000005A2A"));
    ASSERT_TRUE(client.send(cmd(":Mode1#")));

    pollfd p{client.fd(), POLLIN, 0};
    ASSERT_EQ(poll(&p, 1, static_cast<int>(kPatience.count())), 1);
    EXPECT_NE(p.revents & POLLHUP, 0);
    char byte = 0;
    const ssize_t n = read(client.fd(), &byte, 1);
    EXPECT_TRUE(n == 0 || (n < 0 && errno == EIO)) << n << " " << errno;
    EXPECT_EQ(sim.waitForExit(kPatience), 0);
}

class SimCleanup : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/adc-sim-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
    std::string dir_;
};

TEST_F(SimCleanup, SigtermRemovesTheLinkAndTheRegistration) {
    const std::string link = dir_ + "/adc";
    SimProcess sim({"--link", link});
    ASSERT_TRUE(sim.started());
    const long pid = sim.pid();
    const std::string entry = adc::simreg::registryDirectory() + "/" + std::to_string(pid);

    const auto live = adc::simreg::liveSimulators();
    EXPECT_NE(std::find(live.begin(), live.end(), adc::simreg::SimulatorEntry{pid, link}),
              live.end());
    {
        // The link is the port: it answers.
        PortClient client(link);
        ASSERT_TRUE(client.send(kQuery));
        EXPECT_EQ(client.receive(10).bytes.size(), 10u);
    }

    EXPECT_EQ(sim.terminate(), 0);
    struct stat st {};
    EXPECT_NE(lstat(link.c_str(), &st), 0) << "link left behind";
    EXPECT_NE(lstat(entry.c_str(), &st), 0) << "registration left behind";
}

TEST_F(SimCleanup, RefusesToReplaceAnExistingFile) {
    const std::string taken = dir_ + "/taken";
    close(open(taken.c_str(), O_CREAT | O_WRONLY, 0600));
    SimProcess sim({"--link", taken});
    EXPECT_FALSE(sim.started());
    EXPECT_NE(sim.waitForExit(kPatience), 0);
    struct stat st {};
    ASSERT_EQ(lstat(taken.c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode));
}

// A link left by a killed simulator names a terminal number the system soon
// gives to another program; it must lead nowhere instead.
TEST_F(SimCleanup, AKilledSimulatorsLinkLeadsNowhereAndTheNextReplacesIt) {
    const std::string link = dir_ + "/adc";
    {
        SimProcess killed({"--still", "--link", link});
        ASSERT_TRUE(killed.started());
        kill(killed.pid(), SIGKILL);
        killed.waitForExit(kPatience);
    }
    // Most likely given the number the killed one had.
    SimProcess other({"--still"});
    ASSERT_TRUE(other.started());
    {
        PortClient client(link);
        EXPECT_FALSE(client.isOpen()) << "the stale link leads to " << other.port();
    }

    SimProcess next({"--still", "--link", link});
    ASSERT_TRUE(next.started()) << "the stale link was not replaced";
    PortClient client(link);
    ASSERT_TRUE(client.isOpen());
    ASSERT_TRUE(client.send(cmd(":Co042#") + kQuery));
    EXPECT_EQ(client.receive(10).bytes, hex("3A09C41194002A005A2A"));
    // The setting went to the simulator the link was made for.
    PortClient direct(next.port());
    ASSERT_TRUE(direct.send(kQuery));
    EXPECT_EQ(direct.receive(10).bytes, hex("3A09C41194002A005A2A"));
}

TEST_F(SimCleanup, RefusesAndLeavesWhatItCannotProveItsOwnStaleLink) {
    SimProcess running({"--still", "--link", dir_ + "/running"});
    ASSERT_TRUE(running.started());
    const std::string file = dir_ + "/file";
    close(open(file.c_str(), O_CREAT | O_WRONLY, 0600));

    struct Case {
        const char* name;
        std::string target; // what the link at the path points at
    };
    const Case cases[] = {
        {"a loop", dir_ + "/loop0"},
        {"a link to a missing file", dir_ + "/missing/x"},
        {"a link to a terminal number, as a user or an old adc-sim made it", "/dev/pts/999999"},
        {"a link to a file", file},
        {"a running simulator's link", dir_ + "/running"},
        {"another process's descriptor, not through /proc", "/dev/fd/0"},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir_ + "/loop" + std::to_string(n++);
        ASSERT_EQ(symlink(c.target.c_str(), path.c_str()), 0);
        SimProcess sim({"--link", path});
        EXPECT_FALSE(sim.started());
        EXPECT_NE(sim.waitForExit(kPatience), 0);
        char buf[4096];
        const ssize_t len = readlink(path.c_str(), buf, sizeof buf);
        ASSERT_GT(len, 0) << "the link was removed";
        EXPECT_EQ(std::string(buf, static_cast<std::size_t>(len)), c.target);
    }
    // The running simulator's own link is untouched and still works.
    std::string target(4096, '\0');
    ASSERT_GT(readlink((dir_ + "/running").c_str(), target.data(), target.size()), 0);
    PortClient client(dir_ + "/running");
    ASSERT_TRUE(client.send(kQuery));
    EXPECT_EQ(client.receive(10).bytes.size(), 10u);
}

// With replies in two parts 50 ms apart, queries sent faster than that are
// lost, as on a device that cannot keep up, rather than queued without end.
TEST(SimProcess, AFloodOfQueriesLeavesOnlyAFewRepliesWaiting) {
    SimProcess sim({"--still", "--split-ms", "50"});
    ASSERT_TRUE(sim.started());
    PortClient client(sim.port());
    std::string flood;
    for (int i = 0; i < 100; ++i) {
        flood += kQuery;
    }
    for (int i = 0; i < 30; ++i) {
        ASSERT_TRUE(client.send(flood));
    }
    // Whatever was waiting comes out, then the line is quiet; an endless
    // queue would keep answering at 20 replies a second for minutes.
    std::size_t after = 0;
    bool quiet = false;
    for (int window = 0; window < 30 && !quiet; ++window) {
        const auto got = client.receive(1 << 16, milliseconds(1000));
        after += got.bytes.size();
        quiet = got.bytes.empty();
    }
    EXPECT_TRUE(quiet) << after << " bytes and still answering";
    EXPECT_LE(after, 2048u);
    ASSERT_TRUE(client.send(kQuery));
    EXPECT_EQ(client.receive(10).bytes, hex("3A09C411940000005A2A"));
}

} // namespace
