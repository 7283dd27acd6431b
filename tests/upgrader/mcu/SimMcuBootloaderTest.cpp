// The main unit's simulated MCU bootloaders on their own, line in, replies out: the
// end-to-end tests lean on them, so what they answer must be what the protocols say.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "image/Checksums.h"
#include "sim/MainUnitMcu.h"
#include "tests/upgrader/mcu/McuTestKit.h"

namespace {

using sim::LegacyMcuBootloader;
using sim::McuBootloaderBase;
using sim::McuBootloaderOptions;
using sim::NumberedMcuBootloader;
using upgrader::testing::S2At;

// Flattens the replies to one string, so how they were split and delayed is lost; tests that care
// about either read the chunks themselves. A hang-up shows as "<hangup>" in its place and the
// bytes of such a chunk are not looked at.
std::string Joined(const sim::Replies& replies) {
    std::string text;
    for (const sim::Chunk& chunk : replies) text += chunk.hangup ? "<hangup>" : chunk.bytes;
    return text;
}

// Feeds the lines to one device in order, so what an earlier line changed still holds for the
// later ones. The answers run together: a line that gets none leaves no mark, and the expected
// text alone can't say which line stayed unanswered. Some tests call it just to bring a device
// into a state and drop the result.
std::string Answers(McuBootloaderBase& device, const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) {
        sim::Replies out;
        device.OnLine(line, out);
        text += Joined(out);
    }
    return text;
}

// Starts from the default options and lets the callable change a few of them, so a case names just
// what differs. The options go in by reference, which is why the lambdas take auto&.
template <typename Set>
McuBootloaderOptions With(Set set) {
    McuBootloaderOptions options;
    set(options);
    return options;
}

// Lines heard in order, and all that the device said to them.
struct Case {
    // Printed when the case fails, to tell the table's rows apart.
    const char* what;
    McuBootloaderOptions options;
    std::vector<std::string> lines;
    std::string replies;
};

// Two records at different addresses, 0x1000 and 0x1010, so that neither takes the other's place
// in a device that files records by address.
const std::string kBlock1 = S2At(0x1000);
const std::string kBlock2 = S2At(0x1010);

TEST(SimMcuBootloader, NumberedAnswersItsCommands) {
    const Case cases[] = {
        {"whole run",
         {},
         {"MCU001", "MCU001", "SE", "SP", "SD_0001" + kBlock1, "SD_0002" + kBlock2, "RES"},
         "ST1_0000\rST1_0000\rST2\rST3\rST4_0001\rST4_0002\rST5\r"},
        {"five-digit block numbers", {}, {"SD_10000" + kBlock1}, "ST4_10000\r"},
        {"state 3 skips the erase",
         With([](auto& o) { o.identifyState = 3; }),
         {"MCU001"},
         "ST3_0000\r"},
        {"resume point of an interrupted run",
         With([](auto& o) { o.preloaded = {kBlock1, kBlock2}; }),
         {"MCU001"},
         "ST4_0002\r"},
        {"claims a resume point whatever it holds",
         With([](auto& o) {
             // One block is held, which would make the resume point 0001; the claim of 9999 wins
             // over it.
             o.preloaded = {kBlock1};
             o.claimedResumeBlock = 9999;
         }),
         {"MCU001"},
         "ST4_9999\r"},
        {"claims one with a state before the erase",
         With([](auto& o) {
             // The claimed state replaces the leading digit as well: ST1_0120, where a claim
             // without it gives ST4.
             o.claimedResumeBlock = 120;
             o.claimedState = 1;
         }),
         {"MCU001"},
         "ST1_0120\r"},
        {"stops saying ST after the first identification",
         With([](auto& o) {
             // The first MCU001 uses up the one allowed answer, and the other two get the
             // substitute reply.
             o.identifyAnswers = 1;
             o.otherIdentifyReply = "NAK";
         }),
         {"MCU001", "MCU001", "MCU001"},
         "ST1_0000\rNAK\rNAK\r"},
        {"lower case, legacy and foreign commands are not its own",
         {},
         {"mcu001", "mcu", "se", "sp", "SV", ":dsp001", kBlock1, "SD_" + kBlock1},
         ""},
        {"silent", With([](auto& o) { o.silent = true; }), {"MCU001", "SE", "SUM"}, ""},
        {"dropped acknowledgement, once",
         With([](auto& o) {
             // Block 2 goes out twice and is acknowledged once: the single drop is used up by the
             // first sending.
             o.dropAckBlock = 2;
             o.dropAckTimes = 1;
         }),
         {"SD_0002" + kBlock2, "SD_0002" + kBlock2},
         "ST4_0002\r"},
        {"acknowledgement for another block",
         With([](auto& o) { o.wrongAckBlock = 2; }),
         {"SD_0002" + kBlock2},
         "ST4_0001\r"},
        {"noise before one answer",
         With([](auto& o) { o.garbageBeforeBlock = 1; }),
         {"SD_0001" + kBlock1, "SD_0001" + kBlock1},
         "~#\x7f\x01?\rST4_0001\rST4_0001\r"},
        {"silent after a block",
         With([](auto& o) { o.silentAfterBlock = 1; }),
         {"SD_0001" + kBlock1, "SD_0002" + kBlock2, "SUM"},
         "ST4_0001\r"},
        {"hangs up after a block",
         With([](auto& o) { o.hangupAfterBlock = 1; }),
         {"SD_0001" + kBlock1, "SD_0002" + kBlock2},
         "ST4_0001\r<hangup>"},
    };
    // A new device for each case, so no block, state or drop count carries over.
    for (const Case& c : cases) {
        NumberedMcuBootloader device(c.options);
        EXPECT_EQ(Answers(device, c.lines), c.replies) << c.what;
        // The device logs each line as it came, also those it leaves unanswered, as in the silent
        // case or after a hang-up.
        EXPECT_EQ(device.Commands(), c.lines) << c.what;
    }
}

// In the whole run nine lines bring seven replies: the upper-case probe gets none by default, nor
// does the second "SV". Legacy records carry no block number, so the options that name a block go
// by the device's own count, in which a record sent again keeps its number: with block 1 rejected,
// both sendings of it get "Sr" and the next record, block 2, gets "SO".
TEST(SimMcuBootloader, LegacyAnswersItsCommands) {
    const Case cases[] = {
        {"whole run",
         {},
         {"MCU001", "mcu001", "mcu", "se", "sp", kBlock1, kBlock2, "SV", "SV"},
         "mcu\rse\rsp\rSR\rSO\rSO\rSV\r"},
        {"answers the upper-case probe with a line that is not ST",
         With([](auto& o) { o.otherIdentifyReply = "?"; }),
         {"MCU001"},
         "?\r"},
        {"colon replies",
         With([](auto& o) {
             // The same verdicts in their other spelling: ":O" for "SO" and ":r" for "Sr".
             o.colonReplies = true;
             o.rejectBlock = 2;
         }),
         {kBlock1, kBlock2},
         ":O\r:r\r"},
        {"rejects a block, also when it comes again",
         With([](auto& o) { o.rejectBlock = 1; }),
         {kBlock1, kBlock1, kBlock2},
         "Sr\rSr\rSO\r"},
        {"numbered commands are not its own", {}, {"SE", "SP", "RES", "SD_0001" + kBlock1}, ""},
        {"never answers SV", With([](auto& o) { o.echoSv = false; }), {"SV", "SV"}, ""},
        {"dropped acceptance, once",
         With([](auto& o) {
             // Three records, two replies: the first sending of block 1 goes unanswered, its
             // repeat and block 2 are accepted.
             o.dropAckBlock = 1;
             o.dropAckTimes = 1;
         }),
         {kBlock1, kBlock1, kBlock2},
         "SO\rSO\r"},
        {"silent after a block",
         With([](auto& o) { o.silentAfterBlock = 1; }),
         {kBlock1, kBlock2, "SUM"},
         "SO\r"},
    };
    for (const Case& c : cases) {
        LegacyMcuBootloader device(c.options);
        EXPECT_EQ(Answers(device, c.lines), c.replies) << c.what;
    }
}

// Loaders that check their records hold one whole, valid S-record and nothing else: the
// numbered one leaves what it refuses unanswered, the legacy one rejects it.
TEST(SimMcuBootloader, StrictLoadersRefuseWhatIsNotOneWholeRecord) {
    struct Row {
        const char* what;
        std::string record;
        bool taken;
        // Kept apart from taken because a refusal has two forms here: "Sr" for a bad record,
        // nothing for an empty line.
        std::string legacyReply;
    };
    std::string badSum = kBlock1;
    // Changes the last checksum digit whatever it was, '0' to '1' and anything else to '0', so the
    // record keeps its length and its hex digits and just the sum is wrong.
    badSum.back() = badSum.back() == '0' ? '1' : '0';
    const Row rows[] = {
        {"an S2 record", kBlock1, true, "SO\r"},
        {"blanks after it", kBlock1 + "  ", false, "Sr\r"},
        {"a tab after it", kBlock1 + "\t", false, "Sr\r"},
        {"a carriage return of a CR LF", kBlock1 + "\r", false, "Sr\r"},
        {"a DOS end-of-file mark after it", kBlock1 + "\x1A", false, "Sr\r"},
        {"a bad record checksum", badSum, false, "Sr\r"},
        {"one digit short", kBlock1.substr(0, kBlock1.size() - 1), false, "Sr\r"},
        {"an empty line: not even a record to the legacy device", "", false, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // What both devices must hold afterwards: the bare record, without the numbered command's
        // "SD_0001", or nothing at all.
        const std::vector<std::string> held =
            row.taken ? std::vector<std::string>{row.record} : std::vector<std::string>{};
        NumberedMcuBootloader numbered(With([](auto& o) { o.strictRecords = true; }));
        EXPECT_EQ(Answers(numbered, {"SD_0001" + row.record}), row.taken ? "ST4_0001\r" : "");
        EXPECT_EQ(numbered.Held(), held);
        LegacyMcuBootloader legacy(With([](auto& o) { o.strictRecords = true; }));
        EXPECT_EQ(Answers(legacy, {row.record}), row.legacyReply);
        EXPECT_EQ(legacy.Held(), held);
    }
}

TEST(SimMcuBootloader, HoldWhatTheyWereSentAndSumItAsTheUpgraderDoes) {
    // A verification record at 023FFE: the numbered device leaves its bytes out of the
    // sum, the legacy device sums everything it holds.
    const std::vector<std::string> blocks = {kBlock1, S2At(0x23FFE, {0x12, 0x34}), kBlock2};
    NumberedMcuBootloader numbered;
    LegacyMcuBootloader legacy;
    // Both devices get the same records in the same order; the numbered one counts from 1, so
    // blocks[0] goes out as SD_0001.
    for (std::size_t i = 0; i < blocks.size(); ++i) {
        char number[32];
        std::snprintf(number, sizeof number, "SD_%04zu", i + 1);
        Answers(numbered, {number + blocks[i]});
        Answers(legacy, {blocks[i]});
    }
    // The expected sum is built from the two outer records alone, passing over the one at 023FFE
    // between them.
    const uint16_t outer = image::AddToImageSum(image::SRecordChecksum(kBlock1),
                                                image::SRecordChecksum(kBlock2));
    EXPECT_EQ(numbered.HeldSum(), outer);
    EXPECT_EQ(NumberedMcuBootloader::SumOf(blocks), outer);
    EXPECT_EQ(legacy.HeldSum(), image::AddToImageSum(outer, image::SRecordChecksum(blocks[1])));
    char reply[16];
    // A 16-bit sum fills exactly four hex digits, so the reply is eight characters and fits the
    // buffer with its terminator.
    std::snprintf(reply, sizeof reply, "SUM%04X\r", outer);
    EXPECT_EQ(Answers(numbered, {"SUM"}), reply);
    EXPECT_TRUE(numbered.HoldsExactly(blocks));
    EXPECT_TRUE(legacy.HoldsExactly(blocks));

    // A block missing, one too many, or one in another place is not the image.
    EXPECT_FALSE(numbered.HoldsExactly({blocks[0], blocks[1]}));
    EXPECT_FALSE(numbered.HoldsExactly({blocks[1], blocks[0], blocks[2]}));
    Answers(legacy, {S2At(0x2000)});
    EXPECT_FALSE(legacy.HoldsExactly(blocks));

    // A legacy record sent again overwrites its own place.
    Answers(legacy, {kBlock1});
    // Three blocks and the extra one at 0x2000 make four; had the repeat been appended, there
    // would be five.
    EXPECT_EQ(legacy.Held().size(), 4u);

    // The erase forgets everything and takes its time.
    McuBootloaderOptions slow;
    slow.eraseMs = 3000;
    NumberedMcuBootloader erasing(slow);
    sim::Replies out;
    // A block is put in first, as an empty device would prove nothing about the erase.
    Answers(erasing, {"SD_0001" + kBlock1});
    // Called directly because Answers drops the delays. The erase time is just a number on the
    // reply, so the test doesn't wait for it.
    erasing.OnLine("SE", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].delayMs, 3000u);
    EXPECT_TRUE(erasing.Held().empty());
    EXPECT_EQ(erasing.Erases(), 1);
}

TEST(SimMcuBootloader, WrongSumAndTheEndOfTheRun) {
    NumberedMcuBootloader wrong(With([](auto& o) { o.wrongSum = true; }));
    EXPECT_EQ(Answers(wrong, {"SUM"}), "SUM0001\r");
    EXPECT_FALSE(wrong.Closed());
    // Asking for the sum leaves the numbered run open; "RES" is what closes it.
    Answers(wrong, {"RES"});
    EXPECT_TRUE(wrong.Closed());

    // The legacy run is closed by the program's echo of the device's "SV".
    LegacyMcuBootloader legacy;
    EXPECT_EQ(Answers(legacy, {"SV"}), "SV\r");
    EXPECT_FALSE(legacy.Closed());
    // The second "SV" counts as the echo: it closes the run and gets no answer, or the two sides
    // would echo each other without end.
    EXPECT_EQ(Answers(legacy, {"SV"}), "");
    EXPECT_TRUE(legacy.Closed());
}

TEST(SimMcuBootloader, SplitAndSlowRepliesComeAsChunksOfTheirOwn) {
    const McuBootloaderOptions split = With([](auto& o) {
        o.splitBytes = 1;
        o.splitGapMs = 15;
        o.replyDelayMs = 40;
    });
    LegacyMcuBootloader legacy(split);
    sim::Replies out;
    legacy.OnLine(kBlock1, out);
    // "SO\r" cut into single bytes makes three chunks: the first waits the reply delay of 40 ms,
    // the last the gap of 15 ms.
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[0].bytes, "S");
    EXPECT_EQ(out[0].delayMs, 40u);
    EXPECT_EQ(out[1].bytes, "O");
    EXPECT_EQ(out[2].bytes, "\r");
    EXPECT_EQ(out[2].delayMs, 15u);
    // Its connect replies come whole.
    out.clear();
    legacy.OnLine("mcu001", out);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0].bytes, "mcu\r");

    NumberedMcuBootloader numbered(split);
    out.clear();
    numbered.OnLine("SP", out);
    // The numbered device splits its command replies too: "ST3\r" is four bytes, so four chunks,
    // which joined give the whole reply again.
    EXPECT_EQ(out.size(), 4u);
    EXPECT_EQ(Joined(out), "ST3\r");
}

}  // namespace
