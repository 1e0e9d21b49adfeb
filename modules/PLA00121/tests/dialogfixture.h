#pragma once

#include <demoenvironment.h>
#include <menuserverprocess.h>
#include <modalwatch.h>

#include "form/tfrmimptp.h"

#include <QDate>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <memory>

namespace pla00121::test {

using pla::test::DemoEnvironment;
using pla::test::kToday;

// Every message box and error report the dialog raises, in order; boxes
// asking a question get the answer queued with answer() (Yes by default).
class Boxes {
public:
    Boxes();
    ~Boxes();
    QStringList texts;
    void answer(pla::fw::ModalResult result) { m_answers << result; }
    void clear() { texts.clear(); }
    QString last() const { return texts.isEmpty() ? QString() : texts.last(); }

private:
    QList<pla::fw::ModalResult> m_answers;
    pla::fw::MessageBoxResponder m_previousResponder;
    pla::fw::ErrorSink m_previousSink;
};

// The dialog as the host opens it for one destination menu: created,
// given the host values, shown and activated (its first activation done).
struct OpenedDialog {
    std::unique_ptr<TfrmImpTP> form;
    bool importou = true; // the host's byte, 1 before the dialog is shown
};
std::unique_ptr<OpenedDialog> openDialog(const QString &branch, const QString &service,
                                         QDate menuDate);

// Moves the focus with a real Tab (or Shift+Tab) key press on the focused
// control, as the user does; returns the control that has the focus then.
QWidget *pressTab(QWidget *dialog, bool backwards = false);
// Types text into a control with real key events (also accented letters).
void typeText(QWidget *widget, const QString &text);
// Focuses a control as a mouse click on it would.
void clickInto(QWidget *widget);
// Replaces an edit's text as the user does: selects it all, then types
// (digits only for a date edit, whose mask gives the separators) or, for an
// empty text, presses Backspace.
void retypeText(QLineEdit *edit, const QString &text);

// Types another origin branch and service into the dialog's code edits as
// the user does: a click into the branch code, the code, Tab, the service.
void typeOriginCodes(TfrmImpTP *form, const QString &branch, const QString &service);

using pla::test::ModalWatch;

} // namespace pla00121::test
