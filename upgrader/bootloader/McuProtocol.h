// The MCU path's commands, replies and texts, in one place: a test compares them byte for
// byte with what the device and the technician see.
#pragma once

namespace upgrader::protocol {

// Command 1025.
inline constexpr const char* kConfirmMcu = "You will update mcu ,are you sure?";
inline constexpr const char* kUpdateMcuCaption = "Update MCU";
inline constexpr const char* kVersionDetectFail = "Version detect fail";
inline constexpr const char* kUpdateMcuBanner =
    "*****************Update MCU************************";
inline constexpr const char* kMcuNewImageName = "mcu_new.mot";
inline constexpr const char* kMcuOldImageName = "mcu_old.mot";
// Ours: command 1025 while a job runs would reopen the job's port under it.
inline constexpr const char* kJobRunning = "An update is running: wait for it to end";

// The legacy protocol: lower-case connect steps, records sent as they stand.
inline constexpr const char* kLegacyIdentify = "mcu001\r";
inline constexpr const char* kLegacyConnect = "mcu\r";
inline constexpr const char* kLegacyErase = "se\r";
inline constexpr const char* kLegacyStart = "sp\r";
inline constexpr const char* kLegacyIdentified = "mcu";
inline constexpr const char* kLegacyEraseReady = "se";
inline constexpr const char* kLegacyErased = "sp";
inline constexpr const char* kLegacyStarted = "SR";
inline constexpr const char* kLegacyAccepted = "SO";
inline constexpr const char* kLegacyAcceptedColon = ":O";
inline constexpr const char* kLegacyRejected = "Sr";
inline constexpr const char* kLegacyRejectedColon = ":r";
inline constexpr const char* kLegacyFinish = "SV\r";
inline constexpr const char* kLegacyFinishReply = "SV";
inline constexpr const char* kRxBuffer = "rxbuffer=";

}  // namespace upgrader::protocol
