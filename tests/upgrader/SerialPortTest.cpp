// SerialPort against a bare pseudo-terminal: the test plays the device on the master end.
#include <gtest/gtest.h>

#include <sys/ioctl.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "platform/Clock.h"
#include "tests/platform/PtyPair.h"
#include "tests/support/ThreadWait.h"
#include "upgrader/serial/Serial.h"

namespace {

using upgrader::SerialPort;

struct OpenPort {
    PtyPair pty;
    SerialPort port;
    OpenPort() {
        EXPECT_TRUE(pty.Ok());
        EXPECT_TRUE(port.Open(pty.Path(), 9600));
    }
};

TEST(SerialPortReadLine, QueuedLinesComeOneByOneWithTheirCarriageReturn) {
    OpenPort p;
    p.pty.Send("ST1_0000\rST4_0001\r");
    char line[64];
    ASSERT_EQ(p.port.ReadLine(line, sizeof line, 2000), 9);
    EXPECT_STREQ(line, "ST1_0000\r");
    ASSERT_EQ(p.port.ReadLine(line, sizeof line, 2000), 9);
    EXPECT_STREQ(line, "ST4_0001\r");
    // Nothing more queued: a short read times out with an empty, zeroed buffer.
    EXPECT_EQ(p.port.ReadLine(line, sizeof line, 50), -1);
    EXPECT_EQ(line[0], '\0');
}

// Bytes sent to the program and not yet read by it.
int QueuedForTheProgram(const PtyPair& pty) {
    int queued = 0;
    return ioctl(pty.Kept(), FIONREAD, &queued) == 0 ? queued : 0;
}

TEST(SerialPortReadLine, TricklingDeviceMeetsTheDeadlineWithThePartialLineKept) {
    OpenPort p;
    const std::string trickle = "SUM12";
    std::atomic<bool> stop{false};
    std::thread device([&] {
        // One byte at a time, never a carriage return; each goes out once the port has taken
        // the one before, so every byte is a read of its own and the trickle takes only as
        // long as this thread and the reader take to run.
        for (char c : trickle) {
            while (!stop && QueuedForTheProgram(p.pty) > 0) std::this_thread::yield();
            if (stop) return;
            p.pty.Send(std::string(1, c));
        }
    });
    char line[64];
    std::memset(line, 'x', sizeof line);
    const uint32_t start = platform::TickMs();
    // Half a second of real time on this clock: a loaded machine may keep the device
    // thread from running for tens of milliseconds.
    constexpr uint32_t kDeadlineMs = 10000;
    const int got = p.port.ReadLine(line, sizeof line, kDeadlineMs);
    const uint32_t spent = platform::TickMs() - start;
    stop = true;
    device.join();
    EXPECT_EQ(got, -1);
    EXPECT_GE(spent, kDeadlineMs);  // counted from its own start, not from the last byte
    EXPECT_EQ(std::string(line), trickle);
    EXPECT_EQ(line[63], '\0');  // the whole buffer was zeroed
}

TEST(SerialPortReadLine, NeverStoresBeyondTheBufferAndKeepsTheNextLine) {
    struct Case {
        const char* what;
        std::size_t size;
        std::string sent;
        int count;
        std::string first;
    };
    const Case cases[] = {
        {"line that fits with its CR", 8, "ST4_01\rOK\r", 7, "ST4_01\r"},
        {"line one byte too long: CR not stored", 8, "ST4_012\rOK\r", 7, "ST4_012"},
        {"much longer line: its tail dropped", 8, "ST4_0123456789\rOK\r", 7, "ST4_012"},
        {"buffer of one byte stores nothing", 1, "ST\rOK\r", 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenPort p;
        p.pty.Send(c.sent);
        std::string buffer(c.size + 4, '#');  // guard bytes after the given size
        EXPECT_EQ(p.port.ReadLine(buffer.data(), c.size, 2000), c.count);
        EXPECT_EQ(std::string(buffer.c_str()), c.first);
        EXPECT_EQ(buffer.substr(c.size), "####");
        char next[16];
        EXPECT_EQ(p.port.ReadLine(next, sizeof next, 2000), 3);
        EXPECT_STREQ(next, "OK\r");
    }
}

TEST(SerialPortReadLine, PurgeDropsWhatThePortHasAlreadyTakenFromTheKernel) {
    OpenPort p;
    p.pty.Send("ST2\rST3\r");
    char line[16];
    ASSERT_EQ(p.port.ReadLine(line, sizeof line, 2000), 4);  // "ST3\r" is now in the port
    p.port.PurgeInput();
    EXPECT_EQ(p.port.ReadLine(line, sizeof line, 100), -1);
    EXPECT_STREQ(line, "");
}

TEST(SerialPortReadLine, EndsAtOnceWhenTheLineGoesOrThePortIsClosed) {
    struct Case {
        const char* what;
        bool closePort;  // else: the adapter is pulled
        bool polled;     // a run of short reads slept through as one wait, else one read
    };
    const Case cases[] = {
        {"port closed by another thread", true, false},
        {"adapter pulled", false, false},
        {"port closed during a run of short reads", true, true},
        {"adapter pulled during a run of short reads", false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenPort p;
        if (!c.polled) p.pty.Send("ST");
        const int reader = testsupport::ThisThreadId();
        std::thread other([&] {
            // Once the read below sleeps in poll() on the port: it must be woken, not find
            // the port already gone.
            EXPECT_TRUE(testsupport::WaitUntilAsleepIn(reader, testsupport::WaitCall::Poll));
            if (c.closePort) {
                p.port.Close();
            } else {
                p.pty.CloseMaster();
            }
        });
        char line[16];
        const uint32_t start = platform::TickMs();
        if (c.polled) {
            // 600 reads of 1 s: the run ends with the port, not read by read.
            upgrader::PolledReads reads(p.port, 600, 1000);
            EXPECT_EQ(reads.ReadLine(line, sizeof line), -1);
            EXPECT_FALSE(reads.Left());
        } else {
            EXPECT_EQ(p.port.ReadLine(line, sizeof line, 600000), -1);
        }
        EXPECT_LT(platform::TickMs() - start, 600000u);
        other.join();
        EXPECT_STREQ(line, c.polled ? "" : "ST");
        if (!c.closePort) {
            EXPECT_TRUE(p.port.Lost());
            EXPECT_FALSE(p.port.Write("SUM\r"));
        }
    }
}

TEST(SerialPortOpen, OffersOnlyEightDataBitsNoParityOneStopBitOnExistingDevices) {
    PtyPair pty;
    SerialPort port;
    EXPECT_FALSE(port.Open(pty.Path(), 9600, 7, 0, 0));
    EXPECT_FALSE(port.Open(pty.Path(), 9600, 8, 2, 0));
    EXPECT_FALSE(port.Open(pty.Path(), 9600, 8, 0, 2));
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.Open("/dev/no-such-serial-device", 9600));
    EXPECT_FALSE(port.LastError().empty());
    EXPECT_FALSE(port.Close());

    ASSERT_TRUE(port.Open(pty.Path(), 2400));
    EXPECT_TRUE(port.IsOpen());
    EXPECT_EQ(port.PortName(), pty.Path());
    const termios settings = pty.Settings();
    EXPECT_EQ(cfgetospeed(&settings), B2400);
    ASSERT_TRUE(port.Write("BDR96\r"));
    EXPECT_EQ(pty.Receive(6), "BDR96\r");
    EXPECT_TRUE(port.Close());
    EXPECT_FALSE(port.IsOpen());
    EXPECT_FALSE(port.Write("SV\r"));
}

}  // namespace
