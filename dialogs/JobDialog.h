// The frame of both flashing dialogs, for what they do alike: the template's controls by
// id, the run's display (the log, the two timers, the bar, the total blocks text) handed
// to the UI thread, the timer handler with the end of a run, the context menu with the
// about item, and the about box. Each program's dialog stands on it with its own template,
// commands, texts and what a run's end shows.
#pragma once

#include <QDialog>
#include <QMessageBox>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "dialogs/AboutDialog.h"
#include "dialogs/JobFrame.h"
#include "dialogs/MessageBoxes.h"
#include "dialogs/ProgressBarFeed.h"
#include "dialogs/ProgressPanel.h"
#include "dialogs/TemplateLayout.h"
#include "dialogs/UiHandOver.h"
#include "runs/RunDisplay.h"
#include "runs/RunState.h"

class QListWidget;
class QMenu;
class QProgressBar;
class QPushButton;

namespace dialogs {

// What the frame is given of each program.
struct JobDialogLook {
    const char* caption;
    int width, height;  // of the template, in dialog units
    QFont font;
    QIcon icon;
    QMessageBox::Icon questionIcon, noticeIcon;
    const char* aboutItem;  // the context menu's item
    AboutTexts aboutTexts;
    AboutLayout aboutLayout;
};

// The ids of the controls that the frame looks after in the program's template.
struct FrameControlIds {
    int logList, progress, percent, totalBlocks, writtenBlocks, elapsed, remaining, speed;
};

class JobDialog : public QDialog, public virtual runs::RunDisplay {
  public:
    // run: the job state's run, which the panel and the timer handler read.
    JobDialog(QWidget* parent, runs::RunState& run, JobDialogLook look);
    ~JobDialog() override;

    // The controls in template order, and by id (objectName "ctl<id>").
    const std::vector<TemplateControl>& TemplateControls() const { return controls_; }
    QWidget* Control(int id) const;
    QPushButton* Button(int id) const;
    QListWidget* LogList() const { return logList_; }
    QProgressBar* ProgressBar() const { return progressBar_; }

    // The timer handler for EraseTimer and ProgramTimer.
    void OnTimer(int id);
    bool TimerActive(int id) const;

    // The about box, from the context menu and F1.
    void ShowAboutBox();
    // The about item, then what the program adds.
    QMenu* CreateContextMenu(QWidget* parent);

    // Replaces the real message boxes (tests); an empty handler restores them.
    void SetMessageBoxHandler(MessageBoxHandler handler) { boxes_.SetHandler(std::move(handler)); }

    // The dialog texts of the progress panel, as the data exchange binds them.
    const std::string& TotalBlocksText() const { return panel_.TotalBlocksText(); }
    const std::string& ElapsedText() const { return panel_.Figures().elapsedText; }
    const std::string& RemainingText() const { return panel_.Figures().remainingText; }
    const std::string& SpeedText() const { return panel_.Figures().speedText; }

    // The run's display, for the job thread.
    using runs::RunDisplay::LogLine;
    void LogLine(const std::string& text, outcome::Severity severity) override;
    void StartTimer(int id, uint32_t periodMs) override;
    void StopTimer(int id) override;
    void SetProgressRange(int lower, int upper) override;
    void SetProgressPos(int pos) override;
    void SetTotalBlocksText(const std::string& text) override;

    bool Closing() const { return handOver_.Closing(); }
    // Calls of the job thread that wait for the UI thread right now.
    std::size_t PendingUiCalls() const { return handOver_.PendingCalls(); }

  protected:
    // The template's controls, each command sent to onCommand.
    void CreateControls(std::vector<TemplateControl> controls, const FrameControlIds& ids,
                        std::function<void(int)> onCommand);
    void contextMenuEvent(QContextMenuEvent* event) override;

    // A run has ended (ended: Finished or Failed), seen by a ProgramTimer tick, which has
    // set the phase back to Idle and shows the end.
    virtual void OnRunEnded(runs::ProgressPhase ended) = 0;
    // The program's items after the about item.
    virtual void AddContextMenuItems(QMenu& /*menu*/) {}

    // The end-of-run sound.
    static void PlayEndSound();

    bool ShowMessageBox(const MessageBoxRequest& request) { return boxes_.Show(request); }
    // Exit: every call of a job returns at once from here on, the timers stop and the
    // boxes still open close.
    void CloseFrame();

    runs::RunState& run_;
    // Before the widgets, which the threads it carries show things on.
    UiHandOver handOver_;
    // The bar as the job last set it; the UI thread shows it when it comes to it.
    ProgressBarFeed progress_{handOver_, 1};
    ProgressPanel panel_;
    MessageBoxes boxes_;
    JobFocus focus_{*this};

  private:
    const JobDialogLook look_;
    std::vector<TemplateControl> controls_;
    std::map<int, QWidget*> controlsById_;
    QListWidget* logList_ = nullptr;
    QProgressBar* progressBar_ = nullptr;
};

}  // namespace dialogs
