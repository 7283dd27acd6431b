// A lane's whole log, newest line on top as the dialogs keep theirs: the run in progress
// or the last one, kept up to date while the dialog is open.
#pragma once

#include <QDialog>
#include <cstddef>
#include <string>
#include <vector>

#include "dialogs/lanes/LaneBoard.h"

class QLabel;
class QListWidget;

namespace dialogs::lanes {

class LaneLogDialog : public QDialog {
    Q_OBJECT
  public:
    explicit LaneLogDialog(int number, QWidget* parent = nullptr);

    // The lane now and its log, oldest line first as the station keeps it.
    void Show(const LaneView& lane, const std::vector<std::string>& log);

    int Number() const { return number_; }
    QListWidget* List() const { return list_; }
    QString HeadingText() const;

  private:
    const int number_;
    QLabel* heading_;
    QListWidget* list_;
    unsigned shownRun_ = 0;
    std::size_t shownLines_ = 0;
};

}  // namespace dialogs::lanes
