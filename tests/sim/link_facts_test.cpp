// What carries a port's bytes, as the kernel tells it, for the quiet the
// readers wait after a reply.
#include "link_facts.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <pty.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "sim_process.hpp"

namespace {

using adc::LinkFacts;
using adc::LinkKind;
using std::chrono::microseconds;
using std::chrono::milliseconds;

struct Fd {
    int fd = -1;
    ~Fd() {
        if (fd >= 0) {
            ::close(fd);
        }
    }
};

TEST(LinkFacts, ASocketIsTheNetworkAndAPtyPassesBytesOnAtOnce) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    Fd a{pair[0]}, b{pair[1]};
    EXPECT_EQ(adc::serial::linkFactsOf(a.fd), (LinkFacts{LinkKind::Network, microseconds{0}}));
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    Fd m{master}, s{slave};
    EXPECT_EQ(adc::serial::linkFactsOf(s.fd),
              (LinkFacts{LinkKind::PseudoTerminal, microseconds{0}}));
    EXPECT_EQ(adc::serial::linkFactsOf(-1), LinkFacts{});
}

// sysfs as the kernel lays it out for a character device, under a folder of
// our own, so that /dev/null can stand for a tty of each kind.
class FakeSysfs : public ::testing::Test {
protected:
    void SetUp() override {
        char dir[] = "/tmp/adc-sysfs-XXXXXX";
        ASSERT_NE(mkdtemp(dir), nullptr);
        root_ = dir;
        struct stat st {};
        ASSERT_EQ(stat("/dev/null", &st), 0);
        charDir_ = root_ + "/dev/char/" + std::to_string(major(st.st_rdev)) + ":" +
                   std::to_string(minor(st.st_rdev));
        std::filesystem::create_directories(charDir_);
        adc::serial::setSysfsRootForTests(root_);
        null_.fd = ::open("/dev/null", O_RDWR);
    }
    void TearDown() override {
        adc::serial::setSysfsRootForTests("/sys");
        std::filesystem::remove_all(root_);
    }
    // The tty's device folder, where ftdi_sio keeps latency_timer.
    void deviceAt(const std::string& path, const std::string& latency) {
        const std::string device = root_ + path;
        std::filesystem::create_directories(device);
        if (!latency.empty()) {
            std::ofstream(device + "/latency_timer") << latency;
        }
        std::filesystem::create_directory_symlink(device, charDir_ + "/device");
    }
    std::string root_, charDir_;
    Fd null_;
};

TEST_F(FakeSysfs, AnFtdiAdapterByItsLatencyTimer) {
    deviceAt("/devices/pci0000:00/0000:00:14.0/usb1/1-1/1-1:1.0/ttyUSB0", "1\n");
    EXPECT_EQ(adc::serial::linkFactsOf(null_.fd),
              (LinkFacts{LinkKind::UsbAdapter, milliseconds(1), true}));
}

TEST_F(FakeSysfs, AUsbDeviceWithoutATimerIsTakenAtFtdisDefault) {
    deviceAt("/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/tty/ttyACM0", "");
    EXPECT_EQ(adc::serial::linkFactsOf(null_.fd),
              (LinkFacts{LinkKind::UsbAdapter, milliseconds(16), true}));
}

TEST_F(FakeSysfs, ATimerThatIsNoNumberIsNotBelieved) {
    deviceAt("/devices/pci0000:00/usb1/1-1/1-1:1.0/ttyUSB0", "0\n");
    EXPECT_EQ(adc::serial::linkFactsOf(null_.fd),
              (LinkFacts{LinkKind::UsbAdapter, milliseconds(16), true}));
}

// QEMU's emulated FT232 passes on what its host side has at once: its
// answers are not held to the line's rate. A real adapter's maker is.
TEST_F(FakeSysfs, AnEmulatedAdapterIsNotPacedAtTheLineRate) {
    const std::string usb = "/devices/pci0000:00/0000:00:04.0/usb1/1-1";
    for (const auto& [maker, paced] : {std::pair{"QEMU\n", false}, std::pair{"FTDI\n", true}}) {
        SCOPED_TRACE(maker);
        std::filesystem::remove(charDir_ + "/device");
        std::filesystem::remove_all(root_ + "/devices");
        deviceAt(usb + "/1-1:1.0/ttyUSB0", "16\n");
        std::ofstream(root_ + usb + "/manufacturer") << maker;
        EXPECT_EQ(adc::serial::linkFactsOf(null_.fd),
                  (LinkFacts{LinkKind::UsbAdapter, milliseconds(16), paced}));
    }
}

TEST_F(FakeSysfs, AnythingElseWithADeviceIsAUart) {
    deviceAt("/devices/platform/serial8250", "");
    EXPECT_EQ(adc::serial::linkFactsOf(null_.fd),
              (LinkFacts{LinkKind::Uart, microseconds{0}, true}));
}

TEST_F(FakeSysfs, NoDeviceBehindItTellsNothing) {
    EXPECT_EQ(adc::serial::linkFactsOf(null_.fd), LinkFacts{});
}

// adc-sim with --split-ms plays an adapter on its pty, and says so in its
// registry entry.
TEST(LinkFacts, ASimulatorSplittingItsRepliesDeclaresItsGap) {
    simtest::SimProcess sim({"--still", "--split-ms", "20"});
    ASSERT_TRUE(sim.started());
    Fd port{::open(sim.port().c_str(), O_RDWR | O_NOCTTY)};
    ASSERT_GE(port.fd, 0);
    EXPECT_EQ(adc::serial::linkFactsOf(port.fd),
              (LinkFacts{LinkKind::PseudoTerminal, milliseconds(20)}));
}

} // namespace
