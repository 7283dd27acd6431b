// The faults of a real line, end to end, for each of kestrune's programming paths (DSP,
// MCU, module): every row runs a whole job against the simulated bootloader and checks the
// log the technician reads, the phase the job ends in, that the buttons come back, and
// what the device holds afterwards. Where the device can resume, a second run completes
// the image and nothing is lost. Time-outs run on the scaled clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "kestrune/bootloader/FlashJob.h"
#include "runs/RunSteps.h"
#include "sim/Bootloaders.h"
#include "sim/DemoImage.h"
#include "sim/Seams.h"
#include "tests/bootloader/BootloaderTestKit.h"

namespace {

using namespace kestrune;
using kestrune::testing::CompareLog;
using kestrune::testing::Expand;
using kestrune::testing::ImageFolder;
using kestrune::testing::IntelImage;
using kestrune::testing::Lines;
using kestrune::testing::ModuleImage;
using kestrune::testing::Target;
using sim::BootloaderKind;
using sim::BootloaderOptions;

using LogLines = std::vector<std::string>;

// One programming path: its image, and where in it the faults strike.
struct Path {
    BootloaderKind kind;
    JobKind jobKind;
    const char* file;
    std::vector<std::string> image;  // the file's lines
    std::vector<std::string> held;   // what a device holds after a whole run, 1 first
    int verifyAt;                    // the number of the line or block verified first
    int faultAt;                     // the line (block) at which a fault strikes
    uint32_t attemptMs;              // one attempt of a data line: the wait for the first
                                     // reply bytes and the reply time-out
};

Path DspPath() {
    const auto image = IntelImage(16, 12);
    return {BootloaderKind::Dsp, JobKind::UpdateDsp, "dsp.hex", image, image, 12, 6, 3000};
}

Path McuPath() {
    const auto image = IntelImage(16);
    // Verified after the last line.
    return {BootloaderKind::Mcu, JobKind::UpdateMcu, "mcu.hex", image, image, 17, 6, 3000};
}

Path ModulePath() {
    // Blocks: 1000 1010 1020 1030 1040 1BFFF(verified first) 20000 20010; C000 is skipped.
    const auto image =
        ModuleImage({0x1000, 0x1010, 0x1020, 0xC000, 0x1030, 0x1040, 0x1BFFF, 0x20000, 0x20010});
    std::vector<std::string> blocks(image.begin() + 1, image.end() - 1);
    blocks.erase(blocks.begin() + 3);
    return {BootloaderKind::Module, JobKind::NoJob, "module.s19", image, blocks, 6, 3, 1500};
}

enum class Ending {
    Programmed,
    WriteFail,
    VerifyFail,
    // The device said it held more lines than the image has: nothing sent, the run failed.
    ResumeRefused,
    // The device held every line: nothing left to send, the run finished (unconfirmed
    // where the sum is asked before the last line).
    AlreadyHeld,
    // Every line went out, but the port went as the run's last command did.
    FinishLost,
    // Resumed at or past the sum check: every line sent, nothing compared.
    ResumedPastCheck,
    // A device that answers "SUM" without a sum: let through, unconfirmed.
    NoSum,
};

// What a claimed resume point past the image is answered with, in the path's notation.
std::string ResumeRefusal(const Path& path, int claimed) {
    char text[128];
    const std::size_t blocks = path.held.size();
    if (path.kind == BootloaderKind::Mcu) {
        std::snprintf(text, sizeof text,
                      "Resume point %04X (line %d) is past the image's %zu lines: not trusted",
                      static_cast<unsigned>(claimed), claimed, blocks);
    } else {
        std::snprintf(text, sizeof text, "Resume point %d is past the image's %zu %s: not trusted",
                      claimed, blocks, path.kind == BootloaderKind::Module ? "blocks" : "lines");
    }
    return text;
}

struct Fault {
    const char* what;
    BootloaderOptions options;
    Ending ending;
    // The line the fault struck went out twice (its first reply was lost), and no other.
    bool faultLineSentTwice = false;
    // A second run on the same device (its flash kept) completes the image.
    bool resumes = false;
    // Lines past the fault that the device took in without answering.
    int takenSilently = 0;
    // The image is written as real files carry it (AsRealFilesCarryIt), to a loader that
    // checks its records.
    bool realFile = false;
    // The resume point the device claims (ResumeRefused: what the log line gives).
    int claimed = 0;
    // At most this many data commands beyond the image's own (-1: not counted).
    int mostSentAgain = -1;
    bool paced = false;  // on a wire of the line's pace, a byte at a time
};

// The log of a run: "Program flash.........." comes after the opening steps; erased
// tells whether the handshake erased (a resumed run does not).
LogLines ExpectedLog(const Path& path, Ending ending, bool erased, int heldBeforeFault,
                     int claimed = 0) {
    LogLines log{"COM7 was opened!", "Connecting..........", "<path>"};
    if (path.kind != BootloaderKind::Module) {
        log.push_back("Total blocks:" + std::to_string(path.image.size()));
    }
    if (erased) log.push_back("Ereasing flash.............");
    log.insert(log.end(), {"Ereased flash ok!", "Erase case time:#ms", "Program flash.........."});
    switch (ending) {
        case Ending::Programmed:
            log.insert(log.end(), {"Verify flash data...............", "Verify flash data ok!",
                                   "Reflash  case time:#ms"});
            break;
        case Ending::VerifyFail:
            log.insert(log.end(), {"Verify flash data...............", "Verify flash data fail!"});
            break;
        case Ending::ResumeRefused:
            log.push_back(ResumeRefusal(path, claimed));
            break;
        case Ending::AlreadyHeld:
            // Verified only where the check comes after the last line.
            if (path.verifyAt > static_cast<int>(path.held.size())) {
                log.insert(log.end(),
                           {"Verify flash data...............", "Verify flash data ok!"});
            } else {
                log.push_back(runs::kResumedPastCheckWarning);
            }
            log.push_back("Reflash  case time:#ms");
            break;
        case Ending::FinishLost:
            log.insert(log.end(), {"Verify flash data...............", "Verify flash data ok!",
                                   runs::kFinishNotDelivered});
            break;
        case Ending::ResumedPastCheck:
            log.insert(log.end(), {runs::kResumedPastCheckWarning, "Reflash  case time:#ms"});
            break;
        case Ending::NoSum:
            log.insert(log.end(), {"Verify flash data...............", runs::kNoSumWarning,
                                   "Reflash  case time:#ms"});
            break;
        case Ending::WriteFail:
            if (heldBeforeFault >= path.verifyAt) {
                log.insert(log.end(),
                           {"Verify flash data...............", "Verify flash data ok!"});
            }
            log.push_back("Write fail!");
            break;
    }
    log.push_back("Com was closed");
    return log;
}

std::shared_ptr<sim::Bootloader> Device(const Path& path, BootloaderOptions options) {
    return std::make_shared<sim::Bootloader>(path.kind, std::move(options));
}

void Run(Target& t, const Path& path, const ImageFolder& folder) {
    if (path.kind == BootloaderKind::Module) {
        RunModuleJob(t.rig.flasher, folder.PathOf(path.file));
    } else {
        RunFlashJob(t.rig.flasher);
    }
}

ProgressPhase PhaseOf(Ending ending) {
    switch (ending) {
        case Ending::Programmed:
        case Ending::AlreadyHeld:
        case Ending::ResumedPastCheck:
        case Ending::NoSum:
            return ProgressPhase::Finished;
        default:
            return ProgressPhase::Failed;
    }
}

// How the job says it ended, and its error lines (what a console's --quiet keeps).
outcome::Outcome OutcomeOf(const Path& path, Ending ending) {
    using outcome::Kind;
    switch (ending) {
        case Ending::Programmed:
            return outcome::Of(Kind::Finished);
        case Ending::AlreadyHeld:
            return path.verifyAt > static_cast<int>(path.held.size())
                       ? outcome::Of(Kind::Finished)
                       : outcome::Unverified(outcome::UnverifiedReason::ResumedPastCheck);
        case Ending::ResumedPastCheck:
            return outcome::Unverified(outcome::UnverifiedReason::ResumedPastCheck);
        case Ending::NoSum:
            return outcome::Unverified(outcome::UnverifiedReason::NoSum);
        case Ending::WriteFail:
        case Ending::FinishLost:
            return outcome::Of(Kind::WriteFail);
        case Ending::VerifyFail:
            return outcome::Of(Kind::VerifyFail);
        case Ending::ResumeRefused:
            return outcome::Of(Kind::ResumeNotTrusted);
    }
    return outcome::Of(Kind::None);
}
LogLines ErrorsOf(const Path& path, Ending ending, int claimed) {
    switch (ending) {
        case Ending::Programmed:
        case Ending::AlreadyHeld:
        case Ending::ResumedPastCheck:
        case Ending::NoSum:
            return {};
        case Ending::FinishLost:
            return {runs::kFinishNotDelivered};
        case Ending::WriteFail:
            return {"Write fail!"};
        case Ending::VerifyFail:
            return {"Verify flash data fail!"};
        case Ending::ResumeRefused:
            return {ResumeRefusal(path, claimed)};
    }
    return {};
}

// What a device holds when the run stopped on a fault: every line up to the last that
// went through (and what it took in silently), for a verification failure the lines
// before the verification point; the lines it kept of another image in their places.
std::vector<std::string> ImageHeldAfter(const Path& path, const Fault& fault) {
    switch (fault.ending) {
        case Ending::Programmed:
        case Ending::AlreadyHeld:
        case Ending::FinishLost:
        case Ending::ResumedPastCheck:
        case Ending::NoSum:
            return path.held;
        case Ending::ResumeRefused:
            return {};
        case Ending::VerifyFail:
            return Lines(path.held, 1,
                         std::min(path.verifyAt - 1, static_cast<int>(path.held.size())));
        case Ending::WriteFail:
            return Lines(path.held, 1, path.faultAt + fault.takenSilently);
    }
    return {};
}
std::vector<std::string> HeldAfter(const Path& path, const Fault& fault) {
    std::vector<std::string> held = ImageHeldAfter(path, fault);
    const int kept = fault.options.keptLines;
    const std::vector<std::string> foreign =
        sim::demo::ForeignLines(kept, path.kind != BootloaderKind::Module);
    for (int i = 0; i < kept && i < static_cast<int>(held.size()); ++i) held[i] = foreign[i];
    return held;
}

void RunFaultMatrix(const Path& path) {
    auto with = [](auto set) {
        BootloaderOptions options;
        set(options);
        return options;
    };
    const int at = path.faultAt;
    const int last = static_cast<int>(path.held.size());
    const Fault faults[] = {
        {"a dropped reply", with([at](auto& o) {
             o.dropAckLine = at;
             o.dropAckTimes = 1;
         }),
         Ending::Programmed, true},
        {"garbage before a reply", with([at](auto& o) { o.garbageLine = at; }), Ending::Programmed,
         true},
        // The pieces come close together: the module's reply time-out is 125 ms of real
        // time on its clock, and the longer the pieces of a reply are spread, the likelier
        // a stall of the simulator on a loaded machine falls among them and outlasts it.
        {"replies split in chunks", with([](auto& o) {
             o.splitBytes = 2;
             o.splitGapMs = 2;
         }),
         Ending::Programmed},
        // Within the wait for a reply's first byte (1000 ms) and the module's 500 ms
        // reply time-out after it, by 150 ms of real time on the module's clock.
        {"replies slow but inside the time-outs", with([](auto& o) { o.replyDelayMs = 400; }),
         Ending::Programmed},
        // Each reply's LF stays on the line before the next reply.
        {"replies that end in CR LF", with([](auto& o) { o.style.crlf = true; }),
         Ending::Programmed, false, false, 0, false, 0, 0},
        {"noise bytes inside every reply",
         with([](auto& o) { o.style.noiseInside = std::string("\x00\xFE\x7F", 3); }),
         Ending::Programmed, false, false, 0, false, 0, 0},
        {"noise before and inside replies split in chunks", with([](auto& o) {
             o.noise = std::string("\x00\xFE\x7F", 3);
             o.style.noiseInside = std::string("\x01\x80", 2);
             o.splitBytes = 2;
             o.splitGapMs = 2;
         }),
         Ending::Programmed, false, false, 0, false, 0, 0},
        // The late answer's pieces may fall among a later line's (the simulated device
        // sends each piece when it is due): that line goes again, and the run goes on.
        {"one late reply past the time-out, replies split in chunks",
         with([at, &path](auto& o) {
             o.lateReplyLine = at;
             o.lateReplyMs = path.attemptMs + 100;
             o.splitBytes = 2;
             o.splitGapMs = 2;
         }),
         Ending::Programmed, false, false, 0, false, 0, 4},
        {"noise before and inside every reply, CR LF, on the wire's pace", with([](auto& o) {
             o.noise = std::string("\x00\xFE\x7F", 3);
             o.style.noiseInside = std::string("\x01\x80", 2);
             o.style.crlf = true;
         }),
         Ending::Programmed, false, false, 0, false, 0, 0, true},
        {"a wrong SUM", with([](auto& o) { o.wrongSum = true; }), Ending::VerifyFail},
        // It still programs what it hears: the next line, sent twice, unanswered.
        {"a device that goes silent mid-run", with([at](auto& o) { o.silentAfterLine = at; }),
         Ending::WriteFail, false, false, 1},
        {"the port vanishing mid-run, then a run that resumes",
         with([at](auto& o) { o.hangupAfterLine = at; }), Ending::WriteFail, false, true},
        // Sent nothing and finished, the device would be reported updated: whatever it
        // holds, it is no line of this image.
        {"a resume point far past the image", with([](auto& o) { o.claimedResumeLine = 9999; }),
         Ending::ResumeRefused, false, false, 0, false, 9999},
        {"a resume point one past the last line",
         with([last](auto& o) { o.claimedResumeLine = last + 1; }), Ending::ResumeRefused, false,
         false, 0, false, last + 1},
        // At the last line the device holds every line: nothing is left to send.
        {"a device that holds every line", with([&path](auto& o) { o.preloaded = path.held; }),
         Ending::AlreadyHeld},
        // The erase leaves nothing to resume: every line goes out.
        {"a resume point claimed before an erase", with([at](auto& o) {
             o.claimedResumeLine = at;
             o.claimedState = 1;
         }),
         Ending::Programmed},
        {"a loader that checks its records, an image as real files carry it",
         with([](auto& o) { o.strictRecords = true; }), Ending::Programmed, false, false, 0, true},
        {"noise with a NUL before every reply",
         with([](auto& o) { o.noise = std::string("\x00\xFE\x7F", 3); }), Ending::Programmed,
         false, false, 0, false, 0, 0},
        // The line goes out again after its attempt's time; its late acknowledgement, held
        // until then, comes just before the next line's own and is waited past, so no
        // cascade.
        // At most one more line goes again: when the late answer and the start of that
        // line's own come in one read, the line ends at the read's last carriage return and
        // the start of the right answer goes with it.
        {"one late reply past the time-out", with([at, &path](auto& o) {
             o.lateReplyLine = at;
             o.lateUntilResent = true;
             o.lateWithNextLine = true;
         }),
         Ending::Programmed, false, false, 0, false, 0, 2, true},
        {"SUM reply trickled, a byte every 2 ms", with([](auto& o) {
             o.sumSplitBytes = 1;
             o.sumSplitGapMs = 2;
         }),
         Ending::Programmed, false, false, 0, false, 0, 0},
        // The image is on the device, the command that ends the run perhaps not: a run
        // that says finished would leave a board that never starts its firmware.
        {"the line drops as the run's last command goes out", with([&path](auto& o) {
             o.hangupAt = path.kind == BootloaderKind::Module ? "RES" : "SV";
         }),
         Ending::FinishLost},
        {"the line drops right after the last data line",
         with([last](auto& o) { o.hangupAfterLine = last; }),
         // The MCU asks for the sum after the last line: it gets no answer.
         path.kind == BootloaderKind::Mcu ? Ending::VerifyFail : Ending::FinishLost},
        {"the line drops as CHKS goes out", with([](auto& o) { o.hangupAt = "CHKS"; }),
         path.kind == BootloaderKind::Mcu ? Ending::FinishLost : Ending::Programmed},
        // Read as "an answer without a sum" they would pass a wrong flash.
        {"a line feed before every SUM reply, and a wrong sum", with([](auto& o) {
             o.sumNoise = "\n";
             o.wrongSum = true;
         }),
         Ending::VerifyFail},
        {"a stray byte before every SUM reply, and a wrong sum", with([](auto& o) {
             o.sumNoise = "#";
             o.wrongSum = true;
         }),
         Ending::VerifyFail},
        {"a stray byte before every SUM reply", with([](auto& o) { o.sumNoise = "#"; }),
         Ending::Programmed},
        {"a bootloader without SUM", with([](auto& o) { o.knowsSum = false; }), Ending::NoSum},
        // Resumed before the check, the device's sum covers what it kept: it fails.
        {"kept the first lines of another image, resumed before the check",
         with([&path](auto& o) { o.keptLines = path.faultAt; }), Ending::VerifyFail},
        // Resumed past the check, nothing is compared: the run cannot say finished.
        {"kept lines of another image, resumed past the check",
         with([&path, last](auto& o) { o.keptLines = std::min(path.verifyAt + 1, last); }),
         path.kind == BootloaderKind::Mcu ? Ending::VerifyFail : Ending::ResumedPastCheck},
    };
    for (const Fault& fault : faults) {
        // The module's reply time-out is 25 ms of real time on this clock: a line whose first
        // answer came late has one attempt left, and on a loaded machine a reply in pieces
        // can outlast that. Its late reply comes whole (above).
        if (path.kind == BootloaderKind::Module && fault.options.lateReplyLine > 0 &&
            fault.options.splitBytes > 0) {
            continue;
        }
        SCOPED_TRACE(fault.what);
        ImageFolder folder;
        folder.Write(path.file,
                     fault.realFile ? testsupport::AsRealFilesCarryIt(path.image) : path.image);
        const std::string imagePath = folder.PathOf(path.file);
        // A device that identifies with a resume point of state 4 is not erased.
        const bool erased = fault.ending != Ending::ResumeRefused &&
                            fault.ending != Ending::AlreadyHeld && fault.options.keptLines == 0;

        std::vector<std::string> held;
        {
            Target t(Device(path, fault.options), path.jobKind);
            t.rig.sim.SetWirePacing(fault.paced);
            Run(t, path, folder);

            EXPECT_EQ(CompareLog(t.Log(),
                                 Expand(ExpectedLog(path, fault.ending, erased, at, fault.claimed),
                                        imagePath)),
                      "");
            EXPECT_EQ(t.rig.job.progressPhase, PhaseOf(fault.ending));
            EXPECT_EQ(t.rig.job.outcome.Get(), OutcomeOf(path, fault.ending));
            EXPECT_EQ(t.rig.dialog.Errors(), ErrorsOf(path, fault.ending, fault.claimed));
            EXPECT_EQ(t.rig.dialog.ButtonStates(), (std::vector<bool>{false, true}));
            held = t.Held();
            EXPECT_EQ(held, HeldAfter(path, fault));
            if (!erased && fault.options.keptLines == 0) {
                EXPECT_TRUE(t.bootloader->DataNumbers().empty());
            }
            // Whatever the line does, the flash is erased once.
            const char* erase = path.kind == BootloaderKind::Module ? "em" : ":efh";
            EXPECT_EQ(t.bootloader->CountCommands(erase), erased ? 1u : 0u);
            if (fault.ending == Ending::ResumeRefused) {
                // Nothing after the identification: no line, no sum, no finish.
                EXPECT_EQ(t.bootloader->Commands().size(), 1u);
            }
            if (fault.mostSentAgain >= 0) {
                const std::vector<int> sent = t.bootloader->DataNumbers();
                std::string order;
                for (const int number : sent) order += " " + std::to_string(number);
                EXPECT_LE(sent.size(),
                          path.held.size() + static_cast<std::size_t>(fault.mostSentAgain))
                    << "sent:" << order;
            }
            if (fault.faultLineSentTwice) {
                const std::vector<int> sent = t.bootloader->DataNumbers();
                EXPECT_EQ(std::count(sent.begin(), sent.end(), at), 2);
                EXPECT_EQ(sent.size(), path.held.size() + 1);
            }
        }
        if (!fault.resumes) continue;

        // The same device, its flash kept, on a line that works again.
        BootloaderOptions kept;
        kept.preloaded = held;
        Target again(Device(path, kept), path.jobKind);
        Run(again, path, folder);

        EXPECT_EQ(CompareLog(again.Log(),
                             Expand(ExpectedLog(path, Ending::Programmed, false, 0), imagePath)),
                  "");
        EXPECT_EQ(again.rig.job.progressPhase, ProgressPhase::Finished);
        EXPECT_EQ(again.rig.job.outcome.Get(), outcome::Of(outcome::Kind::Finished));
        EXPECT_EQ(again.Held(), path.held);
        const std::vector<int> sent = again.bootloader->DataNumbers();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.front(), at + 1);
        EXPECT_EQ(sent.size(), path.held.size() - static_cast<std::size_t>(at));
    }
}

TEST(FaultMatrix, Dsp) {
    RunFaultMatrix(DspPath());
}

TEST(FaultMatrix, Mcu) {
    RunFaultMatrix(McuPath());
}

// The module's reply time-out is a sixth of the others' (500 ms): on a clock four times real
// time it still outlasts the stalls of a loaded machine, where the binary's own clock would
// make a stall a resent block.
TEST(FaultMatrix, Module) {
    const unsigned scale = sim::TimeScale();
    sim::SetTimeScale(4);
    RunFaultMatrix(ModulePath());
    sim::SetTimeScale(scale);
}

}  // namespace
