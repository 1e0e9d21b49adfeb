#pragma once

#include <framework/export.h>

#include <QFlags>
#include <QString>
#include <functional>

class QApplication;

namespace pla::fw {

enum class MsgDlgType { Warning, Error, Information, Confirmation };

enum MsgDlgButton { mbYes = 0x1, mbNo = 0x2, mbOK = 0x4, mbCancel = 0x8 };
Q_DECLARE_FLAGS(MsgDlgButtons, MsgDlgButton)

enum class ModalResult { None, Yes, No, OK, Cancel };

// Shows a message box modal to the active dialog and returns the button
// pressed. Enter presses Yes, else OK, else the first button; Escape (or
// closing the box) presses Cancel, else No, else OK. When the box closes the dialog
// gets back its activation and its active control. helpContext is kept for
// the caller's help file; 0 means none.
PLA_FW_EXPORT ModalResult MessageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons,
                                     int helpContext = 0);

// Shows text once in an error box, then raises pla::CheckFailure(text) so
// that the handler ends silently (the dispatcher reports nothing more).
// raise is kept for the callers' sake, which always pass true: a false still
// raises, as the function never returns; for a box without an exception use
// MessageDlg with MsgDlgType::Error.
[[noreturn]] PLA_FW_EXPORT void MensErro(const QString &text, bool raise = true);

// Answers boxes without showing them (tests). The responder receives the
// text and type of each box and returns the button pressed; an empty
// responder restores real boxes. Returns the previous responder.
using MessageBoxResponder = std::function<ModalResult(const QString &text, MsgDlgType type)>;
PLA_FW_EXPORT MessageBoxResponder setMessageBoxResponder(MessageBoxResponder responder);

// Loads Qt's own translation for the host's locale (pla::hostLocale(), which
// the host sets from its settings first, whatever the system's locale), so
// that with pt_BR standard buttons read "&Sim", "&Não", "Cancelar". Returns
// false when none is found.
PLA_FW_EXPORT bool installTranslations(QApplication &app);

} // namespace pla::fw

Q_DECLARE_OPERATORS_FOR_FLAGS(pla::fw::MsgDlgButtons)
