// The flash job: the body of the job thread that the programming buttons start.
#pragma once

#include <string>

#include "image/ImageCheck.h"
#include "kestrune/bootloader/ImageWalk.h"
#include "kestrune/job/Flasher.h"

namespace kestrune {

// Opens the port (with the baud switch when the dialog says so), programs the image that
// jobKind selects, waits 1000 ms, closes the port; the job buttons are disabled meanwhile.
// An image that cannot be flashed (missing, a folder, unreadable, empty, damaged) is
// refused with one log line before the port is opened: nothing reaches the device. The
// job's outcome is set where it ends.
void RunFlashJob(Flasher& flasher);

// By jobKind: dsp.hex with ProgramDsp, mcu.hex with ProgramMcu; any other kind programs
// nothing. An image that went missing since the port was opened is answered with one
// "SV" to the device.
void ProgramSelectedImage(Flasher& flasher);

// The module routine has no button: a front end or test runs it with this, the same
// frame as RunFlashJob (the image refused first when it cannot be flashed) around
// ProgramModule with the image at imagePath. jobKind is left as the caller set it (it
// chooses the baud switch).
void RunModuleJob(Flasher& flasher, const std::string& imagePath);

// What the jobs find out about an image before they open the port: the verdict, and for a
// refused image the one line with which the job refuses it.
struct ImagePreflight {
    image::ImageVerdict verdict;
    std::string refusal;
};
ImagePreflight PreflightImage(ImageKind kind, const std::string& path);

}  // namespace kestrune
