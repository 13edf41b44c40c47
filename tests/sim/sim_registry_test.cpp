/*
 * Tests the folder in which simulators register, one file per process number holding a port path.
 * The fixture gives each test its own scratch directory, so the calls ending in In work there and
 * not in the user's real registry. The tests register, look at the disk directly, then list or
 * unregister and look again. Folders with the wrong mode or type must be refused both for writing
 * and for listing.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iterator>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "sim_registry.hpp"

namespace {

namespace reg = adc::simreg;

// A scratch folder holding the registry folder under test and a port to point at.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name into this array, so it has to be a writable copy and not a
        // pointer to a literal.
        char tmpl[] = "/tmp/adc-simreg-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        scratch_ = tmpl;
        // Only the name is set; the folder does not exist until the first registration makes it.
        dir_ = scratch_ + "/registry";
        port_ = scratch_ + "/port";
        ::close(::open(port_.c_str(), O_CREAT | O_WRONLY, 0600));
    }
    void TearDown() override { std::system(("rm -rf '" + scratch_ + "'").c_str()); }

    // A file that cannot be opened reads as an empty string, which differs from any entry since
    // those end in a newline.
    static std::string contents(const std::string& path) {
        std::ifstream in(path);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    bool exists(const std::string& path) const {
        struct stat st {};
        // lstat looks at the name itself, so a symlink counts as existing even when its target is
        // gone.
        return lstat(path.c_str(), &st) == 0;
    }

    std::string scratch_;
    std::string dir_;
    std::string port_;
};

// Whether an entry is listed depends on a real simulator (registry_hostile_test);
// here, what registering leaves on disk.
TEST_F(Registry, AnEntryIsOnePathInAPrivateFolderUntilUnregistered) {
    const std::string entry = dir_ + "/" + std::to_string(getpid());
    std::string error;
    ASSERT_TRUE(reg::registerSimulatorIn(dir_, getpid(), port_, &error)) << error;
    struct stat st {};
    ASSERT_EQ(stat(dir_.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: access for the owner and
    // nobody else.
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(contents(entry), port_ + "\n");

    // Registering again replaces the entry rather than adding one.
    ASSERT_TRUE(reg::registerSimulatorIn(dir_, getpid(), scratch_, &error)) << error;
    EXPECT_EQ(contents(entry), scratch_ + "\n");

    reg::unregisterSimulatorIn(dir_, getpid());
    EXPECT_FALSE(exists(entry));
}

TEST_F(Registry, EntriesThatCanNoLongerBeRightAreDroppedAndDeleted) {
    // A child that has ended supplies a process number that was real but no longer runs.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // _exit skips the exit handlers and buffered output copied from the test program, which
        // would otherwise run or appear twice.
        _exit(0);
    }
    // Until it is waited for, an ended child still holds its number, so the entry would not yet
    // name a missing process.
    ASSERT_EQ(waitpid(child, nullptr, 0), child);

    std::string error;
    ASSERT_TRUE(reg::registerSimulatorIn(dir_, child, port_, &error)) << error;
    // The opposite case: the process is alive, being this one, but the port path does not exist.
    ASSERT_TRUE(reg::registerSimulatorIn(dir_, getpid(), scratch_ + "/gone", &error)) << error;
    // Listing is also what cleans up: the two checks below find both files deleted, with no
    // unregister call.
    EXPECT_TRUE(reg::liveSimulatorsIn(dir_).empty());
    EXPECT_FALSE(exists(dir_ + "/" + std::to_string(child)));
    EXPECT_FALSE(exists(dir_ + "/" + std::to_string(getpid())));
}

TEST_F(Registry, UnsafeFoldersAreRefused) {
    const std::string good = scratch_ + "/good";
    std::string error;
    ASSERT_TRUE(reg::registerSimulatorIn(good, getpid(), port_, &error)) << error;

    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
    };
    const Case cases[] = {
        {"open to everyone",
         [&](const std::string& d) {
             // Registering first builds a folder that is accepted, so the mode set next is the one
             // thing that can cause the refusal.
             ASSERT_TRUE(reg::registerSimulatorIn(d, getpid(), port_, &error)) << error;
             chmod(d.c_str(), 0777);
         }},
        {"group-readable",
         [&](const std::string& d) {
             ASSERT_TRUE(reg::registerSimulatorIn(d, getpid(), port_, &error)) << error;
             chmod(d.c_str(), 0750);
         }},
        {"a symlink to a good folder",
         [&](const std::string& d) { symlink(good.c_str(), d.c_str()); }},
        {"a plain file",
         [&](const std::string& d) { ::close(::open(d.c_str(), O_CREAT | O_WRONLY, 0600)); }},
        // Anyone may make /tmp/adc-sim-<uid> first; a FIFO there must not hang us.
        {"a FIFO", [&](const std::string& d) { mkfifo(d.c_str(), 0600); }},
    };
    int n = 0;
    for (const auto& tc : cases) {
        SCOPED_TRACE(tc.name);
        const std::string d = scratch_ + "/unsafe" + std::to_string(n++);
        tc.make(d);
        // Emptied because the setup above shares this string; the text checked below must come
        // from the refused call.
        error.clear();
        alarm(60); // a blocked open ends the test rather than hanging it
        EXPECT_FALSE(reg::registerSimulatorIn(d, getpid(), port_, &error));
        EXPECT_NE(error, "");
        EXPECT_TRUE(reg::liveSimulatorsIn(d).empty());
        // Cancels the pending alarm, whose signal would otherwise end the whole test program
        // during later work.
        alarm(0);
    }
    // Refusing never touched what the symlink pointed at.
    EXPECT_TRUE(exists(good + "/" + std::to_string(getpid())));
}

TEST(RegistryDirectory, ComesFromTheUserIdAlone) {
    const std::string expected = "/tmp/adc-sim-" + std::to_string(getuid());
    // The last argument overwrites a value already set, so both variables surely point elsewhere
    // when the directory is asked for.
    setenv("TMPDIR", "/nonexistent", 1);
    setenv("XDG_RUNTIME_DIR", "/nonexistent", 1);
    EXPECT_EQ(reg::registryDirectory(), expected);
    unsetenv("TMPDIR");
    unsetenv("XDG_RUNTIME_DIR");
}

} // namespace
