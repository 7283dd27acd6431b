// The simulated bootloaders on their own, line in, replies out: the end-to-end tests
// lean on them, so what they answer must be what the protocol says.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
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

// Flattens the replies to one text, with a hangup shown as a marker in its place. Delays and chunk
// borders are lost, so the tests for those look at the chunks themselves.
std::string Joined(const sim::Replies& replies) {
    std::string text;
    for (const sim::Chunk& chunk : replies) text += chunk.hangup ? "<hangup>" : chunk.bytes;
    return text;
}

// Lines go in without their carriage return, while replies come out with theirs. A command the
// loader does not answer gives an empty text.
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
    // The same command can mean something to one kind and nothing to another: CHKS gets ST5 from
    // the MCU and silence from the DSP. The number in an acknowledgement repeats the one that was
    // sent, with its digits unchanged, even five of them to the MCU.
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
        // A new loader for each row, so data lines are acknowledged here without any
        // identification, erase or start before them.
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
        // Block numbers start at 1 and are padded to four decimal digits, so image[0] goes out as
        // SD_0001.
        std::snprintf(number, sizeof number, "%04zu", i + 1);
        ASSERT_EQ(Answer(dsp, "SD_" + std::string(number) + image[i]),
                  "ST4_" + std::string(number) + "\r");
        if (i + 1 != 9 && image[i][8] == '0') {
            expected = image::AddToImageSum(expected, image::LineChecksum(image[i]));
        }
    }
    EXPECT_EQ(dsp.StoredLine(5), image[4]);
    // The expected sum is built with the checksum functions from the image code, so the loader and
    // the flasher are held to the same arithmetic.
    EXPECT_EQ(dsp.HeldSum(), expected);
    char reply[16];
    // The reply has four upper-case hexadecimal digits, with leading zeros kept.
    std::snprintf(reply, sizeof reply, "SUM%04X\r", expected);
    EXPECT_EQ(Answer(dsp, "SUM"), reply);

    // MCU counts the 7FFE line too.
    EXPECT_EQ(Bootloader::SumOf(BootloaderKind::Mcu, image),
              image::AddToImageSum(expected, image::LineChecksum(image[8])));

    // Module: every record but the one at 1BFFF.
    const std::vector<std::string> module = ModuleImage({0x1000, 0x1BFFF, 0x20000});
    // The first and last lines of the image are not data records, so they are cut off. What
    // remains are the records at 0x1000, 0x1BFFF and 0x20000, and the sum below skips the middle
    // one.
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
    // 496 is 0x1F0, so the MCU's reply contains a letter and cannot be mistaken for decimal.
    resumed496.preloaded = IntelImage(496);
    BootloaderOptions unaddressed;
    // Turns off the addressed form alone; the plain :dsp must still be answered.
    unaddressed.knowsAddressedIdentify = false;
    BootloaderOptions claims9999;
    // A claimed resume line needs no stored lines behind it. 9999 reads as 270F in the MCU's
    // hexadecimal reply and as 9999 in the others.
    claims9999.claimedResumeLine = 9999;
    // Starts as a copy of the loader that holds 120 lines, so that claim and content disagree and
    // the claim can be seen to win.
    BootloaderOptions claimsOverHeld = resumed120;
    claimsOverHeld.claimedResumeLine = 9999;
    BootloaderOptions claimsBeforeErase;
    claimsBeforeErase.claimedResumeLine = 120;
    // Without a claimed state the claim is reported with state 4. Setting it to 1 gives a reply
    // with a resume line in a state where nothing has been erased yet.
    claimsBeforeErase.claimedState = 1;
    const Case cases[] = {
        {"state 3", BootloaderKind::Dsp, st3, ":dsp001", "ST3\r"},
        {"DSP resumes in decimal", BootloaderKind::Dsp, resumed120, ":dsp001", "ST4_0120\r"},
        {"MCU resumes in hexadecimal", BootloaderKind::Mcu, resumed496, ":mcu1", "ST4_01F0\r"},
        {"module resumes in decimal", BootloaderKind::Module, resumed120, "MOD001", "ST4_0120\r"},
        {"no addressed identification", BootloaderKind::Dsp, unaddressed, ":dsp001", ""},
        {"plain still known", BootloaderKind::Dsp, unaddressed, ":dsp", "ST1\r"},
        {"DSP claims a resume point", BootloaderKind::Dsp, claims9999, ":dsp001", "ST4_9999\r"},
        {"MCU claims one, in hexadecimal", BootloaderKind::Mcu, claims9999, ":mcu1", "ST4_270F\r"},
        {"module claims one", BootloaderKind::Module, claims9999, "MOD001", "ST4_9999\r"},
        {"main unit's DSP claims one", BootloaderKind::MainDsp, claims9999, ":dsp", "ST4_9999\r"},
        {"the claim, not what it holds", BootloaderKind::Dsp, claimsOverHeld, ":dsp001",
         "ST4_9999\r"},
        {"a claim with a state before the erase", BootloaderKind::Dsp, claimsBeforeErase, ":dsp",
         "ST1_0120\r"},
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
    // The erase time is carried as the delay of the reply, so the test itself does not wait four
    // seconds.
    EXPECT_EQ(out[0].delayMs, 4000u);
    // The lines are gone as soon as OnLine returns, before the delayed reply would reach the other
    // side, and a sum asked for now is 0.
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
    // Both lines carry the same record, so the number alone decides which fault applies.
    const std::string line1 = "SD_0001:00000001FF";
    const std::string line2 = "SD_0002:00000001FF";
    // The number in dropAckLine and wrongAckLine is the block the fault strikes. A wrong
    // acknowledgement for block 2 names block 1. The wrong sum is SUM0001 because nothing is held
    // and the true sum would be 0.
    const Case cases[] = {
        {"silent", with([](auto& o) { o.silent = true; }), {":dsp001", ":efh", "SUM"}, ""},
        {"dropped acknowledgement, always",
         with([](auto& o) { o.dropAckLine = 2; }),
         {line1, line2, line2},
         "ST4_0001\r"},
        {"dropped acknowledgement, once",
         with([](auto& o) {
             o.dropAckLine = 2;
             // Limits the fault to the first time block 2 arrives, so the repeated line is
             // acknowledged. Without a limit each repeat stays unanswered, as in the row before.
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
        // One loader takes all lines of a row, since a fault that strikes once has to remember
        // that it has done so.
        Bootloader dsp(BootloaderKind::Dsp, c.options);
        std::string replies;
        for (const std::string& line : c.lines) replies += Answer(dsp, line);
        EXPECT_EQ(replies, c.replies) << c.what;
        // Lines are logged before any fault shows: even the silent loader lists what it heard.
        EXPECT_EQ(dsp.Commands(), c.lines) << c.what;
    }
}

// A loader that checks its records takes one whole, valid record and nothing else; what
// it refuses it neither holds nor acknowledges.
TEST(SimBootloader, StrictLoaderRefusesWhatIsNotOneWholeRecord) {
    struct Case {
        const char* what;
        BootloaderKind kind;
        std::string record;  // after "SD_0003"
        bool taken;
    };
    const std::string intel = IntelImage(3)[1];
    // Entry 0 of a module image is not an S2 data record, so the first one is at index 1.
    const std::string s2 = ModuleImage({0x1000})[1];
    // The lower-case row is a valid record: 02 + 00 + 20 + 00 + AB + CD is 19A in hexadecimal, and
    // 66 brings the low byte to 0. In the row with a byte too many, the count 01 allows one data
    // byte but both 01 and AA follow. The bad S2 checksum is made by changing the last digit to 0,
    // or to 1 if it was 0 already, so it differs whatever the record holds.
    const Case cases[] = {
        {"an Intel record", BootloaderKind::Dsp, intel, true},
        {"the end record", BootloaderKind::Mcu, ":00000001FF", true},
        {"lower-case digits", BootloaderKind::MainDsp, ":02002000abcd66", true},
        {"an empty line", BootloaderKind::Dsp, "", false},
        {"blanks after the record", BootloaderKind::Dsp, intel + "  ", false},
        {"a tab after the record", BootloaderKind::Mcu, intel + "\t", false},
        {"a DOS end-of-file mark", BootloaderKind::MainDsp, "\x1A", false},
        {"the mark after the end record", BootloaderKind::Dsp, ":00000001FF\x1A", false},
        {"a carriage return of a CR LF", BootloaderKind::Dsp, intel + "\r", false},
        {"a bad record checksum", BootloaderKind::Dsp, ":00000001FE", false},
        {"one digit short", BootloaderKind::Dsp, intel.substr(0, intel.size() - 1), false},
        {"a byte more than its count", BootloaderKind::Mcu, ":0100000001AAFD", false},
        {"an S-record to an Intel loader", BootloaderKind::Dsp, s2, false},
        {"an S2 record to the module loader", BootloaderKind::Module, s2, true},
        {"blanks after it", BootloaderKind::Module, s2 + " ", false},
        {"an S2 record with a bad checksum", BootloaderKind::Module,
         s2.substr(0, s2.size() - 1) + (s2.back() == '0' ? "1" : "0"), false},
        {"an Intel record to the module loader", BootloaderKind::Module, intel, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BootloaderOptions options;
        options.strictRecords = true;
        Bootloader bootloader(c.kind, options);
        // A refusal is silence, not an error reply, so to the sender it looks like a lost
        // acknowledgement.
        EXPECT_EQ(Answer(bootloader, "SD_0003" + c.record), c.taken ? "ST4_0003\r" : "");
        EXPECT_EQ(bootloader.StoredLine(3),
                  c.taken ? std::optional<std::string>(c.record) : std::nullopt);
        // The number is listed even when the record was refused: DataNumbers tells what arrived,
        // StoredLine what was kept.
        EXPECT_EQ(bootloader.DataNumbers(), std::vector<int>{3});

        // Without the check the same line is taken as it came.
        Bootloader lenient(c.kind, {});
        EXPECT_EQ(Answer(lenient, "SD_0003" + c.record), "ST4_0003\r");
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
    // The gap belongs to the chunk after the greeting, so it passes between the two lines.
    EXPECT_EQ(out[1].delayMs, 30u);

    BootloaderOptions split;
    split.splitBytes = 3;
    split.splitGapMs = 7;
    Bootloader mcu(BootloaderKind::Mcu, split);
    out.clear();
    // The acknowledgement "ST4_000A" with its carriage return is nine bytes, which splits into
    // three chunks of three.
    mcu.OnLine("SD_000A:00000001FF", out);
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].bytes, "ST4");
    EXPECT_EQ(out[1].bytes, "_00");
    EXPECT_EQ(out[2].bytes, "0A\r");
    // The first piece goes out at once; the gap of 7 ms is put before a later one.
    EXPECT_EQ(out[0].delayMs, 0u);
    EXPECT_EQ(out[2].delayMs, 7u);
}

TEST(SimBootloader, CountsCommandsAndDataNumbers) {
    Bootloader mcu(BootloaderKind::Mcu, {});
    // Block 000A is sent twice on purpose, as a flasher does when an acknowledgement is missing.
    for (const char* line : {":mcu1", ":efh", ":st", "SD_0009:00", "SD_000A:00", "SD_000A:00"}) {
        Answer(mcu, line);
    }
    // A command is counted by its beginning, so SD_ covers all three data lines and :mcu also
    // finds :mcu1.
    EXPECT_EQ(mcu.CountCommands("SD_"), 3u);
    EXPECT_EQ(mcu.CountCommands(":mcu"), 1u);
    // The MCU's numbers are read as hexadecimal, so 000A is 10. The repeat is listed again, which
    // is how the tests see a resend.
    EXPECT_EQ(mcu.DataNumbers(), (std::vector<int>{9, 10, 10}));
    EXPECT_EQ(mcu.StoredLine(10), ":00");
    // A block that was never sent gives no value at all, which keeps it apart from one that was
    // stored as an empty line.
    EXPECT_FALSE(mcu.StoredLine(11).has_value());
}

}  // namespace
