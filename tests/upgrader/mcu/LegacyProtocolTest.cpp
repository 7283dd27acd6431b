// The legacy protocol's exchanges on their own, against scripted replies on a pty: the
// pieces of a reply are joined and only whole replies judged, and the joining buffer
// never overflows.
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/Inverter.h"
#include "tests/upgrader/UpgraderTestKit.h"
#include "upgrader/bootloader/LegacyMcu.h"
#include "upgrader/bootloader/NumberedProtocol.h"

namespace {

using namespace upgrader;
using upgrader::testing::ScriptedRig;

// How many commands heard were exactly these bytes.
std::size_t Heard(const ScriptedRig& rig, const std::string& bytes) {
    std::size_t count = 0;
    for (const sim::HeardCommand& command : rig.sim.Heard()) count += command.bytes == bytes;
    return count;
}

sim::Chunk Piece(std::string bytes, uint32_t delayMs = 0) {
    return sim::Chunk{std::move(bytes), delayMs, false, nullptr};
}

// Fifteen polls of 10 ms lie between pieces this far apart. The gap is real time the reader
// may lose to the scheduler without two pieces falling into one poll (on the ten-times clock
// two polls were 3 ms, less than a loaded machine's delays); three pieces in a row still
// come inside the 50 reads (500 ms) of one answer, with 200 ms to spare for a late
// simulator.
constexpr uint32_t kAcrossPolls = 150;

TEST(LegacyProtocol, ExpectAnyOfTakesWholeLinesOnly) {
    struct Case {
        const char* what;
        sim::Replies reply;
        ReplyBeginnings accepted;
        bool result;
    };
    const Case cases[] = {
        {"whole line", {Piece("mcu\r")}, {"mcu", "se", "sp"}, true},
        {"any of the three", {Piece("sp\r")}, {"mcu", "se", "sp"}, true},
        {"another line first", {Piece("?\r"), Piece("se\r", 20)}, {"se", "sp", {}}, true},
        {"cut by a poll: joined", {Piece("m"), Piece("cu\r", kAcrossPolls)},
         {"mcu", "se", "sp"}, true},
        // A cut piece is never an answer of its own: "s" then "e" is "se", not "s".
        {"a piece is not judged before its carriage return",
         {Piece("s"), Piece("e\r", kAcrossPolls)}, {"sp", {}, {}}, false},
        {"line noise before the reply, in a piece of its own",
         {Piece(std::string("\x00\xFE\x7F", 3)), Piece("mcu\r", kAcrossPolls)},
         {"mcu", "se", "sp"}, true},
        {"printable text before the reply stays a wrong reply", {Piece("#mcu\r")},
         {"mcu", "se", "sp"}, false},
        {"an unused beginning accepts nothing", {Piece("zz\r")}, {"sp", {}, {}}, false},
        {"case counts", {Piece("Sr\r")}, {"SR", {}, {}}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRig rig({c.reply});
        EXPECT_EQ(ExpectAnyOf(rig.upgrader, "mcu001\r", c.accepted), c.result);
        EXPECT_EQ(Heard(rig, "mcu001\r"), 1u);  // written once, whatever came back
    }
}

TEST(LegacyProtocol, SendLegacyLineJoinsPiecesThatFit) {
    const std::string record = "S2140040000102030405060708090A0B0C0D0E0F10A3\r";
    const std::string noise40(40, '~');
    const std::string noise30(30, '~');
    struct Case {
        const char* what;
        std::vector<sim::Replies> answers;  // to the record, each time it is sent
        bool result;
        std::size_t sent;
    };
    const Case cases[] = {
        {"acceptance in two pieces", {{Piece("S"), Piece("O\r", kAcrossPolls)}}, true, 1},
        {"colon acceptance in three pieces",
         {{Piece(":"), Piece("O", kAcrossPolls), Piece("\r", kAcrossPolls)}}, true, 1},
        {"rejection in pieces: false at once, not sent again",
         {{Piece("S"), Piece("r\r", kAcrossPolls)}, {Piece("SO\r")}}, false, 1},
        // 70 bytes of noise would not fit in the 64-byte buffer: dropped with the line that
        // completes it, so the record goes out again and its second answer counts.
        {"joined text too long for the buffer",
         {{Piece(noise40), Piece(noise30, kAcrossPolls), Piece("SO\r", kAcrossPolls)},
          {Piece("SO\r")}},
         true, 2},
        {"other lines are read past", {{Piece("xx\r"), Piece("SO\r", 20)}}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRig rig(c.answers);
        rig.state.totalBlocks = 10;
        EXPECT_EQ(SendLegacyLine(rig.upgrader, record), c.result);
        EXPECT_EQ(Heard(rig, record), c.sent);
        EXPECT_EQ(rig.state.writtenBlocks.load(), c.result ? 1u : 0u);
    }
}

// The polls in which nothing arrives are slept through as one wait: a reply that comes
// after many of them is still read, still cut where a poll ends, and one that comes after
// the last poll is not taken.
TEST(LegacyProtocol, RepliesAfterSilentPollsKeepThePollsBounds) {
    const std::string record = "S2140040000102030405060708090A0B0C0D0E0F10A3\r";
    constexpr uint32_t kMidRun = 250;     // of the 500 ms that 50 polls of 10 ms take
    constexpr uint32_t kAfterRun = 750;
    // Ten polls apart: the pieces stay apart on a loaded machine, where a reading thread
    // may wake a few polls late.
    constexpr uint32_t kApart = 100;
    struct Case {
        const char* what;
        bool line;  // SendLegacyLine of record, else ExpectAnyOf "mcu001"
        sim::Replies reply;
        bool result;
    };
    const Case cases[] = {
        {"whole reply in the middle of the run", false, {Piece("mcu\r", kMidRun)}, true},
        {"cut by a poll after silent ones: joined", false,
         {Piece("m", kMidRun), Piece("cu\r", kApart)}, true},
        {"a piece that the last poll cut is not taken", false,
         {Piece("mcu", kMidRun), Piece("\r", kAfterRun - kMidRun)}, false},
        {"after the last poll: not taken", false, {Piece("mcu\r", kAfterRun)}, false},
        {"another line, then silence, then the reply", false,
         {Piece("?\r", kMidRun), Piece("mcu\r", kMidRun / 2)}, true},
        {"acceptance in pieces after silent polls: joined", true,
         {Piece("S", kMidRun), Piece("O\r", kApart)}, true},
        {"rejection in pieces after silent polls", true,
         {Piece("S", kMidRun), Piece("r\r", kApart)}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRig rig({c.reply});
        rig.state.totalBlocks = 10;
        if (c.line) {
            EXPECT_EQ(SendLegacyLine(rig.upgrader, record), c.result);
            EXPECT_EQ(Heard(rig, record), 1u);
        } else {
            EXPECT_EQ(ExpectAnyOf(rig.upgrader, "mcu001\r", {"mcu", "se", "sp"}), c.result);
            EXPECT_EQ(Heard(rig, "mcu001\r"), 1u);
        }
    }
}

// The legacy sum check polls 40 times 10 ms per "SUM": a reply that the polls cut is
// joined before it is judged, so that the pieces of a wrong sum never pass for the answer
// of a device without the command.
TEST(LegacyProtocol, SumCheckJudgesWholeReplies) {
    struct Case {
        const char* what;
        std::vector<sim::Replies> answers;  // to each "SUM"
        image::SumVerdict result;
        std::size_t sumsAsked;
    };
    using image::SumVerdict;
    const Case cases[] = {
        {"right sum in two pieces",
         {{Piece("SUM1"), Piece("234\r", kAcrossPolls)}},
         SumVerdict::Passed,
         1},
        {"wrong sum in two pieces",
         {{Piece("SUM1"), Piece("235\r", kAcrossPolls)}},
         SumVerdict::Failed,
         kLegacyVerifyCycles},
        {"noise before the sum",
         {{Piece(std::string("\x00\xFE\x7F", 3)), Piece("SUM1234\r", 20)}},
         SumVerdict::Passed,
         1},
        {"wrong sum trickled, a byte every 2 ms",
         {{Piece("S"), Piece("U", 2), Piece("M", 2), Piece("1", 2), Piece("2", 2), Piece("3", 2),
           Piece("5", 2), Piece("\r", 2)}},
         SumVerdict::Failed,
         kLegacyVerifyCycles},
        // A printable byte before the reply does not make it an answer without a sum.
        {"a wrong sum after a stray byte",
         {{Piece("#SUM1235\r")}},
         SumVerdict::Failed,
         kLegacyVerifyCycles},
        {"an answer that is no sum line: let through, unconfirmed",
         {{Piece("ST"), Piece("?\r", kAcrossPolls)}},
         SumVerdict::NoSum,
         kLegacyVerifyCycles},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same answer to every "SUM", for as many cycles as the check makes.
        std::vector<sim::Replies> script;
        while (script.size() < static_cast<std::size_t>(kLegacyVerifyCycles)) {
            for (const sim::Replies& answer : c.answers) script.push_back(answer);
        }
        ScriptedRig rig(script);
        EXPECT_EQ(VerifyDeviceChecksum(rig.upgrader, 0x1234, kLegacyVerifyCycles,
                                       kLegacyVerifyReads, rig.state.pollTimeoutMs.load()),
                  c.result);
        EXPECT_EQ(Heard(rig, "SUM\r"), c.sumsAsked);
    }
}

// "SV" in pieces: once the first piece is in, the rest is read on without another "SV",
// and the whole line is echoed. (Before it, a poll without an answer costs an "SV" each,
// as many as a loaded machine makes the first piece late; those already written when the
// piece goes out, still on the line, count as sent before it.)
TEST(LegacyProtocol, FinishLegacyEchoesTheWholeReply) {
    auto heardAtFirstPiece = std::make_shared<std::atomic<std::size_t>>(0);
    std::atomic<ScriptedRig*> rigAt{nullptr};
    sim::Chunk first = Piece("S");
    first.afterSend = [&rigAt, heardAtFirstPiece] {
        const sim::Simulator& sim = rigAt.load()->sim;
        const std::size_t onTheWay = (sim.UnheardBytes() + 2) / 3;  // "SV\r" each
        *heardAtFirstPiece = sim.Heard().size() + onTheWay;
    };
    ScriptedRig rig({{first, Piece("V\r", kAcrossPolls)}});
    rigAt = &rig;
    EXPECT_EQ(FinishLegacy(rig.upgrader), LegacyFinish::Answered);
    ASSERT_TRUE(rig.sim.WaitHeard(heardAtFirstPiece->load() + 1, 60000));
    const std::vector<sim::HeardCommand> heard = rig.sim.Heard();
    EXPECT_EQ(Heard(rig, "SV\r"), heard.size());
    // The echo, and at most one "SV" that was on its way when the piece went out.
    EXPECT_GE(heard.size() - heardAtFirstPiece->load(), 1u);
    EXPECT_LE(heard.size() - heardAtFirstPiece->load(), 2u);
}

// A refusal met in the finish is a record's late answer: the device lacks that record, and
// the finish says so instead of reading past it to the "SV".
TEST(LegacyProtocol, FinishLegacyEndsOnARefusal) {
    struct Case {
        const char* what;
        std::vector<sim::Replies> answers;  // to each "SV"
        LegacyFinish result;
    };
    const Case cases[] = {
        {"a refusal, then the SV", {{Piece("Sr\r"), Piece("SV\r", 20)}}, LegacyFinish::Refused},
        {"a colon refusal", {{Piece(":r\r")}}, LegacyFinish::Refused},
        {"an acceptance is read past",
         {{Piece("SO\r"), Piece("SV\r", kAcrossPolls)}},
         LegacyFinish::Answered},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedRig rig(c.answers);
        EXPECT_EQ(FinishLegacy(rig.upgrader), c.result);
    }
}

// The connect steps and the finish read into the 256 bytes they were given: a long line
// before the answer (a board's start-up text) is read past, not taken for the end of the
// attempts.
TEST(LegacyProtocol, LongRepliesFitTheConnectAndFinishReads) {
    const std::string banner(100, 'b');
    ScriptedRig connect({{Piece(banner + "\r"), Piece("mcu\r", 20)}});
    EXPECT_TRUE(ExpectAnyOf(connect.upgrader, "mcu001\r", {"mcu", "se", "sp"}));

    const std::string longSv = "SV" + std::string(100, 'v') + "\r";
    ScriptedRig finish({{Piece(longSv)}});
    EXPECT_EQ(FinishLegacy(finish.upgrader), LegacyFinish::Answered);
    // Echoed whole, after the "SV" (or two, should the first poll have passed first).
    bool echoed = false;
    for (std::size_t n = 2; !echoed && finish.sim.WaitHeard(n, 10000); ++n) {
        echoed = finish.sim.Heard()[n - 1].bytes == longSv;
    }
    EXPECT_TRUE(echoed);
}

// A record's answer that comes after its 50 polls is dropped with whatever else the line
// brings until it has been quiet for as long again; only then does the record go out
// again, and only the answer to that sending counts.
TEST(LegacyProtocol, ALateAnswerIsNeverTakenForTheNextOne) {
    const std::string record = "S2140040000102030405060708090A0B0C0D0E0F10A3\r";
    const std::string next = "S2140040100102030405060708090A0B0C0D0E0F10A2\r";
    // The first answer 800 ms after the record, well past its 500 ms of polls; the second
    // sending is refused 400 ms after it came, so that a record sent again at once would
    // meet the late acceptance first. The next record is accepted.
    ScriptedRig rig({{Piece("SO\r", 800)}, {Piece("Sr\r", 400)}, {Piece("SO\r")}});
    rig.state.totalBlocks = 10;
    EXPECT_FALSE(SendLegacyLine(rig.upgrader, record));
    EXPECT_EQ(Heard(rig, record), 2u);
    EXPECT_EQ(rig.state.writtenBlocks.load(), 0u);
    EXPECT_TRUE(SendLegacyLine(rig.upgrader, next));
    EXPECT_EQ(rig.state.writtenBlocks.load(), 1u);
}

TEST(LegacyProtocol, JoiningBufferNeverHoldsMoreThanItsSize) {
    struct Case {
        const char* what;
        std::vector<std::string> pieces;
        std::string line;
        std::optional<std::string> reply;
    };
    const std::string fits(JoiningBuffer::kCapacity - 3, 'x');
    const Case cases[] = {
        {"nothing kept", {}, "SO\r", "SO\r"},
        {"pieces in order", {"S", ""}, "O\r", "SO\r"},
        {"exactly full", {fits}, "SO\r", fits + "SO\r"},
        {"one byte over", {fits, "x"}, "SO\r", std::nullopt},
        {"pieces over, however small the line", {fits, "xxxx"}, "\r", std::nullopt},
        {"the line alone too long with what is kept", {fits}, "SO!\r", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        JoiningBuffer buffer;
        for (const std::string& piece : c.pieces) buffer.AddPiece(piece);
        EXPECT_EQ(buffer.Complete(c.line), c.reply);
        // Whatever happened, the next reply starts afresh.
        EXPECT_TRUE(buffer.Empty());
        EXPECT_EQ(buffer.Complete("SO\r"), std::optional<std::string>("SO\r"));
    }
}

}  // namespace
