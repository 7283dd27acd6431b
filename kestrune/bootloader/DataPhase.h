// The steps that every image's data phase shares: connecting to the bootloader and
// opening the image, sending one line, and the end of the image.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "kestrune/bootloader/Handshake.h"
#include "kestrune/bootloader/ImageRecords.h"
#include "kestrune/job/Flasher.h"

namespace kestrune {

// A run that fails after the erase: its outcome, progressPhase Failed (the dialog's timer
// then ends the run) and its one error line.
void FailRun(Flasher& flasher, const char* logText, outcome::Kind failure);

// The device, already switched to the programming rate, is told that no image comes; its
// answer changes nothing.
void SendFinishOnce(Flasher& flasher);

// Logs the image's path and counts its blocks. An image with no blocks is refused with
// emptyText and ends as a missing one does, with one "SV": erasing the device for it
// would leave it blank.
bool PrepareNonEmptyImage(Flasher& flasher, const char* emptyText);

// Runs the handshake ("connect fail" when it fails), switches the display to programming
// and opens the image. Returns the handshake's result when the data phase can begin;
// otherwise the run has been reported and ends.
std::optional<HandshakeResult> ConnectAndOpenImage(Flasher& flasher,
                                                   const HandshakeParameters& parameters,
                                                   image::ImageLines& image);

// A resume point past the image's last line is not trusted: the device holds another
// image, or claims what it cannot hold, and a run that sent it nothing would end as
// finished on a device that was never updated. Such a run fails here with one line that
// gives the device's number (in its notation) and the image's count of blocks ("lines"
// or "blocks"), and nothing more is sent; false tells the caller that the run ends. A
// resume point at the last line is a device that holds every line: it resumes, with
// nothing left to send, as any resumed run does.
bool ResumePointTrusted(Flasher& flasher, int resumeLine, uint32_t imageBlocks, Notation notation,
                        const char* blocksName);

// Sends one image line as a data command and waits for its acknowledgement. Without one
// the image is closed, the run fails and "Write fail!" is logged.
bool SendDataLine(Flasher& flasher, image::ImageLines& image, const char* commandFormat,
                  const char* ackFormat, int32_t number, const std::string& line);

// The checksum verification as the log shows it: "Verify flash data..............." and
// then "Verify flash data ok!"; or, when the device's sum differs, the image (if still
// open) is closed, the run fails and "Verify flash data fail!" is logged, and false tells
// the caller to send its own failure report to the device. A device that answers without
// a sum is let through: its Warning line stands in place of the "ok" line, and unconfirmed
// says NoSum; a check that passes confirms the run (None).
bool VerifyImageSum(Flasher& flasher, uint16_t imageSum, image::ImageLines& image,
                    outcome::UnverifiedReason& unconfirmed);

// One step of the run's end (EndStepDelivered). When the port failed under it, the run
// fails with the line that says the device may not have got the end of the run.
bool EndStepReached(Flasher& flasher, const char* command, const char* expectedPrefix);

// Closes the image; false (and a failed run) when it could not be read to its end, since
// the rest of the image never reached the device.
bool CloseReadImage(Flasher& flasher, image::ImageLines& image);

}  // namespace kestrune
