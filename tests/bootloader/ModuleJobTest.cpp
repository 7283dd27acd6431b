// The module routine end to end through RunModuleJob: S2 records outside the excluded
// window, decimal block numbers, the verification before the 1BFFF record and "RES".
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "kestrune/bootloader/FlashJob.h"
#include "sim/Bootloaders.h"
#include "tests/bootloader/BootloaderTestKit.h"

namespace {

using namespace kestrune;
using kestrune::testing::CompareLog;
using kestrune::testing::Expand;
using kestrune::testing::ImageFolder;
using kestrune::testing::Lines;
using kestrune::testing::ModuleImage;
using kestrune::testing::Target;
using sim::BootloaderOptions;

// 0xC000 and 0x13FFF lie in the excluded window; 0xBFFF and 0x14000 just outside it.
const std::vector<uint32_t> kAddresses{0x1000,  0xBFFF,  0xC000,  0x10000,
                                       0x13FFF, 0x14000, 0x1BFFF, 0x20000};

class ModuleJobTest : public ::testing::Test {
  protected:
    ModuleJobTest() : image(ModuleImage(kAddresses)) {
        // The image opens with a record that is not sent, so the record for kAddresses[i] is
        // image[i + 1]. Entries 3 to 5 are 0xC000, 0x10000 and 0x13FFF, the ones inside the
        // excluded window. A change to kAddresses means these indexes have to be chosen again.
        blocks = {image[1], image[2], image[6], image[7], image[8]};
        folder.Write("module.s19", image);
    }
    std::string Path() const { return folder.PathOf("module.s19"); }

    ImageFolder folder;
    std::vector<std::string> image;
    std::vector<std::string> blocks;  // what the device is sent, block 1 first
};

std::shared_ptr<sim::Bootloader> Module(BootloaderOptions options = {}) {
    return std::make_shared<sim::ModuleBootloader>(std::move(options));
}

// The commands in the order the device heard them, carriage returns included, so that a comparison
// covers order and framing together.
std::vector<std::string> HeardBytes(const Target& t) {
    std::vector<std::string> heard;
    for (const sim::HeardCommand& command : t.rig.sim.Heard()) heard.push_back(command.bytes);
    return heard;
}

TEST_F(ModuleJobTest, SendsTheRecordsOutsideTheWindowAndVerifiesBeforeThe1BFFFRecord) {
    Target t(Module(), JobKind::NoJob);

    RunModuleJob(t.rig.flasher, Path());

    EXPECT_EQ(CompareLog(
                  t.Log(),
                  Expand({"COM7 was opened!", "Connecting..........", "<path>",
                          "Ereasing flash.............", "Ereased flash ok!", "Erase case time:#ms",
                          "Program flash..........", "Verify flash data...............",
                          "Verify flash data ok!", "Reflash  case time:#ms", "Com was closed"},
                         Path())),
              "");
    EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Finished);
    // Block numbers run from 1 to 5 without gaps, although three of the eight addresses are left
    // out: skipped records use up no number. blocks[3] is the 1BFFF record, so SUM has to stand
    // between blocks 3 and 4.
    EXPECT_EQ(HeardBytes(t),
              (std::vector<std::string>{
                  "^S008BAUD096\r", "MOD001\r", "em\r", "sw\r", "SD_0001" + blocks[0] + "\r",
                  "SD_0002" + blocks[1] + "\r", "SD_0003" + blocks[2] + "\r", "SUM\r",
                  "SD_0004" + blocks[3] + "\r", "SD_0005" + blocks[4] + "\r", "RES\r"}));
    EXPECT_EQ(t.Held(), blocks);
    // The total counts the records to be sent, not those in the file; otherwise the percentage
    // could not reach 100%.
    EXPECT_EQ(t.rig.job.totalBlocks, 5u);
    EXPECT_EQ(t.rig.job.percentText.Get(), "100%");
    EXPECT_EQ(t.rig.job.replyTimeoutMs, 500u);
    EXPECT_EQ(t.rig.dialog.TimerCalls().front().periodMs, 32u);
    // The buttons are disabled once when the run begins and enabled once when it is over.
    EXPECT_EQ(t.rig.dialog.ButtonStates(), (std::vector<bool>{false, true}));
}

TEST_F(ModuleJobTest, GreetingBeforeTheIdentificationIsAccepted) {
    BootloaderOptions options;
    options.greetFirst = true;
    Target t(Module(options), JobKind::NoJob);

    RunModuleJob(t.rig.flasher, Path());

    EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Finished);
    // A single MOD001 shows that the greeting did not cause a second identification.
    EXPECT_EQ(t.bootloader->CountCommands("MOD001"), 1u);
    EXPECT_EQ(t.Held(), blocks);
}

TEST_F(ModuleJobTest, Failures) {
    struct Case {
        const char* what;
        BootloaderOptions options;
        std::vector<std::string> lastLogLines;
        std::vector<int> sent;
        // How often RES is expected: it is still sent after a wrong checksum, but not after a
        // block that was never acknowledged.
        std::size_t res;
    };
    auto with = [](auto set) {
        BootloaderOptions options;
        set(options);
        return options;
    };
    // With a wrong sum the run ends after block 3, so the 1BFFF record, block 4, never reaches the
    // device. With no acknowledgement for block 2, that block is sent a second time and then the
    // run gives up, which makes the numbers 1, 2, 2.
    const Case cases[] = {
        {"checksum differs",
         with([](auto& o) { o.wrongSum = true; }),
         {"Verify flash data...............", "Verify flash data fail!", "Com was closed"},
         {1, 2, 3},
         1},
        {"block 2 not acknowledged",
         with([](auto& o) { o.dropAckLine = 2; }),
         {"Write fail!", "Com was closed"},
         {1, 2, 2},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Target t(Module(c.options), JobKind::NoJob);

        RunModuleJob(t.rig.flasher, Path());

        const std::vector<std::string> log = t.Log();
        // Fatal, because the iterator arithmetic below would step before the beginning of a
        // shorter log.
        ASSERT_GE(log.size(), c.lastLogLines.size());
        EXPECT_EQ(std::vector<std::string>(log.end() - static_cast<long>(c.lastLogLines.size()),
                                           log.end()),
                  c.lastLogLines);
        EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Failed);
        EXPECT_EQ(t.bootloader->DataNumbers(), c.sent);
        EXPECT_EQ(t.bootloader->CountCommands("RES"), c.res);
    }
}

TEST_F(ModuleJobTest, ResumedAtTheVerificationRecordVerifiesItButDoesNotResendIt) {
    BootloaderOptions options;
    // The device already holds blocks 1 to 4, and block 4 is the 1BFFF record before which the
    // verification normally takes place.
    options.preloaded = Lines(blocks, 1, 4);  // identification "ST4_0004"
    Target t(Module(options), JobKind::NoJob);

    RunModuleJob(t.rig.flasher, Path());

    EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Finished);
    EXPECT_EQ(t.bootloader->CountCommands("SUM"), 1u);
    // Only block 5 is still missing. SUM is asked all the same, and there is no erase, which would
    // lose the four blocks already held.
    EXPECT_EQ(t.bootloader->DataNumbers(), (std::vector<int>{5}));
    EXPECT_EQ(t.bootloader->CountCommands("em"), 0u);
    EXPECT_EQ(t.Held(), blocks);
}

}  // namespace
