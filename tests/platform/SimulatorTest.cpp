/*
 * Plays the program's side of a serial line against a simulated inverter and checks both what
 * comes back and what the inverter took in. The in-process tests chain a script, an inverter and a
 * simulator, open the simulator's pty with a serial device and put a receiver on it, so commands
 * leave through the device and replies gather in the receiver. Another group feeds bytes straight
 * to the line splitter and the scripted handler, with no port between. When INVERTER_SIM_PATH is
 * defined, the last group runs the simulator as a separate program, takes its port name from its
 * first output line, and mostly ends it by closing its input and checking the exit status.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "DeviceReceiver.h"
#include "platform/Clock.h"
#include "platform/SerialDevice.h"
#include "sim/Inverter.h"
#include "sim/Simulator.h"
#include "tests/support/Spawn.h"

namespace {

using sim::Chunk;
using sim::HeardCommand;
using sim::Replies;

// Built from the default options, so the expected answer follows the simulator's own default; the
// CR is added here because the option holds the text without it.
const std::string kStatus = sim::Inverter::Options{}.statusLine + "\r";

// The flasher's side of the line: a device on the simulator's pty with a receiver on it.
class SimulatorTest : public testing::Test {
  protected:
    // Each layer needs the one before it: the script feeds the inverter, the simulator carries the
    // inverter, and the pty path exists only once the simulator is up. With no arguments the
    // inverter has its default options and an empty script, which answers nothing.
    void Start(sim::Inverter::Options options = {}, std::vector<Replies> script = {}) {
        scripted = std::make_shared<sim::ScriptedHandler>(std::move(script));
        inverter = std::make_shared<sim::Inverter>(options, scripted);
        simulator = std::make_unique<sim::Simulator>(inverter);
        ASSERT_TRUE(simulator->Ok());
        // Opening without a rate leaves the device at 2400 baud, so tests can talk to a default
        // inverter without calling SetRate.
        ASSERT_EQ(kit.Open(simulator->SlavePath()), 0) << kit.LastError();
        receiver = std::make_unique<DeviceReceiver>(kit);
    }
    void TearDown() override {
        // The receiver was built on the device, so it goes first and the port is closed after it.
        // The reopening test keeps the same order.
        receiver.reset();
        kit.Close();
    }

    // Sends the bytes as they are and adds no CR, which lets a test send part of a line. The
    // inverter acts on a command only once its CR has come.
    void Send(const std::string& command) {
        ASSERT_EQ(kit.Write(command.data(), command.size()), 0) << kit.LastError();
    }
    // Changes the rate of this end only. The inverter's rate moves by its own switch command, so a
    // test can make the two ends disagree on purpose.
    void SetRate(uint32_t baud) { ASSERT_EQ(kit.Setup(baud), 0) << kit.LastError(); }
    // Waits up to 200000 ms for count commands, then returns the whole record from the start. A
    // timeout marks the test failed but still returns, so the list can be shorter than count.
    std::vector<HeardCommand> HeardAfter(std::size_t count) {
        EXPECT_TRUE(simulator->WaitHeard(count, 200000));
        return simulator->Heard();
    }

    std::shared_ptr<sim::ScriptedHandler> scripted;
    std::shared_ptr<sim::Inverter> inverter;
    std::unique_ptr<sim::Simulator> simulator;
    platform::SerialDevice kit;
    std::unique_ptr<DeviceReceiver> receiver;
};

// The command is written without its CR, which the test adds; baud is the rate the inverter must
// have afterwards.
struct SwitchCase {
    const char* command;
    uint32_t baud;
};

// SimulatorTest derives from plain testing::Test, so the parameter comes in through
// WithParamInterface instead of TestWithParam.
class BaudSwitch : public SimulatorTest, public testing::WithParamInterface<SwitchCase> {};

TEST_P(BaudSwitch, IsAcknowledgedAtTheOldRateThenHeardAtTheNew) {
    Start();
    const std::string command = std::string(GetParam().command) + "\r";
    Send(command);
    // The acknowledgement travels at 2400, so it must be in before this end changes its rate.
    ASSERT_TRUE(receiver->WaitForText("^D006ACK\r"));
    EXPECT_EQ(receiver->Data(), "^D006ACK\r");
    // The flasher follows at once; its next command must be heard at the new rate.
    SetRate(GetParam().baud);
    Send("QPIGS\r");
    ASSERT_TRUE(receiver->WaitForText(kStatus));
    EXPECT_EQ(inverter->Baud(), GetParam().baud);

    // The record keeps the sender's rate with each command: the switch itself at 2400, the status
    // query at the new rate. matched tells that both ends agreed at that moment.
    const std::vector<HeardCommand> heard = HeardAfter(2);
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_EQ(heard[0].bytes, command);
    EXPECT_EQ(heard[0].baud, 2400u);
    EXPECT_TRUE(heard[0].matched);
    EXPECT_EQ(heard[1].bytes, "QPIGS\r");
    EXPECT_EQ(heard[1].baud, GetParam().baud);
    EXPECT_TRUE(heard[1].matched);
}

// The last three digits of the command give the rate in hundreds: 048 means 4800 and 384 means
// 38400.
INSTANTIATE_TEST_SUITE_P(Commands, BaudSwitch,
                         testing::Values(SwitchCase{"^S008BAUD048", 4800},
                                         SwitchCase{"^S008BAUD096", 9600},
                                         SwitchCase{"^S008BAUD192", 19200},
                                         SwitchCase{"^S008BAUD384", 38400}));

TEST_F(SimulatorTest, ACommandAtTheWrongRateIsNeitherHeardNorAnswered) {
    Start();
    SetRate(9600);
    Send("QPIGS\r");
    // Waiting here gets the command recorded at 9600 before the rate changes below. The record
    // includes commands at the wrong rate, with matched false, so a missing reply can be told from
    // a missing command.
    std::vector<HeardCommand> heard = HeardAfter(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].bytes, "QPIGS\r");
    EXPECT_EQ(heard[0].baud, 9600u);
    EXPECT_FALSE(heard[0].matched);

    SetRate(2400);
    Send("QPIGS\r");
    ASSERT_TRUE(receiver->WaitForText(kStatus));
    // Comparing the whole text, not just waiting for the status line, shows that the first query
    // brought no late answer.
    EXPECT_EQ(receiver->Data(), kStatus) << "only the command at the right rate was answered";
    heard = HeardAfter(2);
    EXPECT_TRUE(heard[1].matched);
}

TEST_F(SimulatorTest, TheBaudSwitchIsOnlyUnderstoodAt2400) {
    sim::Inverter::Options options;
    options.baud = 9600;
    // The script has one reply ready. Getting it back proves that the switch command went to the
    // bootloader like other text instead of being taken by the inverter, whose rate therefore
    // stays at 9600.
    Start(options, {{Chunk{"bootloader\r"}}});
    SetRate(9600);
    Send("^S008BAUD192\r");
    ASSERT_TRUE(receiver->WaitForText("bootloader\r"));  // an ordinary line at 9600
    EXPECT_EQ(inverter->Baud(), 9600u);
}

TEST_F(SimulatorTest, ASilentInverterStillFollowsTheSwitch) {
    sim::Inverter::Options options;
    options.ackBaudSwitch = false;
    Start(options);
    Send("^S008BAUD096\r");
    // With the acknowledgement turned off, the record of heard commands is the only sign that the
    // switch was taken in. Changing this end's rate before that could spoil the command.
    ASSERT_EQ(HeardAfter(1).size(), 1u);
    EXPECT_EQ(inverter->Baud(), 9600u);
    SetRate(9600);
    Send("QPIGS\r");
    ASSERT_TRUE(receiver->WaitForText(kStatus));
    EXPECT_EQ(receiver->Data(), kStatus) << "no acknowledgement";
}

TEST_F(SimulatorTest, AnInverterThatDoesNotFollowStaysAt2400) {
    sim::Inverter::Options options;
    options.followBaudSwitch = false;
    Start(options);
    Send("^S008BAUD096\r");
    ASSERT_TRUE(receiver->WaitForText("^D006ACK\r"));
    SetRate(9600);
    Send("QPIGS\r");
    // Entry 0 is the switch command and entry 1 the query at 9600. The inverter acknowledged the
    // switch but stayed at 2400, so the query is recorded as unmatched and gets no status line
    // until this end goes back.
    ASSERT_FALSE(HeardAfter(2)[1].matched);
    SetRate(2400);
    Send("QPIGS\r");
    ASSERT_TRUE(receiver->WaitForText(kStatus));
}

TEST_F(SimulatorTest, RepliesComeInChunksAfterTheirDelays) {
    // Delays add up: the last chunk is due 2000 ms after the command.
    Start({}, {{Chunk{"ST", 0}, Chunk{"2", 1000}, Chunk{"\r", 1000}}, {}, {Chunk{"SUM1234\r"}}});
    // Read before the command goes out, so the span up to the last arrival cannot come out shorter
    // than the scripted delays: "ST" at 0 ms, "2" at 1000 ms and the CR at 2000 ms.
    const uint32_t start = platform::TickMs();
    Send(":dsp001\r");
    ASSERT_TRUE(receiver->WaitForText("ST2\r"));
    EXPECT_GE(receiver->LastArrivalMs() - start, 2000u);

    Send(":dsp\r");  // the script's empty entry: silence
    Send(":efh\r");
    ASSERT_TRUE(receiver->WaitForText("SUM1234\r"));
    // An answer to the middle command would stand between the two texts, so the exact comparison
    // proves the silence.
    EXPECT_EQ(receiver->Data(), "ST2\rSUM1234\r");
    // A command without an answer still counts as heard, which keeps the record and the script
    // entries in step: three commands, three entries.
    const std::vector<HeardCommand> heard = HeardAfter(3);
    ASSERT_EQ(heard.size(), 3u);
    EXPECT_EQ(heard[1].bytes, ":dsp\r");
}

TEST_F(SimulatorTest, ACommandInPiecesIsOneLine) {
    Start();
    Send("QP");
    Send("IG");
    Send("S\r");
    ASSERT_TRUE(receiver->WaitForText(kStatus));
    // Three writes make one record, because the pieces are joined until the CR arrives.
    const std::vector<HeardCommand> heard = HeardAfter(1);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].bytes, "QPIGS\r");
}

TEST_F(SimulatorTest, ABootloaderCanBeAttachedLater) {
    inverter = nullptr;
    Start();
    inverter->SetBootloader(nullptr);
    Send(":dsp001\r");
    // The first command must be dealt with before a bootloader is attached, or it could use up the
    // single scripted reply meant for the second one.
    ASSERT_EQ(HeardAfter(1).size(), 1u);  // nobody answers it
    inverter->SetBootloader(
        std::make_shared<sim::ScriptedHandler>(std::vector<Replies>{{Chunk{"ST1\r"}}}));
    Send(":dsp001\r");
    ASSERT_TRUE(receiver->WaitForText("ST1\r"));
    EXPECT_EQ(receiver->Data(), "ST1\r");
}

TEST_F(SimulatorTest, SendNowSpeaksUnaskedButOnlyAtTheSameRate) {
    Start();
    simulator->SendNow("(ACK\r");
    ASSERT_TRUE(receiver->WaitForText("(ACK\r"));
    // The inverter stays at 2400 while this end listens at 4800, so the next text is lost instead
    // of arriving damaged or being held back. After the return to 2400 only newly sent text comes
    // through.
    SetRate(4800);
    simulator->SendNow("garbled\r");  // dropped: the rates differ
    SetRate(2400);
    simulator->SendNow("kept\r");
    ASSERT_TRUE(receiver->WaitForText("kept\r"));
    EXPECT_EQ(receiver->Data(), "(ACK\rkept\r");
}

TEST_F(SimulatorTest, HangupIsSeenAsALostDevice) {
    Start();
    Send("QPIGS\r");
    ASSERT_TRUE(receiver->WaitForText(kStatus));
    simulator->Hangup();
    // The write is tried only after the loss has been seen, so its failure comes from the dead
    // line and not from a race with the hangup. The 6 is the length of the command with its CR.
    ASSERT_TRUE(receiver->WaitForLoss());
    EXPECT_NE(kit.Write("QPIGS\r", 6), 0);
    simulator->SendNow("after\r");  // returns: the line is gone
    simulator->Hangup();            // twice is harmless
}

TEST_F(SimulatorTest, AHangupChunkEndsTheLine) {
    // The third value makes the chunk a hangup, here 500 ms after the reply. The text received
    // before it must remain readable after the loss.
    Start({}, {{Chunk{"ST1\r"}, Chunk{"", 500, true}}});
    Send(":dsp001\r");
    ASSERT_TRUE(receiver->WaitForLoss());
    EXPECT_EQ(receiver->Data(), "ST1\r");
}

TEST_F(SimulatorTest, TheLineStaysUpWhileTheProgramClosesAndReopens) {
    Start();
    // The simulator and its pty path stay the same through all five rounds; only the device end is
    // closed and opened. A fresh receiver each round keeps an earlier status line from satisfying
    // the wait.
    for (int i = 0; i < 5; ++i) {
        receiver.reset();
        kit.Close();
        ASSERT_EQ(kit.Open(simulator->SlavePath()), 0) << kit.LastError();
        receiver = std::make_unique<DeviceReceiver>(kit);
        Send("QPIGS\r");
        ASSERT_TRUE(receiver->WaitForText(kStatus)) << "round " << i;
    }
}

TEST_F(SimulatorTest, WaitHeardTimesOutOnTheClock) {
    Start();
    const uint32_t start = platform::TickMs();
    // Nothing was sent, so the wait for one command must use up its full 1500 ms and return false.
    EXPECT_FALSE(simulator->WaitHeard(1, 1500));
    EXPECT_GE(platform::TickMs() - start, 1500u);
}

TEST_F(SimulatorTest, WirePacingTakesTheTimeOfTheBytesBothWays) {
    Start();
    simulator->SetWirePacing(true);
    const uint32_t start = platform::TickMs();
    Send("QPIGS\r");
    ASSERT_TRUE(receiver->WaitForText(kStatus));
    // 10 bits a byte at 2400 baud: the command in, then the status line out.
    const uint32_t wireMs = static_cast<uint32_t>((6 + kStatus.size()) * 10 * 1000 / 2400);
    // The 6 command bytes alone are 60 bits, or 25 ms at 2400 baud, and the status line adds its
    // own share. The integer division rounds down, so the bound never exceeds the exact wire time.
    EXPECT_GE(receiver->LastArrivalMs() - start, wireMs);

    Send("^S008BAUD384\r");
    ASSERT_TRUE(receiver->WaitForText("^D006ACK\r"));
    SetRate(38400);
    Send("QPIGS\r");
    // The receiver keeps what it got earlier, so the expected text starts with the first status
    // line, followed by the acknowledgement and the answer at 38400.
    ASSERT_TRUE(receiver->WaitForText(kStatus + "^D006ACK\r" + kStatus));
}

// ---- the line splitting of LineDevice -------------------------------------------------

class LineRecorder : public sim::LineDevice {
  public:
    uint32_t Baud() const override { return 2400; }
    std::vector<std::string> lines;

  protected:
    // The line comes in without its CR. Repeating it in the reply ties each answer to the line
    // that caused it.
    void OnLine(const std::string& line, Replies& out) override {
        lines.push_back(line);
        out.push_back(Chunk{"ok:" + line + "\r"});
    }
};

TEST(LineDevice, SplitsAtCarriageReturnsAndKeepsTheRemainder) {
    LineRecorder device;
    Replies out;
    const std::string first = "ab\rcd";
    const std::string second = "e\r\rfg";
    device.Feed(reinterpret_cast<const uint8_t*>(first.data()), first.size(), out);
    device.Feed(reinterpret_cast<const uint8_t*>(second.data()), second.size(), out);
    // The first feed gives "ab" and holds "cd". The second completes "cde", then gives an empty
    // line for the CR that follows directly, and holds "fg", which gets no reply because no CR
    // ends it.
    EXPECT_EQ(device.lines, (std::vector<std::string>{"ab", "cde", ""}));
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[1].bytes, "ok:cde\r");
}

TEST(LineDevice, NoiseWithoutCarriageReturnDoesNotGrowWithoutEnd) {
    LineRecorder device;
    Replies out;
    // Sixteen blocks of 64 KiB make 1 MiB with no line end, far over the 8192 bytes a line may
    // reach.
    const std::string noise(64 * 1024, 'z');
    for (int i = 0; i < 16; ++i) {
        device.Feed(reinterpret_cast<const uint8_t*>(noise.data()), noise.size(), out);
    }
    const std::string end = "END\r";
    device.Feed(reinterpret_cast<const uint8_t*>(end.data()), end.size(), out);
    ASSERT_EQ(device.lines.size(), 1u);
    EXPECT_LE(device.lines[0].size(), 8192u);
    // The surplus must come off the older bytes: the newest ones, here "END", survive, so a
    // command after noise still has its tail.
    EXPECT_EQ(device.lines[0].substr(device.lines[0].size() - 3), "END");
}

TEST(ScriptedHandler, TakesOneEntryPerLineThenFallsSilent) {
    sim::ScriptedHandler handler({{Chunk{"one\r"}}, {}, {Chunk{"th", 5}, Chunk{"ree\r", 5}}});
    std::vector<std::size_t> sizes;
    for (int i = 0; i < 5; ++i) {
        Replies out;
        handler.OnLine("x", out);
        sizes.push_back(out.size());
    }
    // One size per call: one chunk, the empty entry, two chunks, then nothing twice after the
    // script has run out. An empty entry is used up like the others and does not end the script.
    EXPECT_EQ(sizes, (std::vector<std::size_t>{1, 0, 2, 0, 0}));
}

// ---- the inverter-sim program ---------------------------------------------------------

#ifdef INVERTER_SIM_PATH
// The program with its standard input and output on pipes of ours.
class SimProgram {
  public:
    // Close-on-exec keeps this side's pipe ends out of the child. If the child inherited the write
    // end of its own input, closing ours would never bring it an end of file.
    explicit SimProgram(std::vector<std::string> args) {
        int in[2];
        int out[2];
        // On failure the members keep their initial values, so FirstLine returns an empty string
        // and Wait returns -1.
        if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
            return;
        }
        pid_ = testsupport::Spawn(INVERTER_SIM_PATH, args, {in[0], out[1], -1});
        // The child's ends are closed here once it has its own. With out[1] still open, FirstLine
        // would block forever on a program that exits without printing.
        close(in[0]);
        close(out[1]);
        stdin_ = in[1];
        stdout_ = fdopen(out[0], "r");
    }
    // A program that was never waited for, as after a failed assertion, is killed and then reaped
    // so that no process or zombie outlives the test. After a successful Wait, pid_ is -1 and the
    // kill is skipped.
    ~SimProgram() {
        CloseInput();
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait();
        }
        if (stdout_ != nullptr) {
            fclose(stdout_);
        }
    }

    // Blocks until a line or the end of output comes. The newline is kept, so callers check for
    // more than one character and strip the last; an empty string means no line was printed.
    std::string FirstLine() {
        char line[256] = {};
        if (stdout_ == nullptr || fgets(line, sizeof line, stdout_) == nullptr) {
            return {};
        }
        return line;
    }
    // The program takes the end of its input as the request to stop. Setting the descriptor to -1
    // makes a second call, such as the destructor's, do nothing instead of closing a number that
    // may be in use again.
    void CloseInput() {
        if (stdin_ >= 0) {
            close(stdin_);
            stdin_ = -1;
        }
    }
    void Signal(int signal) const { kill(pid_, signal); }
    // The exit status, or -1.
    int Wait() {
        int status = 0;
        if (pid_ <= 0 || waitpid(pid_, &status, 0) != pid_) {
            return -1;
        }
        // The process number may be reused once reaped, so it is forgotten here. Death by a signal
        // returns -1 as well, which keeps it apart from an ordinary exit.
        pid_ = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

  private:
    pid_t pid_ = -1;
    int stdin_ = -1;
    FILE* stdout_ = nullptr;
};

// After the baud switch, the commands go to the inverter and its bootloader as the flags
// set them up.
TEST(InverterSimProgram, PrintsItsPortThenAnswersUntilItsInputEnds) {
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string commands;  // at 9600, in one write
        std::string replies;
    };
    const Case cases[] = {
        {"the running inverter", {"--baud", "2400"}, "QPIGS\r", kStatus},
        // A data line with a blank after its record is refused without an answer: the next
        // line's answer is the first to come.
        {"a claimed resume point and a loader that checks its records",
         {"--resume-at", "9999", "--strict"},
         ":dsp001\rSD_0001:00000001FF \rSD_0002:00000001FF\r",
         "ST4_9999\rST4_0002\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SimProgram program(c.args);
        std::string path = program.FirstLine();
        // More than one character means more than the bare newline. The newline is then removed,
        // since the rest is used as the port path.
        ASSERT_GT(path.size(), 1u);
        ASSERT_EQ(path.back(), '\n');
        path.pop_back();

        platform::SerialDevice kit;
        ASSERT_EQ(kit.Open(path), 0) << kit.LastError();
        {
            // The inner block ends the receiver before the port is closed. The 13 in the write
            // below is the switch command's 12 characters plus its CR.
            DeviceReceiver receiver(kit);
            ASSERT_EQ(kit.Write("^S008BAUD096\r", 13), 0);
            ASSERT_TRUE(receiver.WaitForText("^D006ACK\r"));
            ASSERT_EQ(kit.Setup(9600), 0);
            ASSERT_EQ(kit.Write(c.commands.data(), c.commands.size()), 0);
            ASSERT_TRUE(receiver.WaitForText(c.replies));
        }
        kit.Close();

        program.CloseInput();
        EXPECT_EQ(program.Wait(), 0);
    }
}

TEST(InverterSimProgram, StopsOnSigterm) {
    SimProgram program({"--silent"});
    ASSERT_GT(program.FirstLine().size(), 1u);
    program.Signal(SIGTERM);
    // Zero means that the program caught the signal and exited by itself; being killed by it would
    // give -1.
    EXPECT_EQ(program.Wait(), 0);
}

TEST(InverterSimProgram, RefusesABadArgument) {
    SimProgram program({"--baud", "12345"});
    // No port line may appear before the arguments are accepted: the output ends empty and the
    // exit status is 2.
    EXPECT_EQ(program.FirstLine(), "");
    EXPECT_EQ(program.Wait(), 2);
}

// Reads from the device until a line ends; empty when none came within the time.
std::string ReadReplyLine(platform::SerialDevice& device, uint32_t timeoutMs) {
    std::string line;
    // A line ends in CR, or in CR LF from a device that writes both.
    auto ended = [&line] {
        return !line.empty() &&
               (line.back() == '\r' ||
                (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0));
    };
    // The time applies to each wait, not to the whole line, so a slow line can take longer in
    // total. A read of zero bytes adds nothing and waits again.
    while (!ended()) {
        if (device.WaitReadable(timeoutMs) != platform::SerialDevice::Wait::Readable) return {};
        char buffer[64];
        const int n = device.Read(buffer, sizeof buffer);
        if (n < 0) return {};
        // The whole read is appended and only the end of the text is tested, so callers take the
        // reply to one command before sending the next.
        line.append(buffer, static_cast<std::size_t>(n));
    }
    return line;
}

TEST(InverterSimProgram, MainUnitSaysWhetherItEndsHoldingTheImage) {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/mainunit-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string image = std::string(folder) + "/dsp.hex";
    // Intel HEX records: an upper address, four data bytes and the end record. The last byte
    // brings the sum to zero: in the first, 02+04+01 is 07, and F9 completes it to 100.
    const std::vector<std::string> lines = {":020000040001F9", ":0400000001020304F2",
                                            ":00000001FF"};
    {
        FILE* file = std::fopen(image.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (const std::string& line : lines) std::fprintf(file, "%s\r\n", line.c_str());
        std::fclose(file);
    }
    struct Case {
        const char* what;
        std::size_t sent;  // lines programmed
        int status;
    };
    // Two of three lines leave out the end record, and the program must then exit with 3, though
    // each command on the wire was answered as usual.
    for (const Case& c : {Case{"every line", 3, 0}, Case{"one line short", 2, 3}}) {
        SCOPED_TRACE(c.what);
        SimProgram program({"--device", "main-unit", "--image", image});
        std::string path = program.FirstLine();
        ASSERT_GT(path.size(), 1u);
        path.pop_back();
        platform::SerialDevice device;
        ASSERT_EQ(device.Open(path, 9600), 0) << device.LastError();
        // The program runs at real time: its banner comes every 500 ms.
        EXPECT_NE(ReadReplyLine(device, 60000).find("YSJ"), std::string::npos);
        // Each command is followed by exactly one reply line, read before the next command goes
        // out.
        auto exchange = [&](const std::string& command) {
            EXPECT_EQ(device.Write(command.data(), command.size(), true), 0);
            return ReadReplyLine(device, 60000);
        };
        EXPECT_EQ(exchange(":dsp001\r"), "ST1_0000\r");
        EXPECT_EQ(exchange(":efh\r"), "ST2\r");
        EXPECT_EQ(exchange(":st\r"), "ST3\r");
        // Numbers start at 1 and the unit repeats them: the first line goes out as
        // "SD_0001:020000040001F9" and comes back as "ST4_0001". The buffer has room for the 20
        // digits of a 64-bit size.
        for (std::size_t i = 0; i < c.sent; ++i) {
            char number[24];
            std::snprintf(number, sizeof number, "%04zu", i + 1);
            EXPECT_EQ(exchange("SD_" + std::string(number) + lines[i] + "\r"),
                      "ST4_" + std::string(number) + "\r");
        }
        EXPECT_EQ(exchange("SV\r"), "ST6\r");
        device.Close();
        program.CloseInput();
        EXPECT_EQ(program.Wait(), c.status);
    }
    // The image goes first, because rmdir removes only an empty folder. Both cases read the same
    // file, so this waits until after the loop.
    std::remove(image.c_str());
    rmdir(folder);
}

// The line faults of the command line, as the program meets them on the wire.
TEST(InverterSimProgram, LineFaultFlags) {
    // The length is given because the first byte is zero; without it the string would end there
    // and be empty.
    const std::string noise("\x00\xFE\x7F", 3);
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::string banner;
        std::vector<std::pair<std::string, std::string>> exchanges;  // command, reply
    };
    // The noise and CR LF flags change the expected text, with the inner noise placed after a
    // line's first character. The split and trickle flags change only how the bytes arrive, so the
    // plain reply is expected and ReadReplyLine puts the pieces together.
    const Case cases[] = {
        {"noise before the announcement and every reply", {"--noise"}, noise + "YSJ BOOT\r",
         {{":dsp001\r", noise + "ST1_0000\r"}, {"SUM\r", noise + "SUM0000\r"}}},
        {"CR LF line ends", {"--crlf"}, "YSJ BOOT\r\n",
         {{":dsp001\r", "ST1_0000\r\n"}, {"SUM\r", "SUM0000\r\n"}}},
        {"noise inside every line, legacy MCU", {"--mcu", "legacy", "--noise-inside"},
         "Y" + noise + "SJ BOOT\r", {{"mcu001\r", "m" + noise + "cu\r"}}},
        {"SUM in pieces", {"--sum-split", "3"}, "YSJ BOOT\r", {{"SUM\r", "SUM0000\r"}}},
        {"SUM trickled, legacy MCU", {"--mcu", "legacy", "--sum-trickle", "2"}, "YSJ BOOT\r",
         {{"mcu001\r", "mcu\r"}, {"SUM\r", "SUM0000\r"}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"--device", "main-unit"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        SimProgram program(args);
        std::string path = program.FirstLine();
        ASSERT_GT(path.size(), 1u);
        path.pop_back();
        platform::SerialDevice device;
        ASSERT_EQ(device.Open(path, 9600), 0) << device.LastError();
        EXPECT_EQ(ReadReplyLine(device, 60000), c.banner);
        for (const auto& [command, reply] : c.exchanges) {
            EXPECT_EQ(device.Write(command.data(), command.size(), true), 0);
            EXPECT_EQ(ReadReplyLine(device, 60000), reply) << command;
        }
        device.Close();
        program.CloseInput();
        EXPECT_EQ(program.Wait(), 0);
    }
}

TEST(InverterSimProgram, MainUnitMcuSaysWhetherItHoldsTheImageBlocks) {
    char folder[] = "/tmp/mainunit-mcu-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string image = std::string(folder) + "/mcu.mot";
    // The record at 00C000 lies in the MCU bootloader's own window: not a block. The block
    // at 004000 is a whole record with its right checksum, as a strict loader takes it.
    const std::vector<std::string> lines = {
        "S00600006D6375E5", "S2140040000102030405060708090A0B0C0D0E0F1023",
        "S21400C0000102030405060708090A0B0C0D0E0F1027", "S804000000FB"};
    {
        FILE* file = std::fopen(image.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (const std::string& line : lines) std::fprintf(file, "%s\r\n", line.c_str());
        std::fclose(file);
    }
    struct Case {
        const char* what;
        const char* protocol;
        std::vector<std::pair<std::string, std::string>> exchanges;  // command, reply
        int status;
        // The default lets the cases without extra flags leave this member out.
        std::vector<std::string> flags = {};
    };
    // lines[1] is the one block that counts. Its checksum: 14+40 and the data 01 to 10 (sum 88)
    // give DC, whose complement is 23. Numbered commands put SD_ and a number before the record,
    // legacy ones send it bare. The strict legacy loader answers a refusal with "Sr", so the retry
    // is an exchange of its own, while the silent numbered refusal needs both tries in one write.
    const Case cases[] = {
        {"numbered, the block sent", "numbered",
         {{"MCU001\r", "ST1_0000\r"}, {"SE\r", "ST2\r"}, {"SP\r", "ST3\r"},
          {"SD_0001" + lines[1] + "\r", "ST4_0001\r"}, {"RES\r", "ST5\r"}},
         0},
        {"legacy, the block sent", "legacy",
         {{"mcu001\r", "mcu\r"}, {"mcu\r", "se\r"}, {"se\r", "sp\r"}, {"sp\r", "SR\r"},
          {lines[1] + "\r", "SO\r"}},
         0},
        {"legacy, erased and nothing sent", "legacy",
         {{"mcu001\r", "mcu\r"}, {"mcu\r", "se\r"}, {"se\r", "sp\r"}},
         3},
        // A refused block goes unanswered: the next block's answer is the first to come.
        {"numbered, a claimed resume point and a loader that checks its records", "numbered",
         {{"MCU001\r", "ST4_9999\r"}, {"SE\r", "ST2\r"}, {"SP\r", "ST3\r"},
          {"SD_0001" + lines[1] + " \r" + "SD_0001" + lines[1] + "\r", "ST4_0001\r"},
          {"RES\r", "ST5\r"}},
         0,
         {"--resume-at", "9999", "--strict"}},
        {"legacy, a loader that checks its records", "legacy",
         {{"mcu001\r", "mcu\r"}, {"mcu\r", "se\r"}, {"se\r", "sp\r"}, {"sp\r", "SR\r"},
          {lines[1] + "\t\r", "Sr\r"}, {lines[1] + "\r", "SO\r"}},
         0,
         {"--strict"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"--device", "main-unit", "--mcu", c.protocol, "--image",
                                         image};
        args.insert(args.end(), c.flags.begin(), c.flags.end());
        SimProgram program(args);
        std::string path = program.FirstLine();
        ASSERT_GT(path.size(), 1u);
        path.pop_back();
        platform::SerialDevice device;
        ASSERT_EQ(device.Open(path, 9600), 0) << device.LastError();
        EXPECT_NE(ReadReplyLine(device, 60000).find("YSJ"), std::string::npos);
        for (const auto& [command, reply] : c.exchanges) {
            EXPECT_EQ(device.Write(command.data(), command.size(), true), 0);
            EXPECT_EQ(ReadReplyLine(device, 60000), reply) << command;
        }
        device.Close();
        program.CloseInput();
        // Zero needs only the block at 004000, since the one in the bootloader's window is not
        // expected. Erasing and then sending nothing gives 3.
        EXPECT_EQ(program.Wait(), c.status);
    }
    std::remove(image.c_str());
    rmdir(folder);
}
#endif

}  // namespace
