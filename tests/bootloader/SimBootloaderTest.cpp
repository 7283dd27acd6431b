// The simulated bootloaders on their own, line in, replies out: the end-to-end tests
// lean on them, so what they answer must be what the protocol says.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "image/Checksums.h"
#include "sim/Bootloaders.h"
#include "tests/bootloader/BootloaderTestKit.h"

namespace {

using kestrune::testing::IntelImage;
using kestrune::testing::ModuleImage;
using sim::Bootloader;
using sim::BootloaderKind;
using sim::BootloaderOptions;

std::string Joined(const sim::Replies& replies) {
    std::string text;
    for (const sim::Chunk& chunk : replies) text += chunk.hangup ? "<hangup>" : chunk.bytes;
    return text;
}

std::string Answer(Bootloader& bootloader, const std::string& line) {
    sim::Replies out;
    bootloader.OnLine(line, out);
    return Joined(out);
}

TEST(SimBootloader, AnswersItsOwnCommands) {
    struct Case {
        BootloaderKind kind;
        std::string line;
        std::string reply;
    };
    const Case cases[] = {
        {BootloaderKind::Dsp, ":dsp001", "ST1\r"},
        {BootloaderKind::Dsp, ":dsp", "ST1\r"},
        {BootloaderKind::Dsp, ":efh", "ST2\r"},
        {BootloaderKind::Dsp, ":st", "ST3\r"},
        {BootloaderKind::Dsp, "SD_0007:00000001FF", "ST4_0007\r"},
        {BootloaderKind::Dsp, "SD_10000:00000001FF", "ST4_10000\r"},
        {BootloaderKind::Dsp, "SV", "ST6\r"},
        {BootloaderKind::Dsp, "CHKS", ""},
        {BootloaderKind::Dsp, "em", ""},
        {BootloaderKind::Mcu, ":mcu1", "ST1\r"},
        {BootloaderKind::Mcu, ":mcu", "ST1\r"},
        {BootloaderKind::Mcu, ":efh", "ST2\r"},
        {BootloaderKind::Mcu, ":st", "ST3\r"},
        {BootloaderKind::Mcu, "SD_000A:00000001FF", "ST4_000A\r"},
        {BootloaderKind::Mcu, "SD_10000:00000001FF", "ST4_10000\r"},
        {BootloaderKind::Mcu, "CHKS", "ST5\r"},
        {BootloaderKind::Mcu, "CHKF", "ST1\r"},
        {BootloaderKind::Mcu, "SV", "ST6\r"},
        {BootloaderKind::Mcu, ":dsp", ""},
        {BootloaderKind::Module, "MOD001", "ST1\r"},
        {BootloaderKind::Module, "em", "ST2\r"},
        {BootloaderKind::Module, "sw", "ST3\r"},
        {BootloaderKind::Module, "SD_0003S2080000100001020304E5", "ST4_0003\r"},
        {BootloaderKind::Module, "RES", "ST5\r"},
        {BootloaderKind::Module, "SV", ""},
        {BootloaderKind::Module, ":efh", ""},
    };
    for (const Case& c : cases) {
        Bootloader bootloader(c.kind, {});
        EXPECT_EQ(Answer(bootloader, c.line), c.reply) << c.line;
    }
}

TEST(SimBootloader, HoldsWhatItWasSentAndSumsItAsTheFlasherDoes) {
    // DSP: Intel data lines count, the 7FFE line and address records do not.
    const std::vector<std::string> image = IntelImage(12, 9);
    Bootloader dsp(BootloaderKind::Dsp, {});
    uint16_t expected = 0;
    for (std::size_t i = 0; i < image.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "%04zu", i + 1);
        ASSERT_EQ(Answer(dsp, "SD_" + std::string(number) + image[i]),
                  "ST4_" + std::string(number) + "\r");
        if (i + 1 != 9 && image[i][8] == '0') {
            expected = image::AddToImageSum(expected, image::LineChecksum(image[i]));
        }
    }
    EXPECT_EQ(dsp.StoredLine(5), image[4]);
    EXPECT_EQ(dsp.HeldSum(), expected);
    char reply[16];
    std::snprintf(reply, sizeof reply, "SUM%04X\r", expected);
    EXPECT_EQ(Answer(dsp, "SUM"), reply);

    // MCU counts the 7FFE line too.
    EXPECT_EQ(Bootloader::SumOf(BootloaderKind::Mcu, image),
              image::AddToImageSum(expected, image::LineChecksum(image[8])));

    // Module: every record but the one at 1BFFF.
    const std::vector<std::string> module = ModuleImage({0x1000, 0x1BFFF, 0x20000});
    const std::vector<std::string> records(module.begin() + 1, module.end() - 1);
    EXPECT_EQ(Bootloader::SumOf(BootloaderKind::Module, records),
              image::AddToImageSum(image::SRecordChecksum(records[0]),
                                   image::SRecordChecksum(records[2])));
}

TEST(SimBootloader, IdentificationTellsStateAndResumePoint) {
    struct Case {
        const char* what;
        BootloaderKind kind;
        BootloaderOptions options;
        std::string line;
        std::string reply;
    };
    BootloaderOptions st3;
    st3.identifyState = 3;
    BootloaderOptions resumed120;
    resumed120.preloaded = IntelImage(120);
    BootloaderOptions resumed496;
    resumed496.preloaded = IntelImage(496);
    BootloaderOptions unaddressed;
    unaddressed.knowsAddressedIdentify = false;
    const Case cases[] = {
        {"state 3", BootloaderKind::Dsp, st3, ":dsp001", "ST3\r"},
        {"DSP resumes in decimal", BootloaderKind::Dsp, resumed120, ":dsp001", "ST4_0120\r"},
        {"MCU resumes in hexadecimal", BootloaderKind::Mcu, resumed496, ":mcu1", "ST4_01F0\r"},
        {"module resumes in decimal", BootloaderKind::Module, resumed120, "MOD001", "ST4_0120\r"},
        {"no addressed identification", BootloaderKind::Dsp, unaddressed, ":dsp001", ""},
        {"plain still known", BootloaderKind::Dsp, unaddressed, ":dsp", "ST1\r"},
    };
    for (const Case& c : cases) {
        Bootloader bootloader(c.kind, c.options);
        EXPECT_EQ(Answer(bootloader, c.line), c.reply) << c.what;
    }
}

TEST(SimBootloader, EraseForgetsWhatWasHeldAndTakesItsTime) {
    BootloaderOptions options;
    options.preloaded = IntelImage(3);
    options.eraseMs = 4000;
    Bootloader dsp(BootloaderKind::Dsp, options);
    sim::Replies out;
    dsp.OnLine(":efh", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, "ST2\r");
    EXPECT_EQ(out[0].delayMs, 4000u);
    EXPECT_TRUE(dsp.StoredLines().empty());
    EXPECT_EQ(Answer(dsp, "SUM"), "SUM0000\r");
}

TEST(SimBootloader, Faults) {
    struct Case {
        const char* what;
        BootloaderOptions options;
        std::vector<std::string> lines;
        std::string replies;
    };
    auto with = [](auto set) {
        BootloaderOptions options;
        set(options);
        return options;
    };
    const std::string line1 = "SD_0001:00000001FF";
    const std::string line2 = "SD_0002:00000001FF";
    const Case cases[] = {
        {"silent", with([](auto& o) { o.silent = true; }), {":dsp001", ":efh", "SUM"}, ""},
        {"dropped acknowledgement, always",
         with([](auto& o) { o.dropAckLine = 2; }),
         {line1, line2, line2},
         "ST4_0001\r"},
        {"dropped acknowledgement, once",
         with([](auto& o) {
             o.dropAckLine = 2;
             o.dropAckTimes = 1;
         }),
         {line2, line2},
         "ST4_0002\r"},
        {"acknowledgement for another line",
         with([](auto& o) { o.wrongAckLine = 2; }),
         {line2},
         "ST4_0001\r"},
        {"wrong sum", with([](auto& o) { o.wrongSum = true; }), {"SUM"}, "SUM0001\r"},
        {"does not know SUM", with([](auto& o) { o.knowsSum = false; }), {"SUM"}, "ST?\r"},
        {"greets first", with([](auto& o) { o.greetFirst = true; }), {":dsp"}, "YSJ\rST1\r"},
        {"hangs up after a line",
         with([](auto& o) { o.hangupAfterLine = 1; }),
         {line1},
         "ST4_0001\r<hangup>"},
    };
    for (const Case& c : cases) {
        Bootloader dsp(BootloaderKind::Dsp, c.options);
        std::string replies;
        for (const std::string& line : c.lines) replies += Answer(dsp, line);
        EXPECT_EQ(replies, c.replies) << c.what;
        EXPECT_EQ(dsp.Commands(), c.lines) << c.what;
    }
}

TEST(SimBootloader, GreetingAndSplitRepliesComeAsChunksOfTheirOwn) {
    BootloaderOptions greeting;
    greeting.greetFirst = true;
    greeting.greetingGapMs = 30;
    Bootloader module(BootloaderKind::Module, greeting);
    sim::Replies out;
    module.OnLine("MOD001", out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0].bytes, "YSJ\r");
    EXPECT_EQ(out[1].bytes, "ST1\r");
    EXPECT_EQ(out[1].delayMs, 30u);

    BootloaderOptions split;
    split.splitBytes = 3;
    split.splitGapMs = 7;
    Bootloader mcu(BootloaderKind::Mcu, split);
    out.clear();
    mcu.OnLine("SD_000A:00000001FF", out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].bytes, "ST4");
    EXPECT_EQ(out[1].bytes, "_00");
    EXPECT_EQ(out[2].bytes, "0A\r");
    EXPECT_EQ(out[0].delayMs, 0u);
    EXPECT_EQ(out[2].delayMs, 7u);
}

TEST(SimBootloader, CountsCommandsAndDataNumbers) {
    Bootloader mcu(BootloaderKind::Mcu, {});
    for (const char* line : {":mcu1", ":efh", ":st", "SD_0009:00", "SD_000A:00", "SD_000A:00"}) {
        Answer(mcu, line);
    }
    EXPECT_EQ(mcu.CountCommands("SD_"), 3u);
    EXPECT_EQ(mcu.CountCommands(":mcu"), 1u);
    EXPECT_EQ(mcu.DataNumbers(), (std::vector<int>{9, 10, 10}));
    EXPECT_EQ(mcu.StoredLine(10), ":00");
    EXPECT_FALSE(mcu.StoredLine(11).has_value());
}

}  // namespace
