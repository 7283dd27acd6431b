// The paths that wait out their time-outs: silent targets and a greeting the MCU side
// does not accept. They run on a faster clock than the other bootloader tests.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrune/bootloader/FlashJob.h"
#include "kestrune/bootloader/Handshake.h"
#include "kestrune/bootloader/Verify.h"
#include "sim/Bootloaders.h"
#include "sim/Seams.h"
#include "tests/bootloader/BootloaderTestKit.h"

namespace {

using namespace kestrune;
using kestrune::testing::CompareLog;
using kestrune::testing::Expand;
using kestrune::testing::ImageFolder;
using kestrune::testing::IntelImage;
using kestrune::testing::ModuleImage;
using kestrune::testing::ScriptedInverter;
using kestrune::testing::SimLink;
using kestrune::testing::Target;
using sim::BootloaderKind;
using sim::BootloaderOptions;

// Compares whole commands, the closing carriage return included, so counting ":dsp\r" does not
// also count ":dsp001\r". Each comparison adds 1 or 0.
std::size_t CountHeard(const Target& t, const std::string& bytes) {
    std::size_t count = 0;
    for (const sim::HeardCommand& command : t.rig.sim.Heard()) count += command.bytes == bytes;
    return count;
}

// Each case must fail the same way: six passes with two attempts each make 6 * 2 = 12 of each
// identification, then the port is closed. The greeting MCU belongs here because its greeting must
// not pass for an answer.
TEST(ConnectFail, SilentTargetGetsSixPassesOfIdentification) {
    struct Case {
        const char* what;
        BootloaderKind kind;
        BootloaderOptions options;
        std::vector<std::string> identifications;  // each heard 12 times
    };
    BootloaderOptions silent;
    silent.silent = true;
    BootloaderOptions greeting;
    greeting.greetFirst = true;
    const Case cases[] = {
        {"silent DSP", BootloaderKind::Dsp, silent, {":dsp001\r", ":dsp\r"}},
        {"silent MCU", BootloaderKind::Mcu, silent, {":mcu1\r", ":mcu\r"}},
        {"MCU that greets with YSJ", BootloaderKind::Mcu, greeting, {":mcu1\r", ":mcu\r"}},
        {"silent module", BootloaderKind::Module, silent, {"MOD001\r"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Folder and target are made anew for each case, so neither heard commands nor log lines
        // carry over from the case before.
        ImageFolder folder;
        const bool module = c.kind == BootloaderKind::Module;
        const bool mcu = c.kind == BootloaderKind::Mcu;
        const std::string name = module ? "module.s19" : mcu ? "mcu.hex" : "dsp.hex";
        folder.Write(name, module ? ModuleImage({0x1000}) : IntelImage(8));
        // The module's image path goes straight to RunModuleJob below, so its target is built with
        // NoJob.
        Target t(std::make_shared<sim::Bootloader>(c.kind, c.options), mcu ? JobKind::UpdateMcu
                                                                       : module
                                                                           ? JobKind::NoJob
                                                                           : JobKind::UpdateDsp);

        if (module) {
            RunModuleJob(t.rig.flasher, folder.PathOf(name));
        } else {
            RunFlashJob(t.rig.flasher);
        }

        // The 8 in the block count is the 8 given to IntelImage above; the module run must not log
        // such a line.
        std::vector<std::string> expected{"COM7 was opened!", "Connecting..........", "<path>"};
        if (!module) expected.push_back("Total blocks:8");
        expected.insert(expected.end(), {"connect fail", "Com was closed"});
        EXPECT_EQ(CompareLog(t.Log(), Expand(expected, folder.PathOf(name))), "");
        for (const std::string& identification : c.identifications) {
            EXPECT_EQ(CountHeard(t, identification), 12u) << identification;
        }
        // The identifications and nothing else after the baud switch.
        std::size_t others = 0;
        for (const sim::HeardCommand& command : t.rig.sim.Heard()) {
            // rfind at position 0 tests for a prefix: a baud command adds 0, any other command 1.
            others += command.bytes.rfind("^S008BAUD", 0) != 0;
        }
        // Two identifications make 24 commands, the module's single one 12. An erase or data
        // command sent to a silent target would push the sum higher.
        EXPECT_EQ(others, 12 * c.identifications.size());
        EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Idle);
        EXPECT_EQ(t.rig.job.replyTimeoutMs, 2000u);
    }
}

// This device answers its identification but not the erase. Later passes must go on from the
// erase: one identification, then 5 * 2 = 10 erase commands. A second ":dsp001\r" would mean that
// a pass had started over.
TEST(ConnectFail, EraseThatNeverAnswersIsTriedAgainEachPass) {
    ImageFolder folder;
    folder.Write("dsp.hex", IntelImage(8));
    BootloaderOptions options;
    options.eraseMs = 100'000'000;  // far beyond every time-out
    Target t(std::make_shared<sim::DspBootloader>(options), JobKind::UpdateDsp);

    RunFlashJob(t.rig.flasher);

    EXPECT_TRUE(t.rig.dialog.Logged("connect fail"));
    EXPECT_EQ(CountHeard(t, ":dsp001\r"), 1u);
    // One pass identifies, the five others erase, two attempts each.
    EXPECT_EQ(CountHeard(t, ":efh\r"), 10u);
    // The erase was never answered, so the log must not show its message.
    EXPECT_FALSE(t.rig.dialog.Logged("Ereasing flash............."));
    EXPECT_EQ(t.rig.job.replyTimeoutMs, 2000u);
}

TEST(VerifyDeviceChecksum, SilentDeviceFails) {
    // With an empty script the inverter has no reply to give. The check is called directly, with
    // no flash job before it, so the test sets the reply time-out itself.
    SimLink s(ScriptedInverter({}));
    ASSERT_TRUE(s.Open());
    s.job.replyTimeoutMs = 2000;
    EXPECT_EQ(VerifyDeviceChecksum(s.flasher, 0), image::SumVerdict::Failed);
    // The check must give up after a fixed number of commands, not keep asking.
    EXPECT_EQ(s.sim.Heard().size(), 8u);
}

}  // namespace

// The test has a main of its own because the time scale has to be in place before RUN_ALL_TESTS
// starts the first case.
int main(int argc, char** argv) {
    // Before any thread starts, as the clock asks: a silent target costs minutes of clock.
    sim::SetTimeScale(50);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
