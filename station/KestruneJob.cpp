// kestrune's jobs on a lane: inverter-dsp, inverter-mcu, inverter-module. The flash job of
// kestrune/bootloader runs as kestrune-cli runs it, with this lane's job state, serial link
// and dialog operations.
#include <filesystem>
#include <iterator>
#include <string>

#include "console/ConsoleRun.h"
#include "image/Sha256.h"
#include "kestrune/bootloader/FlashJob.h"
#include "kestrune/bootloader/Protocol.h"
#include "kestrune/image/ImageFile.h"
#include "kestrune/job/DialogOps.h"
#include "kestrune/job/Flasher.h"
#include "kestrune/job/JobState.h"
#include "kestrune/serial/Ports.h"
#include "kestrune/serial/SerialLink.h"
#include "station/LaneJob.h"

namespace station {
namespace {

using kestrune::JobKind;

// The dialog's baud list, in its order; 19200 unless the station was given another.
constexpr uint32_t kBaudList[] = {4800, 9600, 19200, 38400};
constexpr int kDefaultBaudIndex = 2;

// Returns the rate's place in kBaudList, so 38400 gives 3. A rate the list lacks, such as 57600,
// falls back to index 2, and the MCU job takes index 2 whatever the station was given.
int BaudIndexFor(const StationConfig& config) {
    if (config.job == JobName::InverterMcu || !config.baud) return kDefaultBaudIndex;
    for (std::size_t i = 0; i < std::size(kBaudList); ++i) {
        if (kBaudList[i] == *config.baud) return static_cast<int>(i);
    }
    return kDefaultBaudIndex;
}

const char* ImageNameFor(JobName job) {
    return job == JobName::InverterMcu ? kestrune::protocol::kMcuImageName
                                       : kestrune::protocol::kDspImageName;
}

// The image the job takes: the station's, or the dialog's (the installation's, or the one
// beside the program).
void ChooseImage(const StationConfig& config, kestrune::JobState& job) {
    // Has to be in the job before LocateImage, whose only other argument is the file name.
    job.imageOverride = config.image;
    if (config.image.empty()) {
        const std::string installed = console::InstalledImageFolder("kestrune");
        if (!installed.empty()) job.imageOverride = installed + "/" + ImageNameFor(config.job);
    }
    // A module job takes the station's path as it stands, without a lookup; the DSP name that
    // ImageNameFor yields for it never reaches imagePath.
    if (config.job == JobName::InverterModule) {
        job.imagePath = config.image;
    } else {
        kestrune::LocateImage(job, ImageNameFor(config.job));
    }
}

// Both ends of one run: the lane calls it as a LaneJob, and the flash code calls back into it as
// its dialog. Log lines and timers go on to the sink.
class KestruneJob final : public LaneJob, public kestrune::DialogOps {
public:
    KestruneJob(const StationConfig& config, LaneSink& sink) : config_(config), sink_(sink) {
        job_.mainDialog = this;
    }
    ~KestruneJob() override { job_.mainDialog = nullptr; }

    JobEnd Run(const std::string& port) override {
        port_ = port;
        const bool module = config_.job == JobName::InverterModule;
        job_.jobKind = config_.job == JobName::InverterDsp   ? JobKind::UpdateDsp
                       : config_.job == JobName::InverterMcu ? JobKind::UpdateMcu
                                                             : JobKind::NoJob;
        ChooseImage(config_, job_);
        JobEnd end;
        end.image = job_.imagePath;
        // Hashed before the job starts, so a run that fails still carries the sum of its image.
        end.imageSha256 = image::FileSha256(end.image);

        if (module) {
            kestrune::RunModuleJob(flasher_, config_.image);
        } else {
            kestrune::RunFlashJob(flasher_);
        }
        link_.serialPort.Close();
        end.ended = job_.outcome.Get();
        end.imageBlocks = job_.totalBlocks.load();
        console::RunRecord told;
        // A scratch record for TakeCause to fill: only its cause and block go on, as the lane
        // builds the real record from JobEnd.
        console::TakeCause(told, job_);
        end.cause = told.cause;
        end.atBlock = told.atBlock;
        end.writtenBlocks = job_.writtenBlocks.load();
        // Assigned only when a sum was read; otherwise the field stays as JobEnd set it up. The
        // low 16 bits are kept: 0x12345 becomes 0x2345.
        if (job_.deviceChecksumRead.load()) {
            end.deviceSum = static_cast<uint16_t>(job_.deviceChecksum.load() & 0xFFFFu);
        }
        return end;
    }

    // May come from another thread while Run is busy on the lane's own, so it touches the link
    // alone and leaves the outcome for Run to collect.
    void Stop() override { link_.Stop(); }
    // The lane follows job_ itself through this reference, so it must end its progress before it
    // drops the job.
    runs::RunState& Progress() override { return job_; }

    // What the job asks of its dialog.
    void LogLine(const std::string& text, outcome::Severity severity) override { sink_.Log(text, severity); }
    void EnableJobButtons(bool) override {}
    void StartTimer(int id, uint32_t periodMs) override { sink_.StartTimer(id, periodMs); }
    void StopTimer(int id) override { sink_.StopTimer(id); }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    // A message box says that the job cannot even begin.
    void MessageBox(const std::string& text) override { sink_.Log(text, outcome::Severity::Error); }
    void SetTotalBlocksText(const std::string&) override {}
    std::string PortName() override { return port_; }
    int BaudIndex() override { return BaudIndexFor(config_); }
    bool NegotiateBaud() override { return true; }

private:
    const StationConfig& config_;
    LaneSink& sink_;
    std::string port_;
    kestrune::JobState job_;
    kestrune::SerialLink link_;
    // Declared last because it is built from job_ and link_: members are constructed in this order
    // and destroyed in reverse.
    kestrune::Flasher flasher_{job_, *this, link_};
};

}  // namespace

// Resolves the image with the same ChooseImage as Run, on a throwaway job state, so the file
// checked here follows the same rule as the one flashed.
StationImage KestruneStationImage(const StationConfig& config) {
    kestrune::JobState job;
    ChooseImage(config, job);
    StationImage image;
    image.path = job.imagePath;
    const kestrune::ImageKind kind = config.job == JobName::InverterDsp   ? kestrune::ImageKind::Dsp
                                     : config.job == JobName::InverterMcu ? kestrune::ImageKind::Mcu
                                                                          : kestrune::ImageKind::Module;
    image.refusal = kestrune::PreflightImage(kind, image.path).refusal;
    return image;
}

// Both arguments are kept by reference and must outlive the job.
std::unique_ptr<LaneJob> MakeKestruneJob(const StationConfig& config, LaneSink& sink) {
    return std::make_unique<KestruneJob>(config, sink);
}

}  // namespace station
