// The main unit's jobs on a lane: unit-dsp and unit-mcu (with its protocol detection). The
// upgrader's handlers and job thread run as vexa-upgrader-cli runs them, with this lane's
// state, serial port and dialog operations.
#include <memory>
#include <string>

#include "console/ConsoleRun.h"
#include "image/Sha256.h"
#include "runs/JobThread.h"
#include "station/LaneJob.h"
#include "upgrader/bootloader/ImageInfo.h"
#include "upgrader/bootloader/McuProtocol.h"
#include "upgrader/bootloader/Protocol.h"
#include "upgrader/commands/UpdateMcu.h"
#include "upgrader/commands/UpgradeMainUnit.h"
#include "upgrader/job/DialogOps.h"
#include "upgrader/job/UpgradeState.h"
#include "upgrader/job/Upgrader.h"
#include "upgrader/serial/Connect.h"
#include "upgrader/serial/Serial.h"

namespace station {
namespace {

namespace protocol = upgrader::protocol;

// The station's images ahead of the installation's, as vexa-upgrader-cli gives its own; and
// the MCU protocol, when the station was told it.
void GiveImages(const StationConfig& config, upgrader::UpgradeState& state) {
    if (const std::string installed = console::InstalledImageFolder("vexa-upgrader"); !installed.empty()) {
        for (const char* name :
             {protocol::kDspImageName, protocol::kMcuNewImageName, protocol::kMcuOldImageName}) {
            state.imageOverrides.emplace_back(name, installed + "/" + name);
        }
    }
    // Ahead of those, since the first entry for a name counts.
    auto give = [&](const char* name, const std::string& file) {
        if (!file.empty()) state.imageOverrides.insert(state.imageOverrides.begin(), {name, file});
    };
    give(protocol::kDspImageName, config.image);
    give(protocol::kMcuNewImageName, config.imageNew);
    give(protocol::kMcuOldImageName, config.imageOld);
    if (!config.mcuProtocol.empty()) {
        state.givenMcuProtocol = config.mcuProtocol == "legacy"
                                     ? upgrader::ProtocolVariant::LegacyProtocol
                                     : upgrader::ProtocolVariant::NumberedProtocol;
    }
}

class UpgraderJob final : public LaneJob, public upgrader::DialogOps {
public:
    UpgraderJob(const StationConfig& config, LaneSink& sink,
                std::unique_ptr<upgrader::SerialPort> announced)
        : config_(config),
          sink_(sink),
          serialPort_(announced ? std::move(announced) : std::make_unique<upgrader::SerialPort>()) {
        state_.portAnnounced = serialPort_->IsOpen();
    }

    JobEnd Run(const std::string& port) override {
        port_ = port;
        GiveImages(config_, state_);

        // The handler connects and checks the image on this thread, as the dialog's does on
        // its own; the job then runs on its own thread.
        if (config_.job == JobName::UnitDsp) {
            upgrader::OnUpgradeMainUnit(upgrader_, jobThread_);
        } else {
            upgrader::OnUpdateMcu(upgrader_, jobThread_);
        }
        jobThread_.Join();
        serialPort_->Close();

        JobEnd end;
        end.ended = state_.outcome.Get();
        end.image = state_.imagePath.Get();
        if (!end.image.empty()) end.imageSha256 = image::FileSha256(end.image);
        end.imageBlocks = state_.totalBlocks.load();
        console::RunRecord told;
        console::TakeCause(told, state_);
        end.cause = told.cause;
        end.atBlock = told.atBlock;
        end.writtenBlocks = state_.writtenBlocks.load();
        if (state_.deviceChecksumRead.load()) end.deviceSum = state_.deviceChecksum.load();
        return end;
    }

    // Closing the port wakes a read in progress and ends a write the device does not take.
    void Stop() override { serialPort_->Close(); }
    runs::RunState& Progress() override { return state_; }

    // What the handlers and the job ask of their dialog.
    void LogLine(const std::string& text, outcome::Severity severity) override { sink_.Log(text, severity); }
    void MessageBox(const std::string& text, const std::string&) override {
        sink_.Log(text, outcome::Severity::Error);
    }
    // Answered once for every lane, at the station's start.
    bool AskYesNo(const std::string&, const std::string&) override { return config_.confirmed; }
    void EnableUpgradeButton(bool) override {}
    void StartTimer(int id, uint32_t periodMs) override { sink_.StartTimer(id, periodMs); }
    void StopTimer(int id) override { sink_.StopTimer(id); }
    void SetProgressRange(int, int) override {}
    void SetProgressPos(int) override {}
    void SetTotalBlocksText(const std::string&) override {}
    void RefreshTexts() override {}
    std::string SelectedPort() override { return port_; }

private:
    const StationConfig& config_;
    LaneSink& sink_;
    std::string port_;
    upgrader::UpgradeState state_;
    std::unique_ptr<upgrader::SerialPort> serialPort_;
    upgrader::Upgrader upgrader_{state_, *this, *serialPort_};
    runs::JobThread jobThread_;
};

}  // namespace

std::string UpgraderQuestion(JobName job) {
    return job == JobName::UnitMcu ? protocol::kConfirmMcu : protocol::kConfirmUpdate;
}

StationImage UpgraderStationImage(const StationConfig& config) {
    upgrader::UpgradeState state;
    GiveImages(config, state);
    StationImage image;
    auto check = [&](const char* name, upgrader::JobKind kind) {
        state.jobKind = kind;
        upgrader::ImagePathFor(state, name);
        const image::ImageVerdict verdict = upgrader::CheckImage(
            state, kind == upgrader::JobKind::UpdateDsp ? image::RecordFormat::IntelHex
                                                        : image::RecordFormat::SRecord);
        return std::make_pair(state.imagePath.Get(), verdict);
    };
    if (config.job == JobName::UnitDsp) {
        const auto [path, verdict] = check(protocol::kDspImageName, upgrader::JobKind::UpdateDsp);
        image.path = path;
        image.refusal = upgrader::RefusalText(protocol::kDspImageName, verdict);
        return image;
    }
    // The MCU job takes the image of the protocol the unit speaks: as its handler does, it
    // is refused only when neither could be flashed (or the one of a given protocol).
    const auto [newPath, newVerdict] = check(protocol::kMcuNewImageName, upgrader::JobKind::UpdateMcu);
    const auto [oldPath, oldVerdict] = check(protocol::kMcuOldImageName, upgrader::JobKind::UpdateMcu);
    const auto none = outcome::ImageReason::None;
    bool tellOfNew = true;
    if (!config.mcuProtocol.empty()) {
        tellOfNew = config.mcuProtocol != "legacy";
        if ((tellOfNew ? newVerdict : oldVerdict).refusal == none) return image;
    } else {
        if (newVerdict.refusal == none || oldVerdict.refusal == none) return image;
        // Of two refused images, the one that is there rather than one that is missing.
        tellOfNew = newVerdict.refusal != outcome::ImageReason::Missing ||
                    oldVerdict.refusal == outcome::ImageReason::Missing;
    }
    image.path = tellOfNew ? newPath : oldPath;
    image.refusal = upgrader::RefusalText(tellOfNew ? protocol::kMcuNewImageName : protocol::kMcuOldImageName,
                                          tellOfNew ? newVerdict : oldVerdict);
    return image;
}

std::unique_ptr<LaneJob> MakeUpgraderJob(const StationConfig& config, LaneSink& sink,
                                         std::unique_ptr<upgrader::SerialPort> announced) {
    return std::make_unique<UpgraderJob>(config, sink, std::move(announced));
}

}  // namespace station
