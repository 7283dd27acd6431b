// kestrune-screenshot [PNG]: the dialog, off screen, in the middle of a DSP run against the
// simulated inverter, saved as a picture. Not a test: it is how the README's picture is
// made and how a change of the layout is looked at.
#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "sim/DemoImage.h"
#include "kestrune/app/KestruneDlg.h"
#include "platform/Clock.h"
#include "platform/System.h"
#include "sim/Bootloaders.h"
#include "sim/Inverter.h"
#include "sim/Seams.h"
#include "sim/Simulator.h"
#include "tests/support/Screenshot.h"

#ifndef KESTRUNE_SCREENSHOT_DEFAULT
#define KESTRUNE_SCREENSHOT_DEFAULT "kestrune-screenshot.png"
#endif

namespace {

constexpr unsigned kTimeScale = 4;  // a minute of the run in 15 seconds
constexpr uint32_t kDataLines = 1200;

}  // namespace

int main(int argc, char** argv) {
    const std::string output = argc > 1 ? argv[1] : KESTRUNE_SCREENSHOT_DEFAULT;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTRUNE_NO_SOUND", "1", 1);
    sim::SetTimeScale(kTimeScale);
    QApplication application(argc, argv);

    std::string folder =
        (std::filesystem::temp_directory_path() / "kestrune-screenshot-XXXXXX").string();
    if (mkdtemp(folder.data()) == nullptr) {
        std::fprintf(stderr, "kestrune-screenshot: cannot make a temporary folder\n");
        return 1;
    }
    if (!sim::demo::WriteTextFile(folder + "/dsp.hex",
                                       sim::demo::DspImageText(kDataLines))) {
        std::fprintf(stderr, "kestrune-screenshot: cannot write the image\n");
        return 1;
    }
    sim::SetProgramPath(folder + "/kestrune");

    auto inverter = std::make_shared<sim::Inverter>(sim::Inverter::Options{},
                                                    std::make_shared<sim::DspBootloader>());
    sim::Simulator simulator(inverter);
    if (!simulator.Ok()) {
        std::fprintf(stderr, "kestrune-screenshot: cannot open a pseudo-terminal\n");
        return 1;
    }
    // At the pace of a real 19200-baud line, so that the figures look like a real run.
    simulator.SetWirePacing(true);
    testsupport::MapOnlyCom1(simulator.SlavePath());

    int status = 0;
    {
        kestrune::MainDialog dialog;
        dialog.show();
        dialog.Button(kestrune::ctl::UpdateDsp)->click();
        // Some way into the programming, with a few timer ticks behind it.
        kestrune::JobState& job = dialog.Job();
        status = testsupport::GrabMidRun(
            dialog, "kestrune-screenshot", output, [&] { return dialog.JobRunning(); },
            [&] {
                return job.totalBlocks > 0 && job.writtenBlocks * 5 >= job.totalBlocks * 2 &&
                       platform::TickMs() - job.programStartMs >= 12000;
            });
        dialog.OnCommand(kestrune::ctl::Exit);
    }
    sim::SetProgramPath("");
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return status;
}
