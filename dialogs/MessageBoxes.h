// The message boxes a dialog shows: Yes and No, or OK alone, each program with the icons
// of its own. Tests answer them instead of a person.
#pragma once

#include <QMessageBox>
#include <functional>
#include <string>

class QWidget;

namespace dialogs {

struct MessageBoxRequest {
    std::string text;
    std::string caption;
    bool yesNo = false;  // Yes and No; otherwise OK alone
};
// Returns true for Yes (or OK).
using MessageBoxHandler = std::function<bool(const MessageBoxRequest&)>;

class MessageBoxes {
  public:
    MessageBoxes(QWidget& parent, QMessageBox::Icon questionIcon, QMessageBox::Icon noticeIcon)
        : parent_(parent), questionIcon_(questionIcon), noticeIcon_(noticeIcon) {}

    // Replaces the real boxes; an empty handler restores them.
    void SetHandler(MessageBoxHandler handler) { handler_ = std::move(handler); }
    // UI thread. Returns true for Yes (or OK).
    bool Show(const MessageBoxRequest& request);

  private:
    QWidget& parent_;
    const QMessageBox::Icon questionIcon_;
    const QMessageBox::Icon noticeIcon_;
    MessageBoxHandler handler_;
};

}  // namespace dialogs
