// Ctrl+C in the terminal, a logout or a kill end a dialog program as its "Exit" does: the
// job is stopped and the port closed with its line settings restored, not left behind.
#pragma once

#include <functional>

class QObject;

namespace dialogs {

// From now on SIGINT, SIGTERM and SIGHUP run exit on owner's thread. The handler itself
// only writes a byte down a pipe; owner's event loop does the rest.
void ExitOnSignals(QObject& owner, std::function<void()> exit);

}  // namespace dialogs
