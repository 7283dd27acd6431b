// What a flashing dialog does around its job, the same in both programs: the window of a
// fixed-size dialog, the focus kept off "Exit" while the job's buttons are grey, the boxes
// closed when the dialog ends, the context menu.
#pragma once

#include <QPointer>
#include <initializer_list>

class QContextMenuEvent;
class QDialog;
class QFont;
class QIcon;
class QMenu;
class QWidget;

namespace dialogs {

// A fixed-size dialog with a title bar and a close box; width and height in dialog units
// of font.
void SetUpFixedDialog(QDialog& dialog, const char* caption, const QIcon& icon, const QFont& font,
                      int width, int height);

// A disabled button with the focus would hand it on to the next in tab order, which is
// "Exit": an Enter meant for the greyed button would end the program. The log takes the
// focus for the job, and gives it back afterwards.
class JobFocus {
  public:
    explicit JobFocus(QWidget& dialog) : dialog_(dialog) {}
    // Before buttons are disabled.
    void Leave(std::initializer_list<QWidget*> buttons, QWidget& log);
    // After they are enabled again.
    void Return(QWidget& log);

  private:
    QWidget& dialog_;
    QPointer<QWidget> focusBeforeJob_;
};

// Closes every box still open on dialog with its No: Exit by a signal ends the program, it
// does not wait for someone to click.
void RejectOpenBoxes(QWidget& dialog);

// Pops menu up where event asks, to be deleted when it closes.
void PopUpContextMenu(QMenu* menu, QContextMenuEvent* event);

}  // namespace dialogs
