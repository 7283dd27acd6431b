// The application: runs the main dialog and ends when it closes.
#pragma once

namespace upgrader {

class UpgraderApp {
  public:
    // Start-up, the dialog, the end; returns the process's exit status.
    int Run(int argc, char** argv);
};

// The one application object.
extern UpgraderApp theApp;

}  // namespace upgrader
