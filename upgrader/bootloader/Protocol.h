// The main unit's bootloader commands, the replies they expect and the texts the
// technician sees, in one place: a test compares them byte for byte.
#pragma once

namespace upgrader::protocol {

// Numbered protocol. Each command ends with one carriage return.
inline constexpr const char* kDspAddressedIdentify = ":dsp001\r";
inline constexpr const char* kDspPlainIdentify = ":dsp\r";
inline constexpr const char* kMcuIdentify = "MCU001\r";
inline constexpr const char* kDspErase = ":efh\r";
inline constexpr const char* kMcuErase = "SE\r";
inline constexpr const char* kDspStart = ":st\r";
inline constexpr const char* kMcuStart = "SP\r";
inline constexpr const char* kDataPrefix = "SD_";
inline constexpr const char* kAckPrefix = "ST4_";
inline constexpr const char* kSum = "SUM\r";
inline constexpr const char* kDspFinish = "SV\r";
inline constexpr const char* kMcuFinish = "RES\r";

inline constexpr const char* kStatePrefix = "ST";
inline constexpr const char* kErasedReply = "ST2";
inline constexpr const char* kStartedReply = "ST3";
inline constexpr const char* kDspFinishReply = "ST6";
inline constexpr const char* kMcuFinishReply = "ST5";

// Handler texts.
inline constexpr const char* kConfirmUpdate = "You will update firmware, are you sure?";
inline constexpr const char* kConfirmUpdateCaption = "Update";
inline constexpr const char* kCannotOpenFile = "cannot open file";
inline constexpr const char* kUpdatingBanner =
    "****************Updating Firmware***********************";
inline constexpr const char* kConnecting = "Connecting .........";
inline constexpr const char* kDspImageName = "dsp.hex";

// Log texts of a run.
inline constexpr const char* kConnectFail = "connect fail";
inline constexpr const char* kErasing = "Erasing flash .............";
inline constexpr const char* kErased = "Erased flash ok! ";
inline constexpr const char* kEraseDuration = "Erase duration: ";
inline constexpr const char* kProgramming = "Program flash .........";
inline constexpr const char* kReflashDuration = "Reflash duration:  ";
inline constexpr const char* kMilliseconds = "ms";
inline constexpr const char* kTotalBlocks = "Total blocks:";
inline constexpr const char* kVerifying = "Verify flash data...............";
inline constexpr const char* kVerifyOk = "Verify flash data ok!";
inline constexpr const char* kVerifyFail = "Verify flash data fail!";
inline constexpr const char* kWriteFail = "Write fail!";
inline constexpr const char* kReflashFault = "Reflash fault!";

// Ours: an image with nothing in it is never sent, and one that stops being readable
// half-way ends the run with a word of its own.
inline constexpr const char* kNoBlocks = " has no blocks!";
// After "cannot open file: <name>": which of the three it is; and where it was looked for.
inline constexpr const char* kNoSuchImage = " does not exist";
inline constexpr const char* kImageIsAFolder = " is a folder";
inline constexpr const char* kImageUnreadable = " may not be read";
inline constexpr const char* kImageLookedIn = "Looked in ";
inline constexpr const char* kImageOpenFail = "Image file open fail!";
inline constexpr const char* kImageReadFail = "Image file read fail!";
// A device that claims more blocks than the image has: its number, the image's count, and
// what the count counts.
inline constexpr const char* kResumeNotTrusted =
    "Resume point %d is past the image's %u %s: not trusted";
inline constexpr const char* kImageLines = "lines";
inline constexpr const char* kImageBlocks = "blocks";

}  // namespace upgrader::protocol
