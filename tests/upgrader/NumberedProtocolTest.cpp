// The numbered protocol's primitives and handshake against the simulated main unit.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "sim/Inverter.h"
#include "tests/upgrader/UpgraderTestKit.h"
#include "upgrader/bootloader/NumberedProtocol.h"
#include "upgrader/bootloader/Progress.h"

namespace {

using namespace upgrader;
using upgrader::testing::MainUnitRig;

TEST(ParseStatus, ReadsStatusAtIndexTwoAndNumberAtIndexFour) {
    struct Case {
        const char* reply;
        int status;
        int number;
    };
    const Case cases[] = {
        {"ST1_0000\r", 1, 0}, {"ST3_0120\r", 3, 120}, {"ST4_12345\r", 4, 12345},
        {"ST2\r", 2, 0},      {"ST?\r", 0, 0},        {"ST6_x\r", 6, 0},
        {"ST", 0, 0},         {"ST7_99999999999999\r", 7, 999999999},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        const Status s = ParseStatus(c.reply);
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.number, c.number);
    }
}

// A unit whose bootloader answers from a script, one entry per line heard.
struct ScriptedRig {
    std::shared_ptr<sim::ScriptedHandler> script;
    std::shared_ptr<sim::MainUnit> unit;
    sim::Simulator sim;
    UpgradeState state;
    upgrader::testing::RecordingOps ops;
    SerialPort port;
    Upgrader upgrader{state, ops, port};
    explicit ScriptedRig(std::vector<sim::Replies> replies)
        : script(std::make_shared<sim::ScriptedHandler>(std::move(replies))),
          unit(std::make_shared<sim::MainUnit>(sim::MainUnit::Options{}, script)),
          sim(unit) {
        EXPECT_TRUE(port.Open(sim.SlavePath(), 9600));
        state.replyTimeoutMs = 1000;
    }
};

sim::Replies Line(const std::string& text) {
    return {sim::Chunk{text + "\r", 0, false, nullptr}};
}

TEST(QueryStatus, TakesTheFirstStReplyWithinFiveAttempts) {
    struct Case {
        const char* what;
        std::vector<sim::Replies> script;
        int status;
        int number;
        std::size_t heard;
    };
    const Case cases[] = {
        {"first reply", {Line("ST1_0000")}, 1, 0, 1},
        {"after a banner line and silence", {Line("YSJ BOOT"), {}, Line("ST3_0120")}, 3, 120, 3},
        {"fifth attempt", {{}, {}, {}, {}, Line("ST2_0007")}, 2, 7, 5},
        {"never: status and number 0", {Line("OK"), {}, {}, {}, {}, Line("ST1_0000")}, 0, 0, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRig rig(c.script);
        const Status s = QueryStatus(rig.upgrader, ":dsp001\r");
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.number, c.number);
        EXPECT_EQ(rig.sim.Heard().size(), c.heard);
        for (const sim::HeardCommand& command : rig.sim.Heard()) EXPECT_EQ(command.bytes, ":dsp001\r");
    }
}

TEST(ExpectPrefix, WritesTheCommandAgainOnEachAttempt) {
    struct Case {
        const char* what;
        std::vector<sim::Replies> script;
        bool result;
        std::size_t heard;
    };
    const Case cases[] = {
        {"at once", {Line("ST2")}, true, 1},
        {"wrong reply, then right", {Line("ST1_0000"), Line("ST2")}, true, 2},
        {"prefix compared over its length", {Line("ST2 and more")}, true, 1},
        {"five misses", {Line("ST3"), {}, Line("S"), {}, Line("ST"), Line("ST2")}, false, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRig rig(c.script);
        EXPECT_EQ(ExpectPrefix(rig.upgrader, ":efh\r", "ST2"), c.result);
        EXPECT_EQ(rig.sim.Heard().size(), c.heard);
    }
}

std::vector<std::string> Erase() {
    return {":dsp001\r", ":efh\r", ":st\r"};
}

TEST(RunHandshake, IdentifiesErasesAndStartsOrResumes) {
    struct Case {
        const char* what;
        sim::BootloaderOptions options;
        std::vector<std::string> heard;
        int resumeLine;
        bool erased;
    };
    sim::BootloaderOptions fresh;
    sim::BootloaderOptions resumed;
    resumed.preloaded = {":00000001FF", ":00000001FF", ":00000001FF"};
    sim::BootloaderOptions started;
    started.identifyState = 3;
    sim::BootloaderOptions erased;
    erased.identifyState = 2;
    sim::BootloaderOptions slowErase;
    slowErase.eraseMs = 9000;  // inside the erase step's 10 s
    const Case cases[] = {
        {"fresh device", fresh, Erase(), 0, true},
        {"device holding lines 1 to 3 resumes after 3", resumed, {":dsp001\r"}, 3, false},
        {"status 3 skips the erase", started, {":dsp001\r"}, 0, false},
        {"status 2 goes on with the start", erased, {":dsp001\r", ":st\r"}, 0, false},
        {"erase of 9 s", slowErase, Erase(), 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MainUnitRig rig({}, c.options);
        ASSERT_TRUE(rig.OpenAt9600());
        const HandshakeResult r = RunHandshake(rig.upgrader, JobKind::UpdateDsp);
        EXPECT_TRUE(r.reached);
        EXPECT_EQ(r.resumeLine, c.resumeLine);
        EXPECT_EQ(rig.Heard(), c.heard);
        EXPECT_EQ(rig.state.replyTimeoutMs.load(), 8000u);
        const std::vector<std::string> log = rig.ops.Log();
        EXPECT_EQ(log, c.erased ? std::vector<std::string>{"Erasing flash ............."}
                                : std::vector<std::string>{});
        if (c.erased) {
            const std::vector<std::string> calls = rig.ops.Calls();
            EXPECT_EQ(calls, (std::vector<std::string>{"range 0 100", "pos 0", "start 1 50"}));
        }
    }
}

TEST(RunHandshake, McuStepsUseTheirOwnCommandsAndEraseTimer) {
    // A script plays the MCU side: the frame is the same, the words differ.
    ScriptedRig rig({Line("ST1_0000"), Line("ST2"), Line("ST3")});
    const HandshakeResult r = RunHandshake(rig.upgrader, JobKind::UpdateMcu);
    EXPECT_TRUE(r.reached);
    std::vector<std::string> heard;
    for (const sim::HeardCommand& command : rig.sim.Heard()) heard.push_back(command.bytes);
    EXPECT_EQ(heard, (std::vector<std::string>{"MCU001\r", "SE\r", "SP\r"}));
    EXPECT_EQ(rig.ops.Calls().back(), "start 1 32");
    EXPECT_EQ(rig.state.replyTimeoutMs.load(), 8000u);
}

}  // namespace
