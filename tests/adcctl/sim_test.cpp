// adcctl against the real simulator: what a script sees.
#include <gtest/gtest.h>

#include <csignal>

#include "ctl_harness.hpp"

namespace {

using namespace ctltest;

const std::string kStillLine = "temperature 25.00℃ altitude 45.00° compensation 0 mode 0 tilt 0\n";

TEST(AgainstSimulator, StatusInBothFormsAndSettingsThatTakeEffect) {
    Simulator sim({"--still"});
    ASSERT_TRUE(sim.started());
    const QString port = q(sim.path());

    Outcome run = runCtl({"-p", port, "status"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, kStillLine);
    EXPECT_EQ(run.err, "");

    run = runCtl({"-p", port, "status", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, R"({"temperature":25.00,"altitude":45.00,"compensation":0,"mode":0,)"
                       R"("tilt":0,"frame":"3A09C411940000005A2A"})"
                       "\n");

    for (const QStringList& setting :
         {QStringList{"compensation", "200"}, {"tilt", "-12"}, {"mode", "1"}}) {
        EXPECT_EQ(runCtl(QStringList{"-p", port} + setting).exitCode, 0);
    }
    run = runCtl({"-p", port, "status"});
    EXPECT_EQ(run.out, "temperature 25.00℃ altitude 45.00° compensation 200 mode 1 tilt -12\n");
}

TEST(AgainstSimulator, RepliesSplitAndSurroundedByNoiseStillReadWhole) {
    Simulator sim({"--still", "--noise", "--split-ms", "30"});
    ASSERT_TRUE(sim.started());
    for (int i = 0; i < 3; ++i) {
        const Outcome run = runCtl({"-p", q(sim.path()), "status"});
        EXPECT_EQ(run.exitCode, 0) << run.err;
        EXPECT_EQ(run.out, kStillLine);
    }
}

TEST(AgainstSimulator, ValuesBeyondTheSettableRangesArePrintedAsDecoded) {
    // Temperature raw 20001, tilt byte 0, compensation -1.
    Simulator sim({"--frame", "3A4E2100FFFFFF01002A"});
    ASSERT_TRUE(sim.started());
    const Outcome run = runCtl({"-p", q(sim.path()), "status", "--json"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.out, R"({"temperature":-0.53,"altitude":2.55,"compensation":-1,"mode":1,)"
                       R"("tilt":-90,"frame":"3A4E2100FFFFFF01002A"})"
                       "\n");
}

TEST(AgainstSimulator, ASilentDeviceGivesTheNoAnswerCode) {
    Simulator sim({"--silent"});
    ASSERT_TRUE(sim.started());
    const Outcome run = runCtl({"-p", q(sim.path()), "status", "--timeout", "200"});
    EXPECT_EQ(run.exitCode, 7) << run.err;
    EXPECT_TRUE(has(run.err, "no answer")) << run.err;
    EXPECT_EQ(run.out, "");
}

TEST(AgainstSimulator, AWatchEndsWithDeviceLostWhenTheLineHangsUp) {
    Simulator sim({"--still", "--hangup-after", "2"});
    ASSERT_TRUE(sim.started());
    Child watch(QStringLiteral(ADCCTL_BINARY), {"-p", q(sim.path()), "status", "--watch", "0.2"});
    const Outcome run = watch.waitForEnd();
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 8) << run.err;
    EXPECT_TRUE(has(run.err, "device lost")) << run.err;
    EXPECT_TRUE(run.out.starts_with(kStillLine)) << run.out;
}

TEST(AgainstSimulator, AWatchPrintsEveryReadingUntilInterrupted) {
    Simulator sim({"--still"});
    ASSERT_TRUE(sim.started());
    Child watch(QStringLiteral(ADCCTL_BINARY),
                {"-p", q(sim.path()), "status", "--watch", "0.1", "--json"});
    ASSERT_TRUE(watch.waitForOutLines(3));
    watch.signal(SIGINT);
    const Outcome run = watch.waitForEnd();
    EXPECT_TRUE(run.exited);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_EQ(run.err, "");
    std::size_t lines = 0;
    for (std::size_t at = 0; at < run.out.size(); ++lines) {
        const auto end = run.out.find('\n', at);
        ASSERT_NE(end, std::string::npos) << "a line cut short: " << run.out;
        EXPECT_EQ(run.out.substr(at, end - at).find(R"({"temperature":25.00,)"), 0u);
        at = end + 1;
    }
    EXPECT_GE(lines, 3u);
}

TEST(AgainstSimulator, ListMarksTheRunningSimulator) {
    Simulator sim({"--still"});
    ASSERT_TRUE(sim.started());
    const Outcome run = runCtl({"list"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    const std::string row =
        sim.path() + "\tsimulator (adc-sim, pid " + std::to_string(sim.pid()) + ")\t-\t-\n";
    EXPECT_TRUE(has(run.out, row)) << run.out;
}

} // namespace
