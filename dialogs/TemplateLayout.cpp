/*
 * Turns a list of template controls into Qt widgets on a dialog and later updates its edits. Each
 * control passes through one loop: its place is converted from dialog units, a widget of its kind
 * is made and set up, and then position, name, visibility and enabled state are applied alike for
 * every kind. Group boxes are gathered on the way and lowered after the loop.
 */
#include "dialogs/TemplateLayout.h"

#include <QComboBox>
#include <QFontMetrics>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>

#include "dialogs/DialogUnits.h"

namespace dialogs {
namespace {

// A combo box's closed height, in dialog units (its template height includes the list).
constexpr int kComboClosedHeight = 13;

}  // namespace

// The dialog is parent and owner of every widget, so the pointers in the map and in each
// control.widget are valid only while it keeps them. Should two controls share an id, the map
// holds the later one.
std::map<int, QWidget*> CreateTemplateControls(QWidget& dialog,
                                               std::vector<TemplateControl>& controls,
                                               const std::function<void(int)>& onCommand) {
    // Measured from the font at this moment, so the dialog's font must be set before the call.
    const DialogUnits units(dialog.font());
    std::map<int, QWidget*> byId;
    std::vector<QWidget*> groupBoxes;
    int index = 0;
    for (TemplateControl& control : controls) {
        const QString text = QString::fromUtf8(control.text);
        QRect place = units.Rect(control.x, control.y, control.width, control.height);
        QWidget* widget = nullptr;
        switch (control.kind) {
            case ControlKind::ComboBox: {
                auto* combo = new QComboBox(&dialog);
                combo->setEditable(false);
                combo->setInsertPolicy(QComboBox::NoInsert);
                // The template's height is replaced: the box gets 13 units, or its size hint if
                // that is taller.
                place.setHeight(std::max(units.Y(kComboClosedHeight), combo->sizeHint().height()));
                widget = combo;
                break;
            }
            case ControlKind::PushButton: {
                auto* button = new QPushButton(text, &dialog);
                // Enter is the dialog's own business (its keyPressEvent).
                button->setAutoDefault(false);
                button->setDefault(false);
                // Copied by value, like onCommand, because the click comes after this loop's
                // reference is gone.
                const int id = control.id;
                QObject::connect(button, &QPushButton::clicked, &dialog,
                                 [onCommand, id] { onCommand(id); });
                widget = button;
                break;
            }
            case ControlKind::GroupBox:
                widget = new QGroupBox(text, &dialog);
                groupBoxes.push_back(widget);
                break;
            case ControlKind::ProgressBar: {
                auto* bar = new QProgressBar(&dialog);
                bar->setTextVisible(false);
                bar->setRange(0, 100);
                bar->setValue(0);
                widget = bar;
                break;
            }
            case ControlKind::StaticText: {
                auto* label = new QLabel(text, &dialog);
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                widget = label;
                break;
            }
            case ControlKind::Picture: {
                // The picture itself is the dialog's to set; the text names it.
                auto* picture = new QLabel(&dialog);
                picture->setFrameStyle(QFrame::Box | QFrame::Plain);
                picture->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                picture->setAccessibleName(text);
                widget = picture;
                break;
            }
            case ControlKind::ListBox: {
                auto* list = new QListWidget(&dialog);
                // Every line goes in at a position; sorting would undo "newest on top".
                list->setSortingEnabled(false);
                list->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
                list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                list->setSelectionMode(QAbstractItemView::SingleSelection);
                widget = list;
                break;
            }
            case ControlKind::Edit: {
                auto* edit = new QLineEdit(&dialog);
                edit->setReadOnly(true);
                // Read-only edits look grey, as the technician knows them.
                QPalette palette = edit->palette();
                palette.setColor(QPalette::Base, palette.color(QPalette::Window));
                edit->setPalette(palette);
                widget = edit;
                break;
            }
        }
        widget->setGeometry(place);
        // The index counts controls with an id too, so a third control without one is named
        // "static2" whatever comes before it.
        widget->setObjectName(control.id != kNoControlId ? QStringLiteral("ctl%1").arg(control.id)
                                                         : QStringLiteral("static%1").arg(index));
        widget->setVisible(control.visible);
        widget->setEnabled(control.enabled);
        control.widget = widget;
        if (control.id != kNoControlId) {
            byId[control.id] = widget;
        }
        ++index;
    }
    // Frames lie beneath the controls that they frame, so clicks reach the controls.
    for (QWidget* box : groupBoxes) {
        // Lowering puts a box at the bottom of the stack, even one that follows its contents in
        // the template.
        box->lower();
    }
    return byId;
}

void SetEditText(QWidget* widget, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(widget);
    // A null widget or one of another type is ignored, so callers can pass controls they never
    // set; equal text also keeps the cursor and tooltip.
    if (edit == nullptr || edit->text() == text) {
        return;
    }
    edit->setText(text);
    // A text wider than its box shows its beginning, as the template's edits do, and the
    // whole of it on hovering.
    edit->setCursorPosition(0);
    // With 60 pixels of contents width, 56 count as room: a text 57 wide gets the tooltip, one of
    // 56 does not.
    const bool clipped =
        edit->fontMetrics().horizontalAdvance(text) > edit->contentsRect().width() - 4;
    // The empty string removes the tooltip of an earlier, longer text.
    edit->setToolTip(clipped ? text : QString());
}

}  // namespace dialogs
