/*
 * Holds the dialog's wording and its table of controls as plain data, so that each system's dialog
 * can be built from the same rows. A row ties a control id to a kind, a text and a rectangle, and
 * code that fills or reads a control finds it by that id. Rows with ctl::None cannot be looked up
 * this way.
 */
#include "upgrader/app/UpgraderTemplate.h"

namespace upgrader {

// Texts the user sees.
extern const char* const kCaption = "Tavrix Vexa Main Unit Upgrader";
extern const char* const kAboutItem = "About...";
// The command behind this text has no row in the table below, so a dialog must add it to its menu
// itself.
extern const char* const kUpdateMcuItem = "Update MCU...";
extern const char* const kAboutCaption = "About";
extern const char* const kAboutVersionLine = "Tavrix Vexa Main Unit Upgrader 1.0";
extern const char* const kAboutOkText = "OK";
extern const char* const kUpdateSuccess = "Update success";
extern const char* const kUpdateFailed = "Update failed, please retry";
extern const char* const kDefaultProgramName = "vexa-upgrader";

using K = ControlKind;

// The dialog template, in its order (which is also the tab order of the controls that
// take the focus: Exit, the log, the port list, the edits, the upgrade button).
std::vector<TemplateControl> DialogTemplate() {
    // Rectangles are x, y, width and height in dialog units: a quarter of the font's average
    // character width across, an eighth of its height down. With a font of 7 by 15 pixels the 129
    // by 44 picture comes to about 225 by 82, the logo's size. The upgrade button stands above
    // Exit (y 80 against 116) but comes last here, so moving its row would change the tab order.
    return {
        {ctl::None, K::GroupBox, "Settings", 8, 5, 131, 71, true, true, nullptr},
        {ctl::None, K::GroupBox, "Upgrade Information", 146, 5, 250, 200, true, true, nullptr},
        {ctl::Exit, K::PushButton, "Exit", 8, 116, 131, 30, true, true, nullptr},
        {ctl::LogList, K::ListBox, "", 155, 79, 233, 118, true, true, nullptr},
        {ctl::None, K::StaticText, "Serial:", 17, 18, 29, 8, true, true, nullptr},
        {ctl::PortList, K::ComboBox, "", 61, 16, 69, 61, true, true, nullptr},
        {ctl::None, K::StaticText, "Total Blocks:", 158, 18, 53, 8, true, true, nullptr},
        {ctl::TotalBlocks, K::Edit, "", 209, 16, 58, 13, true, true, nullptr},
        {ctl::None, K::StaticText, "Written Blocks:", 270, 18, 54, 8, true, true, nullptr},
        {ctl::WrittenBlocks, K::Edit, "", 329, 16, 58, 12, true, true, nullptr},
        {ctl::None, K::StaticText, "Elapsed Time:", 158, 34, 49, 8, true, true, nullptr},
        {ctl::Elapsed, K::Edit, "", 209, 32, 58, 13, true, true, nullptr},
        {ctl::None, K::StaticText, "Remaining Time:", 270, 34, 57, 8, true, true, nullptr},
        {ctl::Remaining, K::Edit, "", 329, 32, 58, 12, true, true, nullptr},
        {ctl::None, K::StaticText, "Speed:", 158, 50, 25, 8, true, true, nullptr},
        {ctl::Speed, K::Edit, "", 209, 48, 58, 12, true, true, nullptr},
        {ctl::Percent, K::StaticText, "", 363, 50, 24, 8, true, true, nullptr},
        {ctl::Progress, K::ProgressBar, "", 155, 64, 233, 11, true, true, nullptr},
        {ctl::None, K::Picture, "LOGO", 8, 159, 129, 44, true, true, nullptr},
        {ctl::UpgradeMainUnit, K::PushButton, "Upgrade Main Unit (U1)", 8, 80, 131, 30, true, true,
         nullptr},
    };
}

}  // namespace upgrader
