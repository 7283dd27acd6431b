// Service operations on the running inverter (not its bootloader): the ASCII status poll,
// the standby sequence with its command word, and setting the inverter's clock. No
// control of the dialog starts them; a console front end or a test does.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

#include "kestrune/job/Flasher.h"

namespace kestrune {

inline constexpr int kStatusPollPasses = 1000;
inline constexpr const char* kStatusCommand = "QPIGS";

// Registers of the inverter.
inline constexpr uint16_t kModeRegister = 26;  // 2 = standby, 1 = back to work
inline constexpr uint16_t kCommandWordRegister = 48;
inline constexpr uint16_t kCommandEchoRegister = 59;
inline constexpr uint16_t kStatusRegister = 208;  // 'S' in the high byte: in standby
inline constexpr uint16_t kClockRegister = 275;   // 275..281: 14 ASCII digits
inline constexpr uint16_t kClockRegisterCount = 7;

inline constexpr uint8_t kStandbyLetter = 'S';
inline constexpr uint16_t kStandbyCommandWord = 0x8000;

inline constexpr uint32_t kStandbySettleMs = 4000;
inline constexpr uint32_t kCommandPauseMs = 500;
inline constexpr uint32_t kCommandEchoWaitMs = 9000;
inline constexpr uint32_t kClockWaitMs = 200;

inline constexpr const char* kReadStatusFail = "Read status fail";
inline constexpr const char* kTurnToStandby = "Turn to standby mode";
inline constexpr const char* kTurnToStandbyFail = "Turn to standby mode fail";

// Where the status poll's reply lines go (each without a line end).
using StatusSink = std::function<void(const std::string& line)>;

// Opens the dialog's port at 2400 baud without the baud switch, then sends "QPIGS" and
// writes each reply line, with CR LF, to the diagnostic output (or hands it to show, when
// one is given), passes times. The port stays open. Returns at once when the port could
// not be opened.
void StatusPoll(Flasher& flasher, int passes = kStatusPollPasses, const StatusSink& show = nullptr);

// Brings the inverter into standby (register 208 shows 'S'), issues the command word
// 0x8000 and checks its echo in register 59, then returns the inverter to work. True when
// the whole sequence was confirmed.
bool StandbyCycle(Flasher& flasher, uint8_t slave);

// Writes the PC's local time as "%Y%m%d%H%M%S" into registers 275 to 281; setTo, when
// given, receives the time written ("2026-02-03 09:05:07").
bool SetClock(Flasher& flasher, uint8_t slave, std::string* setTo = nullptr);
// The same with a given local time. False, with nothing sent, when the time does not give
// exactly 14 digits (a year outside 1000..9999).
bool SetClock(Flasher& flasher, uint8_t slave, const std::tm& localTime);

}  // namespace kestrune
