#pragma once

#include <framework/export.h>

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace pla::fw {

// Gives a dialog's controls and containers their enter and exit events.
//
// When the focus moves between two controls of the dialog: the exit handler
// of the control left, then of each container left (innermost first), then
// the enter handler of the control reached. Focus leaving for or returning
// from another window (a message box, a pick list, the busy indicator) is no
// move. A move whose exit handler raises stops there: later exits and the
// enter do not run, and the focus stays where the handler put it or, if it
// put it nowhere, goes back to the control being left. Focus changes made by
// a handler while a move is handled start no new exit events.
// Handlers run through runHandler.
class PLA_FW_EXPORT FocusTracker : public QObject {
    Q_OBJECT
public:
    explicit FocusTracker(QWidget *dialog);
    ~FocusTracker() override;

    void setExitHandler(QWidget *widget, std::function<void()> handler);
    void setEnterHandler(QWidget *widget, std::function<void()> handler);

    // The dialog's active control: the last control of the dialog that had
    // the focus, kept while the focus is in another window.
    QWidget *activeControl() const;

    // Gives the dialog back its window activation and the focus to its active
    // control: called whenever a modal box or pick list closes.
    void restoreFocus();

    // Gives the window activation and the focus to control as a restore, not
    // a move: no exit or enter handler runs, and control becomes the active
    // control. Used when a modal window closes.
    void restoreFocusTo(QWidget *control);

    QWidget *dialog() const;

    // The tracker of the dialog that holds widget, if any.
    static FocusTracker *forWidget(const QWidget *widget);

private:
    struct Impl;
    Impl *d;
};

// Shows a modal window from a handler and, when it closes, gives the dialog
// that was active back its activation and its active control (Qt leaves no
// focused widget and no active window after a modal box closes).
class PLA_FW_EXPORT ModalGuard {
public:
    ModalGuard();
    ~ModalGuard();
    ModalGuard(const ModalGuard &) = delete;
    ModalGuard &operator=(const ModalGuard &) = delete;

    // The window a modal box should be modal to (the active dialog), or nullptr.
    QWidget *parentWindow() const { return m_window; }

private:
    QPointer<QWidget> m_window;
    QPointer<QWidget> m_focus;
};

} // namespace pla::fw
