/*
 * Holds the dialog as plain data, so that front ends build their windows from the same rows and
 * texts. The Windows program takes the table into its ProgramDialog, then finds controls by their
 * ctl ids to fill the baud and port lists, so a row's id ties it to the code that drives it.
 * Nothing here keeps state between calls.
 */
#include "kestrune/app/KestruneTemplate.h"

namespace kestrune {

// Texts the user sees.
extern const char* const kCaption = "Kestrune";
// The ampersand makes A the item's access key in a menu; one meant to be seen would have to be
// doubled.
extern const char* const kAboutItem = "关于 Kestrune(&A)...";
extern const char* const kAboutCaption = "关于 Kestrune";
extern const char* const kAboutVersionLine = "Kestrune 1.0 版";
extern const char* const kAboutPurposeLine = "Firmware service tool for Linux";
extern const char* const kAboutOkText = "确定";
extern const char* const kNoPort = "Canot find serial interface!";
extern const char* const kResetEepromQuestion =
    " Please do this action only inverter always report 17 fault after Update MCU,Continue ? ";
extern const char* const kResetEepromCaption = "This action will reset EEPROM";
// Position matters as well as text: kMcuBaudIndex is 2 and selects "19200", so a rate inserted
// before it would change the preselected one. The leading space brings the four-digit rates to
// five characters and is part of the item's text.
extern const char* const kBaudRates[4] = {" 4800", " 9600", "19200", "38400"};

using K = ControlKind;

// The dialog template, in its order (which is also the tab order).
std::vector<TemplateControl> DialogTemplate() {
    // After id, kind and text come left, top, width and height: the Information box starts at 146,
    // 5 and spans 223 by 200, so it ends at 369, 205, inside the 401 by 211 dialog. Rows with
    // ctl::None share one id and cannot be told apart by it.
    return {
        {ctl::PortList, K::ComboBox, "", 61, 19, 69, 61, true, true, nullptr},
        {ctl::UpdateDsp, K::PushButton, "Update DSP", 17, 129, 105, 31, true, true, nullptr},
        {ctl::Exit, K::PushButton, "Exit", 17, 167, 105, 33, true, true, nullptr},
        {ctl::None, K::GroupBox, "Information", 146, 5, 223, 200, true, true, nullptr},
        {ctl::Progress, K::ProgressBar, "", 157, 64, 208, 11, true, true, nullptr},
        {ctl::Percent, K::StaticText, "Static", 264, 47, 24, 8, true, true, nullptr},
        {ctl::None, K::GroupBox, "SerialSetting", 8, 7, 131, 72, true, true, nullptr},
        {ctl::LogList, K::ListBox, "", 155, 85, 210, 116, true, true, nullptr},
        {ctl::None, K::StaticText, "Serial:", 13, 21, 29, 8, true, true, nullptr},
        {ctl::None, K::StaticText, "Total Blocks:", 158, 17, 53, 8, true, true, nullptr},
        {ctl::TotalBlocks, K::Edit, "", 212, 16, 40, 13, true, true, nullptr},
        {ctl::None, K::StaticText, "Writed Blocks:", 256, 15, 57, 8, true, true, nullptr},
        {ctl::WrittenBlocks, K::Edit, "", 322, 13, 42, 12, true, true, nullptr},
        {ctl::None, K::StaticText, "Escape Time:", 158, 33, 49, 8, true, true, nullptr},
        {ctl::Elapsed, K::Edit, "", 212, 31, 40, 13, true, true, nullptr},
        {ctl::None, K::StaticText, "Remain Time:", 256, 31, 49, 8, true, true, nullptr},
        {ctl::Remaining, K::Edit, "", 322, 28, 42, 12, true, true, nullptr},
        {ctl::None, K::StaticText, "Speed:", 158, 48, 25, 8, true, true, nullptr},
        {ctl::Speed, K::Edit, "", 212, 46, 42, 12, true, true, nullptr},
        {ctl::None, K::StaticText, "Current ID:", 260, 123, 47, 11, false, true, nullptr},
        {ctl::CurrentId, K::Edit, "", 314, 119, 40, 13, false, true, nullptr},
        {ctl::UpdateMcu, K::PushButton, "Update MCU", 18, 87, 103, 31, true, true, nullptr},
        {ctl::ReadVersion, K::PushButton, "Read Version", 147, 157, 80, 18, false, false, nullptr},
        {ctl::ResetEeprom, K::PushButton, "Rest EEPROM", 148, 181, 80, 18, false, false, nullptr},
        {ctl::None, K::StaticText, "Baudrate", 13, 41, 34, 12, true, true, nullptr},
        {ctl::BaudList, K::ComboBox, "", 61, 41, 69, 61, true, true, nullptr},
    };
}

}  // namespace kestrune
