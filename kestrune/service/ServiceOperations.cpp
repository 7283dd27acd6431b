/*
 * Runs three operations on the inverter over the dialog's serial link: a status poll that
 * exchanges ASCII lines, and a standby sequence and a clock setting that go through Modbus
 * register reads and writes. The poll opens the port itself, while the register operations need it
 * open already. Their pauses use the platform clock, so a requested shutdown cuts them short.
 */
#include "kestrune/service/ServiceOperations.h"

#include <array>
#include <cstring>
#include <string>

#include "kestrune/serial/Ports.h"
#include "kestrune/serial/SerialLink.h"
#include "kestrune/service/ModbusExchange.h"
#include "platform/Clock.h"
#include "platform/Diagnostics.h"
#include "platform/Files.h"

namespace kestrune {

namespace {

constexpr std::size_t kStatusLineSize = 256;
constexpr uint32_t kStatusWaitMs = 1000;
constexpr uint32_t kStatusReplyTimeoutMs = 1000;
constexpr std::size_t kClockDigits = 14;

// The high byte goes first, so 0x8000 is sent as 0x80, 0x00 and the mode value 2 as 0x00, 0x02.
bool WriteOneRegister(Flasher& flasher, uint8_t slave, uint16_t reg, uint16_t value) {
    const std::array<uint8_t, 2> data{static_cast<uint8_t>(value >> 8),
                                      static_cast<uint8_t>(value & 0xFF)};
    return WriteRegisters(flasher, slave, reg, 1, data.data(), data.size());
}

}  // namespace

void StatusPoll(Flasher& flasher, int passes, const StatusSink& show) {
    OpenPort(flasher, false);
    // OpenPort has told the user already; a thousand passes on a closed port would only
    // fill the diagnostic output with empty lines for half an hour.
    if (!flasher.link.serialPort.IsOpen()) {
        return;
    }
    for (int pass = 0; pass < passes; ++pass) {
        char command[16] = {};
        std::strcpy(command, kStatusCommand);
        // The carriage return replaces the first NUL, and the zeroed buffer supplies the next one:
        // "QPIGS" gives a length of 5 before this line and 6 after it.
        command[std::strlen(command)] = '\r';
        flasher.link.WriteCommand(command, std::strlen(command), kStatusWaitMs);
        // Zeroed on each pass, so that no characters of a longer earlier reply are left behind a
        // shorter one.
        char line[kStatusLineSize] = {};
        flasher.link.ReadLine(line, sizeof line, kStatusReplyTimeoutMs);
        // A line that filled the buffer without a carriage return has no NUL of its own.
        std::string text(line, strnlen(line, sizeof line));
        if (show) {
            show(text);
            continue;
        }
        text += "\r\n";
        platform::DebugOutput(text);
    }
}

bool StandbyCycle(Flasher& flasher, uint8_t slave) {
    bool confirmed = false;
    ModbusBuffer reply;
    // Only a status read can confirm standby. A round that finds another state writes mode 2,
    // waits for the inverter to settle and leaves the check to the next round's read; a failed
    // read uses up a round too.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (!ReadRegisters(flasher, slave, kStatusRegister, 1, reply)) {
            flasher.dialog.LogError(kReadStatusFail);
            continue;
        }
        if (reply[0] == kStandbyLetter) {
            confirmed = true;
            flasher.dialog.LogLine(kTurnToStandby);
            break;
        }
        if (!WriteOneRegister(flasher, slave, kModeRegister, 2)) {
            flasher.dialog.LogError(kTurnToStandbyFail);
            return false;
        }
        platform::SleepMs(kStandbySettleMs);
    }
    if (confirmed) {
        // From here the flag stands for the command word's echo, so a failed write, a failed read
        // or a different echo all end in false, and mode 1 is then not written.
        confirmed = false;
        platform::SleepMs(kCommandPauseMs);
        if (WriteOneRegister(flasher, slave, kCommandWordRegister, kStandbyCommandWord)) {
            platform::SleepMs(kCommandEchoWaitMs);
            if (ReadRegisters(flasher, slave, kCommandEchoRegister, 1, reply) &&
                reply[0] == (kStandbyCommandWord >> 8) &&
                reply[1] == (kStandbyCommandWord & 0xFF)) {
                confirmed = true;
            }
        }
    }
    if (confirmed) {
        platform::SleepMs(kCommandPauseMs);
        if (!WriteOneRegister(flasher, slave, kModeRegister, 1)) {
            confirmed = false;
        }
    }
    return confirmed;
}

bool SetClock(Flasher& flasher, uint8_t slave, std::string* setTo) {
    const std::time_t now = std::time(nullptr);
    const std::optional<std::tm> local = platform::LocalTime(now);
    if (!local) {
        return false;
    }
    // Filled before anything is sent, so setTo holds the time even when the write then fails.
    if (setTo != nullptr) {
        char text[32] = {};
        std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &*local);
        *setTo = text;
    }
    return SetClock(flasher, slave, *local);
}

bool SetClock(Flasher& flasher, uint8_t slave, const std::tm& localTime) {
    char digits[32] = {};
    // strftime returns the length without the NUL. 2026-02-03 09:05:07 gives "20260203090507", two
    // digits to a register: "20" in 275, "07" in 281.
    if (std::strftime(digits, sizeof digits, "%Y%m%d%H%M%S", &localTime) != kClockDigits) {
        return false;
    }
    ModbusBuffer data{};
    std::memcpy(data.data(), digits, kClockDigits);
    platform::SleepMs(kClockWaitMs);
    return WriteRegisters(flasher, slave, kClockRegister, kClockRegisterCount, data.data(),
                          kClockDigits);
}

}  // namespace kestrune
