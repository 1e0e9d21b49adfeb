#include "customedit.h"

#include <QFocusEvent>

namespace pla::fw {

TCustomEdit::TCustomEdit(QWidget *parent)
    : QLineEdit(parent) {
    // A text written by code drops the selection; writing the text the edit
    // already holds drops it too, with no change of the text.
    connect(this, &QLineEdit::textChanged, this, &TCustomEdit::keepEntrySelection);
    connect(this, &QLineEdit::selectionChanged, this, &TCustomEdit::keepEntrySelection);
}

TCustomEdit::~TCustomEdit() = default;

bool TCustomEdit::event(QEvent *event) {
    // Before any handler of a subclass: from the user's first key or click
    // on, the cursor and the selection are the user's.
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::InputMethod:
        m_enteredByKeyboard = false;
        break;
    default:
        break;
    }
    return QLineEdit::event(event);
}

void TCustomEdit::focusInEvent(QFocusEvent *event) {
    QLineEdit::focusInEvent(event);
    const Qt::FocusReason reason = event->reason();
    m_enteredByKeyboard = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                          reason == Qt::ShortcutFocusReason;
    // After QLineEdit's own handling, which puts the cursor on the first
    // blank of an input mask instead.
    if (m_enteredByKeyboard)
        selectAll();
}

void TCustomEdit::focusOutEvent(QFocusEvent *event) {
    m_enteredByKeyboard = false;
    QLineEdit::focusOutEvent(event);
}

void TCustomEdit::keepEntrySelection() {
    // The user's keys and clicks end the keyboard entry before they change
    // anything: what changes now was done by code.
    if (!m_enteredByKeyboard || !hasFocus())
        return;
    // Selecting signals a change of the selection even when nothing changes.
    const qsizetype length = displayText().size();
    const bool whole = length == 0 || (selectionStart() == 0 && selectionLength() == length);
    if (!whole)
        selectAll();
}

} // namespace pla::fw
