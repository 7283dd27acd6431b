// The bootloader line protocol and the log texts of the programming runs, in one place:
// a test compares them byte for byte with what the device and the technician see.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <string>

namespace kestrune::protocol {

// Commands (each ends with a carriage return) and the reply prefixes they expect.
inline constexpr const char* kDspAddressedIdentify = ":dsp%03u\r";
inline constexpr const char* kDspPlainIdentify = ":dsp\r";
inline constexpr const char* kMcuAddressedIdentify = ":mcu%c\r";
inline constexpr const char* kMcuPlainIdentify = ":mcu\r";
inline constexpr const char* kModuleIdentify = "MOD%03u\r";
inline constexpr const char* kFlashErase = ":efh\r";
inline constexpr const char* kModuleErase = "em\r";
inline constexpr const char* kFlashStart = ":st\r";
inline constexpr const char* kModuleStart = "sw\r";
inline constexpr const char* kDecimalData = "SD_%04d%s\r";
inline constexpr const char* kDecimalAck = "ST4_%04d";
inline constexpr const char* kHexData = "SD_%04X%s\r";
inline constexpr const char* kHexAck = "ST4_%04X";
inline constexpr const char* kSum = "SUM\r";
inline constexpr const char* kChecksumOk = "CHKS\r";
inline constexpr const char* kChecksumFail = "CHKF\r";
inline constexpr const char* kModuleEnd = "RES\r";
inline constexpr const char* kFinish = "SV\r";

inline constexpr const char* kStatePrefix = "ST";
inline constexpr const char* kErasedReply = "ST2";
inline constexpr const char* kStartedReply = "ST3";
inline constexpr const char* kChecksumOkReply = "ST5";
inline constexpr const char* kChecksumFailReply = "ST1";
inline constexpr const char* kModuleEndReply = "ST5";
inline constexpr const char* kFinishReply = "ST6";
// Some bootloaders greet with a line of their own before the identification reply.
inline constexpr const char* kGreeting = "YSJ";

// Log texts.
inline constexpr const char* kConnecting = "Connecting..........";
inline constexpr const char* kErasing = "Ereasing flash.............";
inline constexpr const char* kErased = "Ereased flash ok!";
inline constexpr const char* kEraseTime = "Erase case time:";
inline constexpr const char* kProgramming = "Program flash..........";
inline constexpr const char* kReflashTime = "Reflash  case time:";
inline constexpr const char* kMilliseconds = "ms";
inline constexpr const char* kConnectFail = "connect fail";
inline constexpr const char* kDspImageMissing = "dsp.hex can not found!";
inline constexpr const char* kVerifying = "Verify flash data...............";
inline constexpr const char* kVerifyOk = "Verify flash data ok!";
inline constexpr const char* kVerifyFail = "Verify flash data fail!";
inline constexpr const char* kWriteFail = "Write fail!";
// Ours: an image that holds nothing to program, and one that cannot be read to its end.
inline constexpr const char* kDspImageEmpty = "dsp.hex has no blocks!";
inline constexpr const char* kMcuImageEmpty = "mcu.hex has no blocks!";
inline constexpr const char* kImageEmpty = "Image has no blocks!";
inline constexpr const char* kImageOpenFail = "Image file open fail!";
inline constexpr const char* kImageReadFail = "Image file read fail!";
// Ours: the refusals of an image before the port opens (the missing DSP image keeps its
// own words above; the empty ones theirs).
inline constexpr const char* kMcuImageMissing = "mcu.hex can not found!";
inline constexpr const char* kImageIsAFolder = " is a folder, not an image!";
inline constexpr const char* kImageUnreadable = " can not be read!";
// An image given by its path is named by its own name: "x.hex can not found!",
// "x.hex has no blocks!" (the dialog's images keep the words above).
inline constexpr const char* kImageMissing = " can not found!";
inline constexpr const char* kImageNoBlocks = " has no blocks!";
// Beside a refusal of an image that is not there or cannot be read: where it was looked
// for, a technician's first clue.
inline constexpr const char* kImageLookedIn = "Looked in ";
// A device that claims more lines than the image has: its number (as it wrote it), the
// image's count, and what the count counts.
inline constexpr const char* kResumeNotTrusted =
    "Resume point %s is past the image's %u %s: not trusted";
inline constexpr const char* kImageLines = "lines";
inline constexpr const char* kImageBlocks = "blocks";

inline constexpr const char* kDspImageName = "dsp.hex";
inline constexpr const char* kMcuImageName = "mcu.hex";

// printf-style formatting into a string of whatever length the arguments need.
#if defined(__GNUC__)
__attribute__((format(printf, 1, 2)))
#endif
std::string
Format(const char* format, ...);

}  // namespace kestrune::protocol
