// Our frames against an independent Modbus implementation, libmodbus, both ways round:
// the program's requests served by libmodbus, and libmodbus's requests served by the
// simulated slave.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <modbus.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kestrune/service/ModbusExchange.h"
#include "kestrune/service/ServiceOperations.h"
#include "platform/Clock.h"
#include "sim/ModbusSlave.h"
#include "sim/Seams.h"
#include "sim/Simulator.h"
#include "tests/serial/TestDialog.h"
#include "tests/service/ServiceTestSupport.h"

namespace kestrune::testing {
namespace {

// Two pseudo-terminals joined master to master: what one program writes to its end comes
// out at the other's, as on a null-modem cable. The bridge holds both slave ends open
// (raw) itself, so a program closing its end never hangs up the master.
class PtyBridge {
  public:
    // Each step that fails returns at once, leaving ok_ false and the copying thread unstarted;
    // the descriptors not yet opened keep their -1, so the destructor can tell which ones to
    // close.
    PtyBridge() {
        for (auto& end : ends_) {
            end.master = posix_openpt(O_RDWR | O_NOCTTY);
            if (end.master < 0 || grantpt(end.master) != 0 || unlockpt(end.master) != 0) return;
            const char* name = ptsname(end.master);
            if (name == nullptr) return;
            end.path = name;
            end.hold = open(end.path.c_str(), O_RDWR | O_NOCTTY);
            if (end.hold < 0) return;
            // Raw mode belongs to the terminal, not to this descriptor, so it holds for whoever
            // opens the path later. Without it the line discipline would echo bytes back to the
            // sender and translate carriage returns and control characters inside binary frames.
            termios raw{};
            tcgetattr(end.hold, &raw);
            cfmakeraw(&raw);
            tcsetattr(end.hold, TCSANOW, &raw);
        }
        // The thread starts last because Copy() polls both masters and the read end of this pipe
        // from its first round on.
        if (pipe(wake_) != 0) return;
        ok_ = true;
        thread_ = std::thread([this] { Copy(); });
    }
    // The byte in the pipe wakes Copy() out of its endless poll. The join has to come before the
    // closing, or the thread could poll and read descriptors that are already closed.
    ~PtyBridge() {
        if (thread_.joinable()) {
            const char stop = 0;
            [[maybe_unused]] ssize_t n = write(wake_[1], &stop, 1);
            thread_.join();
        }
        for (int fd :
             {wake_[0], wake_[1], ends_[0].hold, ends_[1].hold, ends_[0].master, ends_[1].master}) {
            if (fd >= 0) close(fd);
        }
    }
    bool Ok() const { return ok_; }
    const std::string& PathA() const { return ends_[0].path; }
    const std::string& PathB() const { return ends_[1].path; }

  private:
    struct End {
        int master = -1;
        int hold = -1;
        std::string path;
    };

    // Runs on the bridge's own thread until the pipe is written to. An interrupted poll is
    // retried; another poll error ends the copying.
    void Copy() {
        for (;;) {
            pollfd fds[3] = {
                {ends_[0].master, POLLIN, 0}, {ends_[1].master, POLLIN, 0}, {wake_[0], POLLIN, 0}};
            if (poll(fds, 3, -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // The stop is looked at before the data, so bytes still waiting on a master do not
            // delay the end.
            if (fds[2].revents != 0) return;
            for (int from = 0; from < 2; ++from) {
                if ((fds[from].revents & POLLIN) == 0) continue;
                char buffer[512];
                const ssize_t n = read(ends_[from].master, buffer, sizeof buffer);
                // A write may take fewer bytes than offered: if 100 were read and the first write
                // takes 60, the next one offers the 40 from buffer + 60. A failed write drops the
                // rest of this chunk.
                for (ssize_t done = 0; n > 0 && done < n;) {
                    // 1 - from is the opposite end: what is read from 0 goes to 1, and what is
                    // read from 1 goes to 0.
                    const ssize_t w = write(ends_[1 - from].master, buffer + done,
                                            static_cast<std::size_t>(n - done));
                    if (w <= 0) break;
                    done += w;
                }
            }
        }
    }

    End ends_[2];
    int wake_[2] = {-1, -1};
    bool ok_ = false;
    std::thread thread_;
};

// libmodbus serving holding registers 0 to 299 as slave 1 at 2400 baud on one end of a
// bridge; the program's link is opened on the other end.
class LibmodbusServer : public ::testing::Test {
  protected:
    // A failed ASSERT leaves SetUp early, but GoogleTest still runs TearDown, which is why the
    // pointers start as null and are tested there.
    void SetUp() override {
        ASSERT_TRUE(bridge_.Ok());
        // The four pairs are start and count for coils, discrete inputs, holding registers and
        // input registers; only the third is used. The registers start at zero, and a request for
        // register 300 or above gets an exception reply.
        mapping_ = modbus_mapping_new_start_address(0, 0, 0, 0, 0, 300, 0, 0);
        ASSERT_NE(mapping_, nullptr);
        ctx_ = modbus_new_rtu(bridge_.PathB().c_str(), 2400, 'N', 8, 1);
        ASSERT_NE(ctx_, nullptr);
        modbus_set_slave(ctx_, 1);
        ASSERT_EQ(modbus_connect(ctx_), 0) << modbus_strerror(errno);
        // A short indication time-out lets the server notice that the test is over.
        modbus_set_indication_timeout(ctx_, 0, 50000);
        // The server thread starts once the context is connected and configured, since from here
        // on it uses ctx_ without a lock.
        server_ = std::thread([this] { Serve(); });

        // SimLink asks for a simulated slave, but the port name is changed to the bridge's end
        // before Open(), so the requests go to libmodbus.
        line_ = std::make_unique<SimLink>(std::make_shared<sim::ModbusSlave>());
        line_->dialog.SetPortName(bridge_.PathA());
        ASSERT_TRUE(line_->Open());
    }
    // The order matters: the program's link goes first so that no more requests come, then the
    // server thread is stopped and joined, and only then are the context and the mapping it uses
    // freed. The bridge, being a member, outlives all of them.
    void TearDown() override {
        line_.reset();
        stop_ = true;
        if (server_.joinable()) server_.join();
        if (ctx_ != nullptr) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
        if (mapping_ != nullptr) modbus_mapping_free(mapping_);
    }

    void Serve() {
        uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
        // modbus_receive gives -1 on a time-out or a bad frame and 0 for a request to another
        // slave. Both just lead back to the test of stop_, which is therefore seen within about 50
        // ms on an idle line.
        while (!stop_) {
            const int length = modbus_receive(ctx_, query);
            if (length > 0) {
                // The lock covers the reply only, not the wait for a request, so the test thread
                // can read or set registers while the server is idle.
                std::lock_guard lock(mappingMutex_);
                modbus_reply(ctx_, query, length, mapping_);
            }
        }
    }

    // The mapping starts at register 0, so the register number is the array index. It is not
    // checked: reg must lie between 0 and 299.
    uint16_t Holding(int reg) {
        std::lock_guard lock(mappingMutex_);
        return mapping_->tab_registers[reg];
    }
    void SetHolding(int reg, uint16_t value) {
        std::lock_guard lock(mappingMutex_);
        mapping_->tab_registers[reg] = value;
    }

    Flasher& flasher() { return line_->flasher; }
    std::vector<std::string> Log() const { return Chronological(line_->dialog.Log()); }

    PtyBridge bridge_;
    modbus_mapping_t* mapping_ = nullptr;
    modbus_t* ctx_ = nullptr;
    std::mutex mappingMutex_;
    std::atomic<bool> stop_{false};
    std::thread server_;
    std::unique_ptr<SimLink> line_;
};

TEST_F(LibmodbusServer, AnswersOurReads) {
    // Neighbouring registers differ, so an answer shifted by one register or with its bytes
    // swapped would show. Register 275, for example, holds 0x0100 + 275 = 0x0213.
    for (int reg = 0; reg < 300; ++reg) SetHolding(reg, static_cast<uint16_t>(0x0100 + reg));
    SetHolding(208, 0x5300);
    struct Case {
        uint16_t first;
        uint16_t count;
    } const cases[] = {{208, 1}, {275, 7}, {0, 63}};  // 63 registers: the largest reply we take
    for (const auto& c : cases) {
        ModbusBuffer reply;
        ASSERT_TRUE(ReadRegisters(flasher(), 1, c.first, c.count, reply)) << c.first;
        for (uint16_t i = 0; i < c.count; ++i) {
            // Registers travel high byte first: the bytes 0x02 and 0x13 give 0x0213 again.
            EXPECT_EQ(reply[2 * i] << 8 | reply[2 * i + 1], Holding(c.first + i));
        }
    }
    EXPECT_EQ(Log(), std::vector<std::string>{});
}

TEST_F(LibmodbusServer, TakesOurWrites) {
    const uint8_t mode[] = {0x00, 0x02};
    ASSERT_TRUE(WriteRegisters(flasher(), 1, 26, 1, mode, sizeof mode));
    EXPECT_EQ(Holding(26), 2);

    std::tm t{};
    // tm_year counts from 1900 and tm_mon from 0, so this is 3 February 2024, 09:05:07.
    t.tm_year = 2024 - 1900;
    t.tm_mon = 1;
    t.tm_mday = 3;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    ASSERT_TRUE(SetClock(flasher(), 1, t));
    // Each register carries two ASCII digits, the first in the high byte: 0x3230 is "20", 0x3234
    // is "24", then "02", "03", "09", "05" and "07".
    const std::vector<uint16_t> expected = {0x3230, 0x3234, 0x3032, 0x3033, 0x3039, 0x3035, 0x3037};
    for (int i = 0; i < 7; ++i) EXPECT_EQ(Holding(275 + i), expected[i]) << 275 + i;
}

TEST_F(LibmodbusServer, RunsTheStandbyCycle) {
    // A libmodbus mapping only stores what is written to it. The standby status in 208 and the
    // echo of the command word in 59, which the simulated slave works out for itself, must
    // therefore be in place before the cycle starts.
    SetHolding(208, 0x5300);
    SetHolding(59, 0x8000);
    EXPECT_TRUE(StandbyCycle(flasher(), 1));
    EXPECT_EQ(Log(), std::vector<std::string>{"Turn to standby mode"});
    EXPECT_EQ(Holding(48), 0x8000);
    // The register started at 0, so the 1 was written by the cycle.
    EXPECT_EQ(Holding(26), 1);
}

TEST_F(LibmodbusServer, RefusedRequestsFailOurWay) {
    ModbusBuffer reply;
    // An exception reply (0x83, illegal data address) carries another function code.
    EXPECT_FALSE(ReadRegisters(flasher(), 1, 9999, 1, reply));
    // The slave number in the line is the right one; the reply is refused for its function code.
    // The log is never cleared in this test, so each later expectation repeats the lines before
    // it.
    EXPECT_EQ(Log(), Times(3, " rec id=1 , 1 ,1"));

    // 64 registers make a reply with a byte count of 128, which the exchange refuses.
    EXPECT_FALSE(ReadRegisters(flasher(), 1, 0, 64, reply));
    EXPECT_EQ(Log(), Concat({Times(3, " rec id=1 , 1 ,1"), Times(3, "Read modbus body fail")}));

    const uint8_t data[] = {0x00, 0x01};
    // A failed write adds no line, which is why the next expected log does not mention it.
    EXPECT_FALSE(WriteRegisters(flasher(), 1, 9999, 1, data, sizeof data));

    // libmodbus ignores requests for another slave.
    EXPECT_FALSE(ReadRegisters(flasher(), 7, 208, 1, reply));
    EXPECT_EQ(Log(), Concat({Times(3, " rec id=1 , 1 ,1"), Times(3, "Read modbus body fail"),
                             Times(3, "Send modbus data fail")}));
}

// libmodbus as the master, our simulated slave on the simulator's pty.
class LibmodbusClient : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(sim_.Ok());
        ctx_ = modbus_new_rtu(sim_.SlavePath().c_str(), 2400, 'N', 8, 1);
        ASSERT_NE(ctx_, nullptr);
        modbus_set_slave(ctx_, 1);
        ASSERT_EQ(modbus_connect(ctx_), 0) << modbus_strerror(errno);
        // Two seconds of real time, since libmodbus does not follow the simulator's scaled clock.
        modbus_set_response_timeout(ctx_, 2, 0);
    }
    void TearDown() override {
        if (ctx_ != nullptr) {
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
    }
    // Members are initialised in the order of their declaration, so slave_ has to stand before
    // sim_, which is built from it.
    std::shared_ptr<sim::ModbusSlave> slave_ = std::make_shared<sim::ModbusSlave>();
    sim::Simulator sim_{slave_};
    modbus_t* ctx_ = nullptr;
};

TEST_F(LibmodbusClient, ReadsAndWritesTheSimulatedRegisters) {
    uint16_t status = 0;
    ASSERT_EQ(modbus_read_registers(ctx_, 208, 1, &status), 1) << modbus_strerror(errno);
    EXPECT_EQ(status, 0x4C00);

    const uint16_t clock[7] = {0x3230, 0x3234, 0x3032, 0x3033, 0x3039, 0x3035, 0x3037};
    ASSERT_EQ(modbus_write_registers(ctx_, 275, 7, clock), 7) << modbus_strerror(errno);
    // The slave's own registers are checked first and the read over the line afterwards, so a
    // failure tells which direction went wrong.
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(slave_->Register(static_cast<uint16_t>(275 + i)), clock[i]);

    uint16_t back[7] = {};
    ASSERT_EQ(modbus_read_registers(ctx_, 275, 7, back), 7) << modbus_strerror(errno);
    EXPECT_EQ(std::vector<uint16_t>(back, back + 7), std::vector<uint16_t>(clock, clock + 7));
}

TEST_F(LibmodbusClient, UnderstandsTheSimulatedExceptionsAndFaults) {
    uint16_t value = 0;
    EXPECT_EQ(modbus_read_registers(ctx_, 9999, 1, &value), -1);
    // libmodbus turns exception code 2 into EMBXILADD and code 1 into EMBXILFUN.
    EXPECT_EQ(errno, EMBXILADD);

    EXPECT_EQ(modbus_write_register(ctx_, 26, 2), -1);  // function 6 is not served
    EXPECT_EQ(errno, EMBXILFUN);

    slave_->SetFault({sim::ModbusSlave::Fault::SwappedCrc});
    EXPECT_EQ(modbus_read_registers(ctx_, 208, 1, &value), -1);
    EXPECT_EQ(errno, EMBBADCRC);
}

}  // namespace
}  // namespace kestrune::testing

// The time scale is set before RUN_ALL_TESTS because the fixtures start threads that live by that
// clock.
int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    // libmodbus keeps real time: a gentler speed-up than the other tests leaves it room
    // to answer within the program's (scaled) waits.
    sim::SetTimeScale(4);
    return RUN_ALL_TESTS();
}
