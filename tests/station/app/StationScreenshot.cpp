// kestrune-station-screenshot [PNG]: the station's window, off screen, with eight lanes in
// every state against simulated inverters on pseudo-terminals (adapters standing as links
// in a by-id folder of their own), saved as a picture. Not a test: it is how the README's
// picture is made and how a change of the layout is looked at.
#include <QApplication>
#include <QDeadlineTimer>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "platform/ShutdownRequest.h"
#include "sim/DemoImage.h"
#include "dialogs/lanes/LaneTile.h"
#include "dialogs/lanes/StationWindow.h"
#include "station/app/StationBoard.h"
#include "tests/station/StationTestKit.h"

#ifndef STATION_SCREENSHOT_DEFAULT
#define STATION_SCREENSHOT_DEFAULT "kestrune-station-screenshot.png"
#endif

namespace {

using dialogs::lanes::LaneState;
using station_test::Board;
using station_test::LinkFolder;
using station_test::TempFolder;

constexpr uint32_t kDataLines = 600;  // about 16 s a board on a 19200-baud wire

// By-id names as udev gives FTDI adapters, each with its serial number in it.
std::string AdapterName(int lane) {
    static const char* const kSerials[] = {"A10K3F1", "A10K3F2", "A10K3F3", "A10K3F4",
                                           "A10K3F5", "A10K3F6", "A10K3F7", "A10K3F8"};
    return std::string("usb-FTDI_FT232R_USB_UART_") + kSerials[lane - 1] + "-if00-port0";
}

bool WaitUntil(const std::function<bool()>& done, int ms = 60000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QTest::qWait(20);
    }
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string output = argc > 1 ? argv[1] : STATION_SCREENSHOT_DEFAULT;
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    setenv("KESTRUNE_NO_SOUND", "1", 1);
    QApplication application(argc, argv);

    TempFolder folder;
    const std::string image = folder.Write("dsp-2.14.hex", sim::demo::DspImageText(kDataLines));
    const std::string records = folder.Path() + "/records.jsonl";
    LinkFolder links;
    // Lane by lane: what stands behind each adapter.
    sim::BootloaderOptions rejects;
    rejects.dropAckLine = 5;
    std::vector<std::unique_ptr<Board>> boards;
    boards.push_back(std::make_unique<Board>());           // 1 finished
    boards.push_back(std::make_unique<Board>());           // 2 running, far on
    boards.push_back(std::make_unique<Board>(rejects));    // 3 failed: a rejected line
    boards.push_back(std::make_unique<Board>());           // 4 running, half-way
    boards.push_back(nullptr);                             // 5 waiting: nothing plugged in
    boards.push_back(std::make_unique<Board>());           // 6 running, just begun
    boards.push_back(std::make_unique<Board>());           // 7 idle: there at the start
    boards.push_back(std::make_unique<Board>());           // 8 finished
    for (int lane : {2, 4, 6}) boards[lane - 1]->sim.SetWirePacing(true);
    links.Plug(AdapterName(7), boards[6]->sim.SlavePath());

    station::StationConfig config;
    config.job = station::JobName::InverterDsp;
    for (int lane = 1; lane <= 8; ++lane) config.ports.push_back(links.PathOf(AdapterName(lane)));
    config.image = image;
    config.watch = true;
    config.recordsPath = records;
    config.stationName = "line-3-bench-2";

    int status = 0;
    {
        dialogs::lanes::StationWindow window(std::make_unique<station::app::StationBoard>(config));
        std::string error;
        if (!window.Begin(true, error)) {
            std::fprintf(stderr, "kestrune-station-screenshot: %s\n", error.c_str());
            return 1;
        }
        window.show();
        auto state = [&](int lane) { return window.Tile(lane)->State(); };
        auto plug = [&](int lane) { links.Plug(AdapterName(lane), boards[lane - 1]->sim.SlavePath()); };
        bool ok = true;
        for (int lane : {1, 8, 3}) plug(lane);
        for (int lane : {1, 8, 3}) {
            ok = ok && WaitUntil([&] { return window.Tile(lane)->Runs() == 1 && state(lane) != LaneState::Running; });
        }
        // Three boards on paced wires, plugged in one after another.
        plug(2);
        QTest::qWait(7000);
        plug(4);
        QTest::qWait(5000);
        plug(6);
        QTest::qWait(3000);
        window.RefreshNow();
        const std::vector<LaneState> expected = {LaneState::Finished, LaneState::Running, LaneState::Failed,
                                                 LaneState::Running,  LaneState::Waiting, LaneState::Running,
                                                 LaneState::Idle,     LaneState::Finished};
        for (int lane = 1; lane <= 8; ++lane) ok = ok && state(lane) == expected[lane - 1];
        if (!ok) {
            std::fprintf(stderr, "kestrune-station-screenshot: the lanes are not in the states the picture shows\n");
            status = 1;
        }
        if (!window.grab().save(QString::fromStdString(output), "PNG")) {
            std::fprintf(stderr, "kestrune-station-screenshot: cannot write %s\n", output.c_str());
            status = 1;
        } else {
            std::printf("%s\n", output.c_str());
        }
        window.Exit();
    }
    platform::ResetShutdown();
    return status;
}
