// The application: runs the main dialog and ends when it closes.
#pragma once

namespace kestrune {

class FlasherApp {
  public:
    // Start-up, the dialog, the end; returns the process's exit status.
    int Run(int argc, char** argv);
};

// The one application object.
extern FlasherApp theApp;

}  // namespace kestrune
