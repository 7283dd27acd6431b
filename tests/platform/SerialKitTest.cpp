/*
 * Drives the serial kit over a pseudo-terminal whose master end the test plays. Open ties the kit
 * to a dialog queue thread and a callback; arriving bytes and a lost device reach the receiver as
 * notifications, and the receiver's mode decides whether it reads. The test thread sends bytes and
 * waits on the receiver, while its own reads go through the dialog thread. Writes come from the
 * test or a job thread and report through their result and an event. The kit is closed before the
 * dialog thread is flushed, so no notification outlives a test.
 */
#include <gtest/gtest.h>
#include <sys/ioctl.h>

#include <atomic>
#include <cstdlib>
#include <thread>

#include "KitReceiver.h"
#include "PtyPair.h"
#include "platform/Clock.h"
#include "platform/DialogThread.h"
#include "platform/SerialKit.h"

namespace {

using platform::ManualResetEvent;
using platform::SerialKit;

// One 32-bit value carries both parts: the event in the low bits and the cause of the error from
// bit 16 up.
constexpr uint32_t kDeviceLost = platform::EvErr | (platform::ErrDeviceLost << 16);

// The order of the members matters: kit comes last and is destroyed first, ahead of the receiver
// it notifies and the dialog thread it was opened with.
class SerialKitTest : public testing::Test {
  protected:
    void SetUp() override { ASSERT_TRUE(pty.Ok()); }
    void TearDown() override {
        kit.Close();
        dialog.Call([] {});  // nothing of ours runs on the dialog thread any more
    }

    void OpenKit(KitReceiver::Mode mode = KitReceiver::Mode::Drain) {
        // The receiver has to exist before Open, which takes its callback.
        receiver = std::make_unique<KitReceiver>(kit, mode);
        ASSERT_EQ(kit.Open(pty.Path(), dialog, receiver->Notify()), 0) << kit.LastError();
    }

    // Runs a kit read on the dialog's thread, where the flasher reads.
    int ReadOnDialog(std::string& into, std::size_t max = 128) {
        int result = 0;
        // Call returns only when the function has run, so capturing result and into by reference
        // is sound.
        dialog.Call([&] {
            char buffer[512];
            // The local buffer caps a read at 512 bytes, whatever max says. A result of 0 or -1
            // leaves into as it was.
            result = kit.Read(buffer, std::min(max, sizeof buffer));
            if (result > 0) {
                into.append(buffer, static_cast<std::size_t>(result));
            }
        });
        return result;
    }

    PtyPair pty;
    platform::QueueThread dialog;
    std::unique_ptr<KitReceiver> receiver;
    SerialKit kit;
};

TEST_F(SerialKitTest, OpensRaw8N1At2400AndRestoresTheLineOnClose) {
    termios cooked = pty.Settings();
    cooked.c_lflag |= ECHO | ICANON;
    cfsetospeed(&cooked, B38400);
    cfsetispeed(&cooked, B38400);
    ASSERT_EQ(tcsetattr(pty.Kept(), TCSANOW, &cooked), 0);

    // No rate is passed, so the 2400 expected below is the kit's own default.
    OpenKit();
    EXPECT_TRUE(kit.IsOpen());
    EXPECT_EQ(kit.DevicePath(), pty.Path());
    const termios line = pty.Settings();
    EXPECT_EQ(cfgetospeed(&line), B2400);
    EXPECT_EQ(cfgetispeed(&line), B2400);
    EXPECT_EQ(line.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
    EXPECT_EQ(line.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
    EXPECT_NE(line.c_cflag & CLOCAL, 0u);
    EXPECT_NE(line.c_cflag & CREAD, 0u);
    EXPECT_EQ(line.c_iflag & (IXON | IXOFF | ICRNL), 0u);
    EXPECT_EQ(line.c_lflag & (ECHO | ICANON | ISIG), 0u);
    EXPECT_EQ(line.c_oflag & OPOST, 0u);

    kit.Close();
    EXPECT_FALSE(kit.IsOpen());
    const termios restored = pty.Settings();
    EXPECT_EQ(cfgetospeed(&restored), B38400);
    EXPECT_NE(restored.c_lflag & ECHO, 0u);
}

TEST_F(SerialKitTest, ASecondOpenIsRefusedUntilTheFirstCloses) {
    OpenKit();
    SerialKit second;
    EXPECT_NE(second.Open(pty.Path(), dialog, [](uint32_t) {}), 0);
    EXPECT_FALSE(second.IsOpen());
    EXPECT_NE(second.LastError().find("in use"), std::string::npos) << second.LastError();
    EXPECT_NE(kit.Open(pty.Path(), dialog, [](uint32_t) {}), 0) << "open twice";
    EXPECT_TRUE(kit.IsOpen()) << "the failed second open leaves the first alone";

    kit.Close();
    // The earlier refusal must leave second usable, and the first kit's Close must release the
    // device at once.
    EXPECT_EQ(second.Open(pty.Path(), dialog, [](uint32_t) {}), 0) << second.LastError();
    second.Close();
}

TEST_F(SerialKitTest, ReopensAgainAndAgain) {
    for (int i = 0; i < 20; ++i) {
        OpenKit();
        pty.Send("x");
        // The byte has to come through the notification path, so each reopened kit must also have
        // a listener that works.
        ASSERT_TRUE(receiver->WaitForData(1)) << "round " << i;
        kit.Close();
    }
}

struct RateCase {
    uint32_t baud;
    speed_t speed;
};

class SetupRates : public SerialKitTest, public testing::WithParamInterface<RateCase> {};

TEST_P(SetupRates, ReachTheLine) {
    OpenKit();
    ASSERT_EQ(kit.Setup(GetParam().baud), 0) << kit.LastError();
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

TEST_F(SerialKitTest, SetupRefusesOddRatesAndAClosedPort) {
    // The rate is valid here; it is refused because no port is open.
    EXPECT_NE(kit.Setup(9600), 0);
    OpenKit();
    EXPECT_NE(kit.Setup(12345), 0);
    EXPECT_NE(kit.Setup(0), 0);
    EXPECT_FALSE(kit.LastError().empty());
    const termios line = pty.Settings();
    EXPECT_EQ(cfgetospeed(&line), B2400) << "a refused rate leaves the line as it was";
}

class OpenFailures : public testing::TestWithParam<const char*> {};

TEST_P(OpenFailures, AreReportedAndLeaveThePortClosed) {
    setenv("SERIAL_COM_MAP", "COM3=/dev/null,COM4=/dev/no-such-port", 1);
    // Declared before the kit so that the dialog thread outlives it, even though no Open succeeds
    // here.
    platform::QueueThread dialog;
    SerialKit kit;
    EXPECT_NE(kit.Open(GetParam(), dialog, [](uint32_t) {}), 0);
    EXPECT_FALSE(kit.IsOpen());
    EXPECT_FALSE(kit.LastError().empty());
    unsetenv("SERIAL_COM_MAP");
}

INSTANTIATE_TEST_SUITE_P(Names, OpenFailures,
                         testing::Values("COM0", "COM3", "COM4", "COM99", "", "/dev/null",
                                         "/dev/no-such-port", "/tmp"));

TEST_F(SerialKitTest, WriteHandsEveryByteToTheLineAndSetsItsEvent) {
    OpenKit();
    ManualResetEvent done;
    const std::string command = "^S008BAUD096\r";
    ASSERT_EQ(kit.Write(command.data(), command.size(), done), 0) << kit.LastError();
    // The event is already set when Write returns, so no wait is needed.
    EXPECT_TRUE(done.IsSet());
    EXPECT_EQ(pty.Receive(command.size()), command);

    ManualResetEvent empty;
    EXPECT_EQ(kit.Write("", 0, empty), 0);
    // A write of nothing sets its event too; otherwise a caller waiting on it would hang.
    EXPECT_TRUE(empty.IsSet());
}

TEST_F(SerialKitTest, AWriteLargerThanTheLineBufferWaitsForRoomAndCompletes) {
    OpenKit();
    std::string image(256 * 1024, '\0');
    for (std::size_t i = 0; i < image.size(); ++i) {
        image[i] = static_cast<char>('A' + i % 26);
    }
    std::string got;
    // The device reads on its own thread, since Write can finish only while somebody makes room.
    std::thread device([&] { got = pty.Receive(image.size()); });
    ManualResetEvent done;
    EXPECT_EQ(kit.Write(image.data(), image.size(), done), 0) << kit.LastError();
    EXPECT_TRUE(done.IsSet());
    // got belongs to the device thread until the join, so it may be compared only afterwards.
    device.join();
    EXPECT_EQ(got, image);
}

TEST_F(SerialKitTest, WriteOnAClosedPortFailsAndLeavesTheEventUnset) {
    ManualResetEvent done;
    EXPECT_NE(kit.Write("x", 1, done), 0);
    // An unset event keeps a failed write from passing for a finished one.
    EXPECT_FALSE(done.IsSet());
    char buffer[8];
    EXPECT_EQ(kit.Read(buffer, sizeof buffer), -1);
}

TEST_F(SerialKitTest, ArrivingBytesAreNotifiedAndReadInChunksOf128) {
    OpenKit();
    std::string burst;
    for (int i = 0; i < 300; ++i) {
        burst.push_back(static_cast<char>(i));
    }
    pty.Send(burst);
    ASSERT_TRUE(receiver->WaitForData(burst.size()));
    EXPECT_EQ(receiver->Data(), burst);
    // 300 bytes in chunks of 128 need at least three reads (128 + 128 + 44). The number of
    // notifications depends on how the bytes arrive, so only one is demanded.
    EXPECT_GE(receiver->Reads(), 3);
    EXPECT_GE(receiver->RxNotifications(), 1);
}

TEST_F(SerialKitTest, UnreadBytesAreNotifiedOnceNotOverAndOver) {
    OpenKit(KitReceiver::Mode::DoNotRead);
    pty.Send("abc");
    ASSERT_TRUE(
        receiver->WaitUntil([](const KitReceiver& r) { return r.RxNotificationsLocked() >= 1; }));
    // A listener that polled the unread bytes again would post here without end.
    platform::SleepMs(3000);
    // More bytes arrive while the first are still unread: the one notification already given
    // covers them too.
    pty.Send("def");
    platform::SleepMs(3000);
    EXPECT_EQ(receiver->RxNotifications(), 1);

    // Taking the bytes (a read that comes back short) re-arms the listener.
    std::string got;
    // All six bytes come in one read. Being fewer than the 128 asked for, they show that the line
    // is empty.
    EXPECT_EQ(ReadOnDialog(got), 6);
    EXPECT_EQ(got, "abcdef");
    EXPECT_EQ(ReadOnDialog(got), 0);
    pty.Send("g");
    ASSERT_TRUE(
        receiver->WaitUntil([](const KitReceiver& r) { return r.RxNotificationsLocked() >= 2; }));
    // Reads the new byte after the second notification, which would not have come without the
    // re-arming.
    EXPECT_EQ(ReadOnDialog(got), 1);
}

TEST_F(SerialKitTest, AFullReadThatEmptiedTheLineAlsoReArms) {
    // A reader that stops after a full read of exactly the bytes there were must still be
    // told about the next bytes.
    OpenKit(KitReceiver::Mode::ReadOnce);
    // Exactly as many bytes as one read takes: the read comes back full, so its length alone does
    // not show that the line is now empty.
    pty.Send(std::string(128, 'a'));
    ASSERT_TRUE(receiver->WaitForData(128));
    pty.Send("b");
    // If the full read had not re-armed the listener, the "b" would lie unannounced and this wait
    // would fail.
    ASSERT_TRUE(receiver->WaitForData(129));
    EXPECT_EQ(receiver->Data(), std::string(128, 'a') + "b");
}

TEST_F(SerialKitTest, ReadNeverWaits) {
    OpenKit(KitReceiver::Mode::DoNotRead);
    std::string got;
    EXPECT_EQ(ReadOnDialog(got), 0);
    // Asking for no bytes gives 0, the same as an empty line, and not an error.
    EXPECT_EQ(ReadOnDialog(got, 0), 0);
}

TEST_F(SerialKitTest, AVanishedDeviceIsReportedOnceAndFailsLaterUse) {
    OpenKit();
    pty.CloseMaster();
    ASSERT_TRUE(
        receiver->WaitUntil([](const KitReceiver& r) { return r.ErrorCountLocked() >= 1; }));
    platform::SleepMs(3000);  // room for a spinning listener to post again
    const std::vector<uint32_t> errors = receiver->Errors();
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], kDeviceLost);
    // A hang-up may first look like input, so a single data notification is allowed, but not a
    // stream of them.
    EXPECT_LE(receiver->RxNotifications(), 1);

    ManualResetEvent done;
    EXPECT_NE(kit.Write("x", 1, done), 0);
    EXPECT_FALSE(done.IsSet());
    std::string got;
    // -1 and not 0: a lost device must not look like a quiet line.
    EXPECT_EQ(ReadOnDialog(got), -1);
    EXPECT_TRUE(kit.IsOpen()) << "open until the program closes it";
    kit.Close();
    EXPECT_FALSE(kit.IsOpen());
}

TEST_F(SerialKitTest, CloseDuringAPendingWriteEndsTheWrite) {
    OpenKit();
    // Nobody reads the master: the write fills the line and waits for room.
    const std::string image(1024 * 1024, 'x');
    ManualResetEvent done;
    // Atomic because the job thread stores it. It starts at 0, the value for success, so the check
    // below fails unless Write really reported an error.
    std::atomic<int> result{0};
    std::thread job([&] { result = kit.Write(image.data(), image.size(), done); });
    pollfd in{pty.Master(), POLLIN, 0};
    ASSERT_EQ(poll(&in, 1, 10000), 1) << "the write has begun";
    // The poll above saw bytes at the master and nobody takes them, so Write is still waiting for
    // room when Close comes.
    kit.Close();  // from the dialog's side, while the job is inside Write
    job.join();
    EXPECT_NE(result.load(), 0);
    // Part of the image was sent, but the event stands for the whole write and so stays unset.
    EXPECT_FALSE(done.IsSet());
    EXPECT_FALSE(kit.IsOpen());
}

TEST_F(SerialKitTest, WireTraceShowsBothDirections) {
    setenv("SERIAL_TRACE", "1", 1);
    testing::internal::CaptureStderr();
    OpenKit();
    ManualResetEvent done;
    ASSERT_EQ(kit.Write(":dsp001\r", 8, done), 0);
    pty.Send("ST1\r");
    // The RX line depends on the receiver having read the bytes, so the kit is closed only after
    // all four have arrived.
    ASSERT_TRUE(receiver->WaitForData(4));
    kit.Close();
    const std::string trace = testing::internal::GetCapturedStderr();
    unsetenv("SERIAL_TRACE");
    EXPECT_NE(trace.find(" TX :dsp001\\r\n"), std::string::npos) << trace;
    EXPECT_NE(trace.find(" RX ST1\\r\n"), std::string::npos) << trace;
}

}  // namespace
