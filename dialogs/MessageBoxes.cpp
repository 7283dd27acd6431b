/*
 * Shows a request as a modal box and reduces the answer to a bool, unless a handler is set, which
 * then answers in its place.
 */
#include "dialogs/MessageBoxes.h"

namespace dialogs {

bool MessageBoxes::Show(const MessageBoxRequest& request) {
    if (handler_) {
        return handler_(request);
    }
    const QString caption = QString::fromStdString(request.caption);
    const QString text = QString::fromStdString(request.text);
    if (request.yesNo) {
        QMessageBox box(questionIcon_, caption, text, QMessageBox::Yes | QMessageBox::No,
                        &parent_);
        box.setDefaultButton(QMessageBox::Yes);
        // Anything but Yes counts as no, including a box rejected from outside.
        return box.exec() == QMessageBox::Yes;
    }
    QMessageBox box(noticeIcon_, caption, text, QMessageBox::Ok, &parent_);
    box.exec();
    return true;
}

}  // namespace dialogs
