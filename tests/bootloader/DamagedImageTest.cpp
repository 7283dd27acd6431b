// Damaged images never reach the device: the DSP, MCU and module jobs refuse them before
// the port is opened (no baud switch, no erase) with one log line that names the file,
// the line and what is wrong; what real files carry still programs.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "kestrune/bootloader/FlashJob.h"
#include "sim/Bootloaders.h"
#include "tests/bootloader/BootloaderTestKit.h"

namespace {

using namespace kestrune;
using kestrune::testing::CompareLog;
using kestrune::testing::ImageFolder;
using kestrune::testing::IntelImage;
using kestrune::testing::ModuleImage;
using kestrune::testing::Target;
using sim::BootloaderKind;

using Lines = std::vector<std::string>;

// Ties a simulated bootloader to the file name its image is written under. Only the module job is
// handed a path; the other two find the file by themselves, so their names must stay as they are.
struct JobKindUnderTest {
    BootloaderKind bootloader;
    const char* file;
};
const JobKindUnderTest kDsp{BootloaderKind::Dsp, "dsp.hex"};
const JobKindUnderTest kMcu{BootloaderKind::Mcu, "mcu.hex"};
const JobKindUnderTest kModule{BootloaderKind::Module, "module.s19"};

Lines SoundImage(const JobKindUnderTest& kind) {
    if (kind.bootloader == BootloaderKind::Module) {
        return ModuleImage({0x1000, 0x1010, 0xC000, 0x14000, 0x1BFFF, 0x20000});
    }
    return IntelImage(30, kind.bootloader == BootloaderKind::Dsp ? 20 : 0);
}

// The mask lets a checksum of FF plus one wrap to 00 and stay two digits.
std::string Hex2(unsigned value) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", value & 0xFFu);
    return text;
}

// Adds one to a record's checksum byte; gives back what the check says about it.
std::string BreakChecksum(std::string& record) {
    // Takes the last two characters as the checksum, so the record must still be sound and carry
    // nothing after it.
    const unsigned good =
        static_cast<unsigned>(std::stoul(record.substr(record.size() - 2), nullptr, 16));
    record.replace(record.size() - 2, 2, Hex2(good + 1));
    return "record checksum is " + Hex2(good + 1) + ", should be " + Hex2(good);
}

void RunJob(Target& t, const JobKindUnderTest& kind, const ImageFolder& folder) {
    if (kind.bootloader == BootloaderKind::Module) {
        RunModuleJob(t.rig.flasher, folder.PathOf(kind.file));
    } else {
        RunFlashJob(t.rig.flasher);
    }
}

// RunFlashJob gets nothing but the flasher, so the job kind set on the target has to say which
// image to program. The module job is started by its own function and runs with NoJob.
JobKind JobKindOf(const JobKindUnderTest& kind) {
    switch (kind.bootloader) {
        case BootloaderKind::Dsp:
            return JobKind::UpdateDsp;
        case BootloaderKind::Mcu:
            return JobKind::UpdateMcu;
        default:
            return JobKind::NoJob;
    }
}

TEST(DamagedImage, IsRefusedBeforeTheDeviceIsTouched) {
    struct Case {
        const char* what;
        JobKindUnderTest kind;
        // Damages the sound image and gives back the text after "<file> damaged at line ".
        std::function<std::string(Lines&)> damage;
    };
    const Case cases[] = {
        {"DSP, a bad record checksum on line 12", kDsp,
         [](Lines& l) { return "12: " + BreakChecksum(l[11]); }},
        {"DSP, a line after the 7FFE line with a bad checksum", kDsp,
         [](Lines& l) { return "25: " + BreakChecksum(l[24]); }},
        {"DSP, a letter that is not a digit", kDsp,
         [](Lines& l) {
             // Index 12 is column 13, the low digit of the second data byte: the colon, count,
             // address and type fill the first nine columns.
             l[6][12] = 'G';
             return std::string("7: \"G\" at column 13 is not a hexadecimal digit");
         }},
        {"DSP, a record one byte short of its count", kDsp,
         [](Lines& l) {
             // A 16-byte record has 1 + 2 + 4 + 2 + 32 + 2 = 43 characters. Two fewer leave 41,
             // while the count field still says 10 hexadecimal.
             l[8].erase(20, 2);
             return std::string("9: the record has 41 characters, its count 10 needs 43");
         }},
        {"DSP, the download cut after a whole line", kDsp,
         [](Lines& l) {
             // With the end record gone, the message names the last line present, 29 of the former
             // 30.
             l.pop_back();
             return std::string("29: no end record (type 01) follows: the file is cut short");
         }},
        {"DSP, the download cut inside a line", kDsp,
         [](Lines& l) {
             l.resize(18);
             l.back().resize(20);
             return std::string("18: the record has 20 characters, its count 10 needs 43");
         }},
        {"DSP, an end-of-file mark in place of the end record", kDsp,
         [](Lines& l) {
             l.back() = "\x1A";
             return std::string(
                 "30: end-of-file mark (0x1A) at column 1 before the end record: the file is cut "
                 "short");
         }},
        {"MCU, a bad record checksum on line 3", kMcu,
         [](Lines& l) { return "3: " + BreakChecksum(l[2]); }},
        {"MCU, records after the end record", kMcu,
         [](Lines& l) {
             l.push_back(l[1]);
             return std::string("31: text after the end record");
         }},
        {"MCU, an S-record image named mcu.hex", kMcu,
         [](Lines& l) {
             l = ModuleImage({0x1000});
             return std::string("1: not an Intel HEX record (no \":\" at its start)");
         }},
        {"module, a bad checksum on an S2 record", kModule,
         [](Lines& l) { return "2: " + BreakChecksum(l[1]); }},
        {"module, a bad checksum on a record the job skips", kModule,
         [](Lines& l) { return "4: " + BreakChecksum(l[3]); }},
        {"module, no end record", kModule,
         [](Lines& l) {
             l.pop_back();
             return std::string("7: no end record (S7, S8 or S9) follows: the file is cut short");
         }},
        {"module, a blank inside an S2 record", kModule,
         [](Lines& l) {
             // Index 15 falls in the data, which starts at index 10 after the type, count and six
             // address digits.
             l[2][15] = ' ';
             return std::string("3: a blank at column 16 is not a hexadecimal digit");
         }},
        {"module, an Intel image", kModule,
         [](Lines& l) {
             l = IntelImage(5);
             return std::string("1: not an S-record (no \"S\" and a digit at its start)");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageFolder folder;
        Lines image = SoundImage(c.kind);
        // The damage must come before the write: the same call changes the image and returns the
        // text expected for it.
        const std::string said = c.damage(image);
        folder.Write(c.kind.file, image);
        Target t(std::make_shared<sim::Bootloader>(c.kind.bootloader, sim::BootloaderOptions{}),
                 JobKindOf(c.kind));

        RunJob(t, c.kind, folder);

        // The log is compared whole, so a line about opening the port or connecting would fail the
        // case as well.
        EXPECT_EQ(CompareLog(t.Log(), {std::string(c.kind.file) + " damaged at line " + said}), "");
        EXPECT_EQ(t.rig.dialog.Errors(), t.Log()) << "the refusal is an error line";
        EXPECT_EQ(t.rig.job.outcome.Get(), outcome::ImageRefused(outcome::ImageReason::Damaged));
        // The streamed text is evaluated only when the check fails, so Heard()[0] is not read from
        // an empty list.
        EXPECT_TRUE(t.rig.sim.Heard().empty()) << "first heard: " << t.rig.sim.Heard()[0].bytes;
        EXPECT_TRUE(t.bootloader->Commands().empty());
        // A refused image leaves the phase at Idle, not Failed, since programming never began.
        EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Idle);
        EXPECT_EQ(t.rig.dialog.ButtonStates(), (std::vector<bool>{false, true}));
        EXPECT_TRUE(t.rig.dialog.TimerCalls().empty());
    }
}

// Counterpart to the refusals: a check made too strict would fail here. Each image is sound apart
// from its blanks, line ends and end-of-file marks.
TEST(DamagedImage, WhatRealFilesCarryIsProgrammedAsBefore) {
    struct Case {
        const char* what;
        JobKindUnderTest kind;
        std::string lineEnd;
        std::function<void(Lines&)> habit;
    };
    const Case cases[] = {
        {"DSP, CR LF, blanks at line ends and a DOS end-of-file mark", kDsp, "\r\n",
         [](Lines& l) {
             l[3] += "  ";
             l[9] += "\t";
             l.push_back("\x1A");
         }},
        {"MCU, LF and a blank line", kMcu, "\n", [](Lines& l) { l.insert(l.begin() + 4, ""); }},
        {"module, CR LF, blank lines and the end-of-file mark", kModule, "\r\n",
         [](Lines& l) {
             // The blank line goes in after the first data block, and the mark is joined to the
             // end record itself instead of standing on its own line.
             l.insert(l.begin() + 2, "");
             l.back() += "\x1A";
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ImageFolder folder;
        Lines image = SoundImage(c.kind);
        c.habit(image);
        folder.Write(c.kind.file, image, c.lineEnd);
        Target t(std::make_shared<sim::Bootloader>(c.kind.bootloader, sim::BootloaderOptions{}),
                 JobKindOf(c.kind));

        RunJob(t, c.kind, folder);

        // Finishing alone could also mean an unconfirmed run, so the verification line is required
        // too, and the command list shows that the device was really addressed.
        EXPECT_EQ(t.rig.job.progressPhase, ProgressPhase::Finished);
        EXPECT_TRUE(t.rig.dialog.Logged("Verify flash data ok!"));
        EXPECT_FALSE(t.bootloader->Commands().empty());
    }
}

}  // namespace
