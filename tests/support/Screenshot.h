// What both dialogs' screenshot programs do around their run against the simulator: the
// COM map that names only the simulator's port, and the picture taken some way into the
// programming.
#pragma once

#include <QDeadlineTimer>
#include <QDialog>
#include <QPixmap>
#include <QString>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/ComMap.h"

namespace testsupport {

inline void MapOnlyCom1(const std::string& device) {
    std::string map = "COM0=,COM1=" + device;
    for (int n = 2; n < platform::kComPortCount; ++n) {
        map += ",COM" + std::to_string(n) + "=";
    }
    setenv("SERIAL_COM_MAP", map.c_str(), 1);
}

// Waits until farEnough (or the run's end, or two minutes), then saves dialog as a PNG
// picture to output. Returns the program's exit status; program names it in its errors.
inline int GrabMidRun(QDialog& dialog, const char* program, const std::string& output,
                      const std::function<bool()>& running,
                      const std::function<bool()>& farEnough) {
    int status = 0;
    QDeadlineTimer deadline(120000);
    while (!deadline.hasExpired() && !farEnough()) {
        if (!running()) {
            break;
        }
        QTest::qWait(20);
    }
    if (!running()) {
        std::fprintf(stderr, "%s: the run ended early\n", program);
        status = 1;
    }
    const QPixmap picture = dialog.grab();
    if (!picture.save(QString::fromStdString(output), "PNG")) {
        std::fprintf(stderr, "%s: cannot write %s\n", program, output.c_str());
        status = 1;
    } else {
        std::printf("%s\n", output.c_str());
    }
    return status;
}

}  // namespace testsupport
