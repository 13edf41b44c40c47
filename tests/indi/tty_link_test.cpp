// The driver's serial link against the real simulator on its pseudo-terminal.
#include "tty_link.hpp"

#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "echoing_adc.hpp"
#include "sim_process.hpp"

namespace {

using namespace std::chrono_literals;
using simtest::SimProcess;

// The port opened raw, as the connection plugin hands it over.
class RawPort {
public:
    explicit RawPort(const std::string& path) : fd_(::open(path.c_str(), O_RDWR | O_NOCTTY)) {
        termios tio{};
        if (fd_ >= 0 && tcgetattr(fd_, &tio) == 0) {
            cfmakeraw(&tio);
            tcsetattr(fd_, TCSANOW, &tio);
        }
    }
    ~RawPort() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    RawPort(const RawPort&) = delete;
    RawPort& operator=(const RawPort&) = delete;
    int fd() const { return fd_; }

private:
    int fd_;
};

TEST(TtyLink, ALateReplyIsNotTakenForTheNextQuery) {
    // Each answer comes 400 ms after its query, from the state at the query.
    SimProcess sim({"--still", "--reply-delay-ms", "400"});
    ASSERT_TRUE(sim.started());
    RawPort port(sim.port());
    ASSERT_GE(port.fd(), 0);
    adc::indi::TtyLink link;
    link.attach(port.fd());

    const auto missed = link.query(100ms);
    EXPECT_FALSE(missed.status);
    EXPECT_FALSE(missed.lineLost);
    // The state changes while the late answer, compensation 0, is on its way;
    // it lands in the port before the next query is sent.
    ASSERT_FALSE(link.send(":Co077#"));
    std::this_thread::sleep_for(700ms);

    const auto reading = link.query(5000ms);
    ASSERT_TRUE(reading.status) << reading.error;
    EXPECT_EQ(reading.status->compensation, 77);
}

TEST(TtyLink, EveryReadingAmongNoiseOfEveryByteIsTrue) {
    SimProcess sim({"--still", "--noise", "--noise-before-reply"});
    ASSERT_TRUE(sim.started());
    RawPort port(sim.port());
    ASSERT_GE(port.fd(), 0);
    adc::indi::TtyLink link;
    link.attach(port.fd());
    int read = 0;
    for (int i = 0; i < 30 && read < 10; ++i) {
        const auto reading = link.query(2000ms);
        if (!reading.status) {
            EXPECT_FALSE(reading.lineLost) << reading.error;
            continue;
        }
        ++read;
        EXPECT_EQ(reading.status->temperatureHundredths(), 2500);
        EXPECT_EQ(reading.status->altitudeRaw, 4500);
        EXPECT_EQ(reading.status->compensation, 0);
        EXPECT_EQ(reading.status->mode, 0);
        EXPECT_EQ(reading.status->tilt(), 0);
        std::this_thread::sleep_for(150ms); // noise between the replies too
    }
    EXPECT_EQ(read, 10);
}

// The ADC answers the setting itself at once with a frame showing it, but
// keeps 128: the query after the setting waits for that frame to be over, and
// reads what the ADC holds.
TEST(TtyLink, AFrameAnsweringASettingIsNotTheNextQuerysAnswer) {
    adc::test::EchoingAdc adc;
    RawPort port(adc.path());
    ASSERT_GE(port.fd(), 0);
    adc::indi::TtyLink link;
    link.attach(port.fd());
    for (int i = 0; i < 5; ++i) {
        ASSERT_FALSE(link.send(":Co200#"));
        const auto reading = link.query(1000ms);
        ASSERT_TRUE(reading.status) << reading.error;
        EXPECT_EQ(reading.status->compensation, 128);
    }
}

} // namespace

// libindidriver brings a main() of its own, for drivers; this one is the test's.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
