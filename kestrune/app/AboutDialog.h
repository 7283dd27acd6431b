// The about box: the program's name and version, a line on what it is for, and OK.
#pragma once

#include <QDialog>

class QPushButton;

namespace kestrune {

class AboutDialog : public QDialog {
    Q_OBJECT
  public:
    explicit AboutDialog(QWidget* parent = nullptr);

    QPushButton* OkButton() const { return okButton_; }

  private:
    QPushButton* okButton_;
};

}  // namespace kestrune
