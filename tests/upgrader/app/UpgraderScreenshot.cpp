// vexa-upgrader-screenshot [PNG]: the dialog, off screen, in the middle of a DSP run against
// the simulated main unit, saved as a picture. Not a test: it is how the README's picture
// is made and how a change of the layout is looked at.
#include <QApplication>
#include <QPushButton>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "platform/Clock.h"
#include "platform/System.h"
#include "sim/Bootloaders.h"
#include "sim/MainUnit.h"
#include "sim/Seams.h"
#include "sim/Simulator.h"
#include "tests/support/ImageFiles.h"
#include "tests/support/Screenshot.h"
#include "tests/upgrader/UpgraderTestKit.h"
#include "upgrader/app/UpgraderDlg.h"

#ifndef UPGRADER_SCREENSHOT_DEFAULT
#define UPGRADER_SCREENSHOT_DEFAULT "vexa-upgrader-screenshot.png"
#endif

namespace {

constexpr unsigned kTimeScale = 4;  // a minute of the run in 15 seconds
constexpr int kDataLines = 1200;

}  // namespace

int main(int argc, char** argv) {
    const std::string output = argc > 1 ? argv[1] : UPGRADER_SCREENSHOT_DEFAULT;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTRUNE_NO_SOUND", "1", 1);
    sim::SetTimeScale(kTimeScale);
    QApplication application(argc, argv);

    testsupport::ImageFolder folder("vexa-upgrader");
    folder.Write("dsp.hex", upgrader::testing::DspImage(kDataLines, kDataLines / 2));

    auto bootloader = std::make_shared<sim::MainDspBootloader>();
    auto unit = std::make_shared<sim::MainUnit>(sim::MainUnit::Options{}, bootloader);
    sim::Simulator simulator(unit);
    if (!simulator.Ok()) {
        std::fprintf(stderr, "vexa-upgrader-screenshot: cannot open a pseudo-terminal\n");
        return 1;
    }
    // At the pace of a real 9600-baud line, so that the figures look like a real run.
    simulator.SetWirePacing(true);
    testsupport::MapOnlyCom1(simulator.SlavePath());

    int status = 0;
    {
        upgrader::UpgraderDialog dialog;
        // The technician's Yes to the question; the run's end is not reached here.
        dialog.SetMessageBoxHandler([](const upgrader::MessageBoxRequest&) { return true; });
        dialog.show();
        dialog.Button(upgrader::ctl::UpgradeMainUnit)->click();
        // Some way into the programming, with a few timer ticks behind it.
        upgrader::UpgradeState& state = dialog.State();
        status = testsupport::GrabMidRun(
            dialog, "vexa-upgrader-screenshot", output, [&] { return dialog.JobRunning(); },
            [&] {
                return state.progressPhase == upgrader::ProgressPhase::Programming &&
                       state.totalBlocks > 0 && state.writtenBlocks * 5 >= state.totalBlocks * 2 &&
                       platform::TickMs() - state.programStartMs >= 12000;
            });
        dialog.OnCommand(upgrader::ctl::Exit);
    }
    return status;
}
