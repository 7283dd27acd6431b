// The serial device on a bare pseudo-terminal: the test plays the device on the master
// end and checks what the program's end does to the line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <future>
#include <optional>
#include <thread>

#include "PtyPair.h"
#include "platform/Clock.h"
#include "platform/SerialDevice.h"

namespace {

using platform::SerialDevice;
using Wait = platform::SerialDevice::Wait;

// port is declared after pty and so is destroyed before it: the device object never outlives the
// line it has open. TearDown closes the port even when an assertion ended the test early.
class SerialDeviceTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }
    void TearDown() override { port.Close(); }

    // The assertion ends only this helper, so after a failed open the calling test goes on with
    // the failure recorded.
    void OpenPort(uint32_t baud = 2400) {
        ASSERT_EQ(port.Open(pty.Path(), baud), 0) << port.LastError();
    }
    // Waits for bytes and reads them, as the exchange does.
    std::string ReadArrived(uint32_t timeoutMs = 20000) {
        std::string got;
        // A time-out, an interruption and a failed line all give an empty string here; a test that
        // must tell them apart calls WaitReadable itself.
        if (port.WaitReadable(timeoutMs) != Wait::Readable) return got;
        char buffer[128];
        // Only the first bytes are waited for. The loop then drains the line until Read gives 0
        // (nothing left) or -1 (failure), and what came before that is returned.
        int n = 0;
        while ((n = port.Read(buffer, sizeof buffer)) > 0) got.append(buffer, n);
        return got;
    }

    PtyPair pty;
    SerialDevice port;
};

TEST_F(SerialDeviceTest, OpensRawAtItsRateAndRestoresTheLineOnClose) {
    // The line starts cooked and at 38400, a state Open does not leave it in, so both the raw
    // settings and their undoing can be seen.
    termios cooked = pty.Settings();
    cooked.c_lflag |= ECHO | ICANON;
    cooked.c_iflag |= ICRNL | IXON;
    cfsetospeed(&cooked, B38400);
    cfsetispeed(&cooked, B38400);
    // Set through the kept slave descriptor and read back through the master in Settings: both
    // ends show the same line settings.
    ASSERT_EQ(tcsetattr(pty.Kept(), TCSANOW, &cooked), 0);

    // The second round opens the line that the first one restored, at a rate other than the
    // default, so a restore that works only once would show.
    for (const auto& [baud, speed] : {std::pair{2400u, B2400}, std::pair{9600u, B9600}}) {
        SCOPED_TRACE(baud);
        OpenPort(baud);
        EXPECT_TRUE(port.IsOpen());
        EXPECT_EQ(port.DevicePath(), pty.Path());
        const termios line = pty.Settings();
        EXPECT_EQ(cfgetospeed(&line), speed);
        EXPECT_EQ(cfgetispeed(&line), speed);
        EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
        EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
        EXPECT_NE(line.c_cflag & CLOCAL, 0u);
        EXPECT_NE(line.c_cflag & CREAD, 0u);
        // With ICRNL on, the carriage return that ends a command would arrive as a newline; with
        // IXON on, the bytes 0x11 and 0x13 would be taken as flow control and never reach the
        // program.
        EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL), 0u);
        EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG), 0u);
        EXPECT_EQ(line.c_oflag & OPOST, 0u);

        port.Close();
        EXPECT_FALSE(port.IsOpen());
        const termios restored = pty.Settings();
        // Back at 38400 with echo on: Close puts back what it found and not some fixed default.
        EXPECT_EQ(cfgetospeed(&restored), B38400);
        EXPECT_NE(restored.c_lflag & ECHO, 0u);
        EXPECT_NE(restored.c_iflag & ICRNL, 0u);
    }
}

TEST_F(SerialDeviceTest, ASecondOpenIsRefusedUntilTheFirstCloses) {
    OpenPort();
    SerialDevice second;
    // The pair's own kept descriptor is open all the while and did not stop the first Open, so
    // this refusal comes from the hold that port has on the device.
    EXPECT_NE(second.Open(pty.Path()), 0);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_NE(second.LastError().find("in use"), std::string::npos) << second.LastError();
    EXPECT_NE(port.Open(pty.Path()), 0) << "open twice";
    EXPECT_TRUE(port.IsOpen()) << "the failed second open leaves the first alone";
    // TIOCEXCL stops a program that does not lock (and is not root).
    const int plain = open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    // The exclusive flag does not stop root, so as root the plain open may succeed and nothing is
    // expected of it.
    if (geteuid() != 0) {
        EXPECT_LT(plain, 0);
        EXPECT_EQ(errno, EBUSY);
    }
    if (plain >= 0) close(plain);

    port.Close();
    // The object that was refused before is used again: a failed Open must leave it fit for a
    // later one.
    EXPECT_EQ(second.Open(pty.Path()), 0) << second.LastError();
    second.Close();
    const int free = open(pty.Path().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_GE(free, 0) << "the exclusive flag went with the close";
    if (free >= 0) close(free);
}

// One object goes through twenty rounds, and each must still carry a byte, so a lock, a descriptor
// or a wake-up left over from an earlier Close would show.
TEST_F(SerialDeviceTest, ReopensAgainAndAgain) {
    for (int i = 0; i < 20; ++i) {
        OpenPort();
        // Sent only after the open, since Open discards what was queued before it.
        pty.Send("x");
        ASSERT_EQ(ReadArrived(), "x") << "round " << i;
        port.Close();
    }
}

// The plain number that Setup takes, paired with the termios constant that the line must then
// report.
struct RateCase {
    uint32_t baud;
    speed_t speed;
};

// The fixture already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class SetupRates : public SerialDeviceTest, public testing::WithParamInterface<RateCase> {};

TEST_P(SetupRates, ReachTheLine) {
    // Opens at 2400, so the other cases are real changes of rate on an open line, while the 2400
    // case sets the rate it already has.
    OpenPort();
    ASSERT_EQ(port.Setup(GetParam().baud), 0) << port.LastError();
    const termios line = pty.Settings();
    EXPECT_EQ(cfgetospeed(&line), GetParam().speed);
    EXPECT_EQ(cfgetispeed(&line), GetParam().speed);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON), 0u) << "still raw";
}

INSTANTIATE_TEST_SUITE_P(Rates, SetupRates,
                         testing::Values(RateCase{2400, B2400}, RateCase{4800, B4800},
                                         RateCase{9600, B9600}, RateCase{19200, B19200},
                                         RateCase{38400, B38400}, RateCase{115200, B115200}));

TEST_F(SerialDeviceTest, OddRatesAndAClosedPortAreRefused) {
    // Nothing has been opened yet, so even a valid rate has no line to go to and must be refused.
    EXPECT_NE(port.Setup(9600), 0);
    // The rate is refused as part of Open, and the port stays closed, which lets the OpenPort
    // below succeed on the same object.
    EXPECT_NE(port.Open(pty.Path(), 12345), 0);
    EXPECT_FALSE(port.IsOpen());
    OpenPort();
    EXPECT_NE(port.Setup(12345), 0);
    // Zero needs its own check because termios has a B0, which means hang up: passed through, it
    // would drop the line instead of being refused.
    EXPECT_NE(port.Setup(0), 0);
    EXPECT_FALSE(port.LastError().empty());
    const termios line = pty.Settings();
    EXPECT_EQ(cfgetospeed(&line), B2400) << "a refused rate leaves the line as it was";
}

class OpenFailures : public testing::TestWithParam<const char*> {};

TEST_P(OpenFailures, AreReportedAndLeaveThePortClosed) {
    // COM3 leads to a device that opens but is no terminal, COM4 to a path that does not exist.
    // The map must be set before Open looks the names up, and it is removed at the end so that
    // later tests in this process do not see it.
    setenv("SERIAL_COM_MAP", "COM3=/dev/null,COM4=/dev/no-such-port", 1);
    SerialDevice port;
    EXPECT_NE(port.Open(GetParam()), 0);
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.LastError().empty());
    unsetenv("SERIAL_COM_MAP");
}

// Besides the COM names there are an empty name, device paths given directly, and a directory,
// which is no terminal either.
INSTANTIATE_TEST_SUITE_P(Names, OpenFailures,
                         testing::Values("COM0", "COM3", "COM4", "COM99", "", "/dev/null",
                                         "/dev/no-such-port", "/tmp"));

// Opens path in a child process as an ordinary user (root may open anything), and gives
// what it said: the diagnostic output, then LastError. nullopt when no ordinary user can
// be had here.
std::optional<std::string> OpenAsAnotherUser(const std::string& path) {
    // The child's exit code tells the cases apart: 0 for a refused open with its text in the pipe,
    // 1 for an open that succeeded, 3 when the rights of root could not be dropped.
    int out[2];
    if (pipe(out) != 0) return std::nullopt;
    const pid_t child = fork();
    if (child < 0) return std::nullopt;
    if (child == 0) {
        // Standard error goes into the pipe, so what Open prints and the LastError text written
        // below reach the parent as one stream, in that order.
        dup2(out[1], STDERR_FILENO);
        close(out[0]);
        // The group goes first: once the user is no longer root, setgid would be refused.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(3);
        SerialDevice other;
        if (other.Open(path) == 0) _exit(1);
        const std::string error = other.LastError() + "\n";
        [[maybe_unused]] const ssize_t n = write(STDERR_FILENO, error.data(), error.size());
        // _exit skips the exit handlers and the stdio buffers that fork copied from the test
        // program, which would otherwise run or be flushed twice.
        _exit(0);
    }
    // The parent must give up its write end, or the read loop below would never see the end of the
    // pipe.
    close(out[1]);
    std::string said;
    char buffer[512];
    ssize_t n = 0;
    while ((n = read(out[0], buffer, sizeof buffer)) > 0) said.append(buffer, n);
    close(out[0]);
    int status = 0;
    // Waiting comes after the pipe has been read to its end, so a child with much to say cannot
    // block on a full pipe. A child ended by a signal also gives nullopt.
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status)) return std::nullopt;
    if (WEXITSTATUS(status) == 3) return std::nullopt;
    // This word holds neither the device path nor an expected phrase, so both checks in the caller
    // fail and print it.
    if (WEXITSTATUS(status) != 0) return "opened";
    return said;
}

// What an ordinary user is told: the cure for a missing permission, and who holds a port
// that another program has open.
TEST_F(SerialDeviceTest, AnOrdinaryUserIsToldWhyThePortDidNotOpen) {
    struct Case {
        const char* what;
        mode_t mode;
        bool held;
        const char* said;
    };
    // Mode 0666 in the second case rules out permissions as the reason, so the refusal can only
    // come from the port being held.
    const Case cases[] = {
        {"no permission, and no group may open it", 0600, false, "joining dialout does not help"},
        {"held by another program", 0666, true, "is in use by another program"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(chmod(pty.Path().c_str(), c.mode), 0);
        if (c.held) OpenPort();
        const std::optional<std::string> said = OpenAsAnotherUser(pty.Path());
        // The port is closed and the mode put back before the result is looked at, because
        // GTEST_SKIP returns from the test. In the case that never opened the port, Close has
        // nothing to do.
        port.Close();
        chmod(pty.Path().c_str(), 0600);
        if (!said) GTEST_SKIP() << "no ordinary user to be had here";
        EXPECT_NE(said->find(pty.Path()), std::string::npos) << *said;
        EXPECT_NE(said->find(c.said), std::string::npos) << *said;
    }
}

TEST_F(SerialDeviceTest, WriteHandsEveryByteToTheLine) {
    OpenPort();
    // Both ways of writing must deliver the same bytes; drain may only change when Write returns.
    for (bool drain : {false, true}) {
        SCOPED_TRACE(drain ? "drained" : "handed over");
        const std::string command = "^S008BAUD096\r";
        ASSERT_EQ(port.Write(command.data(), command.size(), drain), 0) << port.LastError();
        EXPECT_EQ(pty.Receive(command.size()), command);
        // Nothing to write is a success, not an error, with or without draining.
        EXPECT_EQ(port.Write("", 0, drain), 0);
    }
}

TEST_F(SerialDeviceTest, AWriteLargerThanTheLineBufferWaitsForRoomAndCompletes) {
    OpenPort();
    // 262144 bytes are far more than a pseudo-terminal buffers, so Write must take partial writes
    // and sleep for room many times over.
    std::string image(256 * 1024, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The pattern repeats every 26 bytes, which does not divide a buffer-sized block (4096 %
        // 26 is 14), so two swapped blocks would be noticed.
        image[i] = static_cast<char>('A' + i % 26);
    }
    // The device has to read while Write runs: with both on one thread, Write would wait for room
    // that nobody makes.
    auto got = std::async(std::launch::async, [&] { return pty.Receive(image.size()); });
    EXPECT_EQ(port.Write(image.data(), image.size(), true), 0) << port.LastError();
    EXPECT_EQ(got.get(), image);
}

TEST_F(SerialDeviceTest, EveryOperationOnAClosedPortFailsWithoutWaiting) {
    char buffer[8];
    EXPECT_NE(port.Write("x", 1), 0);
    // -1 for a closed port, as against 0 for an open one with nothing to read.
    EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
    // The ten-minute time-out makes a real wait obvious. Interrupted is also what a waiter gets
    // when the port is closed under it.
    EXPECT_EQ(port.WaitReadable(600000), Wait::Interrupted);
    EXPECT_EQ(port.InputQueued(), 0u);
    // Both calls must simply return on a closed port, and a port that was never open does not
    // count as lost.
    port.PurgeInput();
    port.Close();
    EXPECT_FALSE(port.Lost());
}

TEST_F(SerialDeviceTest, ReadTakesWhatIsThereAndNeverWaits) {
    OpenPort();
    char buffer[512];
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);
    EXPECT_EQ(port.Read(buffer, 0), 0);

    std::string burst;
    // The 300 bytes run through 0 to 255 and then 0 to 43, so every byte value crosses the line,
    // including those a cooked terminal would act on.
    for (int i = 0; i < 300; ++i) burst.push_back(static_cast<char>(i));
    pty.Send(burst);
    ASSERT_EQ(port.WaitReadable(20000), Wait::Readable);
    std::string got;
    while (got.size() < burst.size()) {
        // The buffer holds 512, so it is the count of 128 that must limit the read. The burst
        // therefore takes at least three reads (128 + 128 + 44).
        const int n = port.Read(buffer, 128);
        ASSERT_GE(n, 0);
        ASSERT_LE(n, 128);
        // 0 only means that the rest has not arrived yet; the loop waits for it, and appending no
        // bytes does no harm.
        if (n == 0) {
            ASSERT_EQ(port.WaitReadable(20000), Wait::Readable);
        }
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_EQ(got, burst);
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);
}

TEST_F(SerialDeviceTest, QueuedInputIsCountedAndPurged) {
    pty.Send("before the open");
    OpenPort();
    EXPECT_EQ(port.InputQueued(), 0u) << "what came while the port was closed is stale";
    // An empty count alone could miss stale bytes that turn up late, so the line must also stay
    // quiet for half a second.
    EXPECT_EQ(port.WaitReadable(500), Wait::TimedOut);

    pty.Send("ST1\r");
    ASSERT_EQ(port.WaitReadable(20000), Wait::Readable);
    EXPECT_EQ(port.InputQueued(), 4u);
    port.PurgeInput();
    EXPECT_EQ(port.InputQueued(), 0u);
    char buffer[16];
    EXPECT_EQ(port.Read(buffer, sizeof buffer), 0);
    pty.Send("ST2\r");
    EXPECT_EQ(ReadArrived(), "ST2\r") << "a purge drops only what was there";
}

TEST_F(SerialDeviceTest, AWaitEndsAtItsClockDeadline) {
    OpenPort();
    // A time-out of 0 is a plain look at the line and must give TimedOut as well.
    for (uint32_t timeoutMs : {0u, 1500u}) {
        SCOPED_TRACE(timeoutMs);
        const uint32_t start = platform::TickMs();
        EXPECT_EQ(port.WaitReadable(timeoutMs), Wait::TimedOut);
        // Unsigned subtraction stays right if the tick counter wraps in between. There is no upper
        // bound, since a busy machine may wake the thread late.
        EXPECT_GE(platform::TickMs() - start, timeoutMs);
    }
}

// A job asleep in a long wait is woken by the dialog closing the port and by the end of
// the program, whichever comes first.
TEST_F(SerialDeviceTest, CloseAndShutdownWakeAWait) {
    struct Case {
        const char* what;
        bool shutdown;
    };
    for (const Case& c : {Case{"close", false}, Case{"shutdown", true}}) {
        SCOPED_TRACE(c.what);
        OpenPort();
        // The promise is kept just before WaitReadable is called, so the close or shutdown may
        // come before or during the wait. Both orders must end as Interrupted.
        std::promise<void> waiting;
        auto result = std::async(std::launch::async, [&] {
            waiting.set_value();
            return port.WaitReadable(600000);
        });
        waiting.get_future().wait();
        if (c.shutdown) {
            platform::RequestShutdown();
        } else {
            port.Close();
        }
        EXPECT_EQ(result.get(), Wait::Interrupted);
        // Shutdown wakes the waiter but leaves the port open; only Close closes it.
        EXPECT_EQ(port.IsOpen(), c.shutdown);
        // The request belongs to no single port, so unless it is taken back it would interrupt
        // waits in later tests.
        platform::ResetShutdown();
        port.Close();
    }
}

TEST_F(SerialDeviceTest, AHangUpIsAVanishedDevice) {
    OpenPort();
    pty.Send("ST");
    EXPECT_EQ(ReadArrived(), "ST");
    pty.CloseMaster();

    const Wait wait = port.WaitReadable(600000);
    char buffer[16];
    // A hang-up can show in two ways: the line looks readable and Read then finds it gone, or the
    // wait itself fails. Either is accepted, but from here on the port must count as lost.
    if (wait == Wait::Readable) {
        EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
    } else {
        EXPECT_EQ(wait, Wait::Failed);
    }
    EXPECT_TRUE(port.Lost());
    EXPECT_NE(port.LastError().find("went away"), std::string::npos) << port.LastError();
    EXPECT_EQ(port.WaitReadable(600000), Wait::Failed) << "at once, not at the deadline";
    EXPECT_EQ(port.Read(buffer, sizeof buffer), -1);
    EXPECT_NE(port.Write("x", 1), 0);
    EXPECT_TRUE(port.IsOpen()) << "open until the program closes it";
    port.Close();
    EXPECT_FALSE(port.IsOpen());
    // Close clears the lost state along with the port, so the object does not carry it into a
    // later Open.
    EXPECT_FALSE(port.Lost());
}

TEST_F(SerialDeviceTest, CloseDuringAPendingWriteEndsTheWrite) {
    OpenPort();
    // Nobody reads the master: the write fills the line and waits for room.
    const std::string image(1024 * 1024, 'x');
    auto result = std::async(std::launch::async,
                             [&] { return port.Write(image.data(), image.size(), true); });
    // A byte at the master proves that Write is under way, and one mebibyte without a reader
    // cannot finish, so Close is sure to meet a write in progress.
    pollfd in{pty.Master(), POLLIN, 0};
    ASSERT_EQ(poll(&in, 1, 10000), 1) << "the write has begun";
    port.Close();  // from the dialog's side, while the job is inside Write
    // That get returns at all shows that the sleeping writer was woken; the result must be an
    // error, as part of the image was never sent.
    EXPECT_NE(result.get(), 0);
    EXPECT_FALSE(port.IsOpen());
}

// A storm of signals whose handler does not restart system calls, as a fuzzer's alarm, a
// profiler's tick or a library's handler can bring: every write, wait and read of the line
// is interrupted now and then.
std::atomic<long> alarmsCaught{0};

class SignalStorm {
  public:
    SignalStorm() {
        struct sigaction action {};
        // The handler does no more than a relaxed add on an atomic, since little else may be done
        // inside a signal handler.
        action.sa_handler = [](int) { alarmsCaught.fetch_add(1, std::memory_order_relaxed); };
        sigemptyset(&action.sa_mask);
        action.sa_flags = 0;  // no SA_RESTART
        sigaction(SIGALRM, &action, nullptr);
        // Seconds and microseconds: the first alarm after 50 microseconds and then one every 50,
        // so at most 20000 a second.
        const itimerval every{{0, 50}, {0, 50}};
        setitimer(ITIMER_REAL, &every, nullptr);
    }
    ~SignalStorm() {
        // The timer is stopped before the handler is replaced, so no new alarm is started
        // afterwards.
        const itimerval off{};
        setitimer(ITIMER_REAL, &off, nullptr);
        // A last alarm may still be on its way: it must not end the test program.
        signal(SIGALRM, SIG_IGN);
    }
};

TEST_F(SerialDeviceTest, InterruptedCallsLoseNoByteAndEndNoWaitEarly) {
    OpenPort();
    std::string image(64 * 1024, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) {
        // The i / 251 term breaks the 256-byte period of i * 7: byte 0 is 0, while byte 256 is
        // 1792 + 1, which is 1 as a char. Blocks 256 apart differ, so lost or swapped ones show.
        image[i] = static_cast<char>(i * 7 + i / 251);
    }
    // The counter is global and outlives a storm, so it is cleared for the check at the end.
    alarmsCaught = 0;
    SignalStorm storm;

    // In pieces of a command's size, so that many calls start while a signal is pending.
    constexpr std::size_t kPiece = 32;
    auto received = std::async(std::launch::async, [&] { return pty.Receive(image.size()); });
    // 65536 bytes make 2048 writes of 32. The piece size must divide the image evenly, or the last
    // write would run past its end.
    for (std::size_t at = 0; at < image.size(); at += kPiece) {
        ASSERT_EQ(port.Write(image.data() + at, kPiece, true), 0) << port.LastError();
    }
    const std::string atDevice = received.get();
    // Compared inside EXPECT_TRUE so that a failure prints the byte counts and not two images of
    // 64 KiB.
    EXPECT_TRUE(atDevice == image) << "the device got " << atDevice.size() << " of "
                                   << image.size() << " bytes, or not in order";

    auto sent = std::async(std::launch::async, [&] {
        for (std::size_t at = 0; at < image.size(); at += kPiece) {
            if (!pty.Send(image.substr(at, kPiece))) return false;
        }
        return true;
    });
    std::string got;
    char buffer[512];
    // A wait that times out or fails ends the loop too; the comparison below then reports how much
    // arrived.
    while (got.size() < image.size() && port.WaitReadable(20000) == Wait::Readable) {
        const int n = port.Read(buffer, sizeof buffer);
        ASSERT_GE(n, 0) << port.LastError();
        got.append(buffer, static_cast<std::size_t>(n));
    }
    EXPECT_TRUE(sent.get());
    EXPECT_TRUE(got == image) << "the program got " << got.size() << " of " << image.size()
                              << " bytes, or not in order";

    // On a quiet line thousands of alarms can fall within these 300 ms. None of them may end the
    // wait early or pass for input.
    const uint32_t start = platform::TickMs();
    EXPECT_EQ(port.WaitReadable(300), Wait::TimedOut);
    EXPECT_GE(platform::TickMs() - start, 300u) << "an interrupted wait goes on to its deadline";
    // Without this check the test would also pass if no signal had ever come.
    EXPECT_GT(alarmsCaught.load(), 0) << "the storm reached the program";
}

TEST_F(SerialDeviceTest, WireTraceShowsBothDirections) {
    setenv("SERIAL_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    OpenPort();
    ASSERT_EQ(port.Write(":dsp001\r", 8), 0);
    pty.Send("ST1\r");
    EXPECT_EQ(ReadArrived(), "ST1\r");
    port.Close();
    const std::string trace = testing::internal::GetCapturedStderr();
    unsetenv("SERIAL_TRACE");
    // The trace writes the carriage return as a backslash and an r, then ends the line with a real
    // newline.
    EXPECT_NE(trace.find(" TX :dsp001\\r\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" RX ST1\\r\n"), std::string::npos) << trace;
}

}  // namespace
