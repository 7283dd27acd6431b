/*
 * Window set-up, focus keeping, box closing and the context menu for a dialog that runs a job.
 * Leave and Return work as a pair around the job, with the remembered button as their shared
 * state.
 */
#include "dialogs/JobFrame.h"

#include <QContextMenuEvent>
#include <QDialog>
#include <QFont>
#include <QIcon>
#include <QMenu>
#include <algorithm>

#include "dialogs/DialogUnits.h"

namespace dialogs {

void SetUpFixedDialog(QDialog& dialog, const char* caption, const QIcon& icon, const QFont& font,
                      int width, int height) {
    dialog.setWindowTitle(QString::fromUtf8(caption));
    dialog.setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::MSWindowsFixedSizeDialogHint);
    dialog.setWindowIcon(icon);
    dialog.setFont(font);
    // The size depends on the font's metrics, so the font has to be set first.
    dialog.setFixedSize(DialogUnits(dialog.font()).Size(width, height));
}

void JobFocus::Leave(std::initializer_list<QWidget*> buttons, QWidget& log) {
    QWidget* focused = dialog_.focusWidget();
    // Focus that is on none of the buttons about to be disabled stays where it is, and nothing is
    // remembered.
    if (focused != nullptr && std::find(buttons.begin(), buttons.end(), focused) != buttons.end()) {
        focusBeforeJob_ = focused;
        log.setFocus();
    }
}

void JobFocus::Return(QWidget& log) {
    if (focusBeforeJob_ != nullptr) {
        QWidget* focused = dialog_.focusWidget();
        // If the user has moved the focus elsewhere during the job, it is left there.
        if (focused == &log || focused == nullptr) {
            focusBeforeJob_->setFocus();
        }
        focusBeforeJob_ = nullptr;
    }
}

void RejectOpenBoxes(QWidget& dialog) {
    for (QDialog* box : dialog.findChildren<QDialog*>()) {
        if (box->isVisible()) {
            box->reject();
        }
    }
}

void PopUpContextMenu(QMenu* menu, QContextMenuEvent* event) {
    // popup() returns at once, so the menu cannot be deleted by the caller here.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
    event->accept();
}

}  // namespace dialogs
