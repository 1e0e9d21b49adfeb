#pragma once

#include <framework/export.h>

#include <QLineEdit>

namespace pla::fw {

// The base of the framework's one-line edits. Entered by the keyboard (Tab,
// Shift+Tab, a caption's Alt+letter) the edit selects its whole text, so
// that typing replaces the value; a mouse click places the cursor as usual.
//
// QLineEdit alone selects on those entries only without an input mask, and
// a text written by code after the focus arrived (the exit handler of the
// control left runs then), even the text the edit already holds, drops the
// selection. So until the user presses a key or a mouse button in the
// edit, the whole text is selected again whenever code changes the text or
// the selection.
class PLA_FW_EXPORT TCustomEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit TCustomEdit(QWidget *parent = nullptr);
    ~TCustomEdit() override;

protected:
    bool event(QEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void keepEntrySelection();

    bool m_enteredByKeyboard = false; // and untouched by the user since
};

} // namespace pla::fw
