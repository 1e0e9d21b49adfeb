/*
 * Shows message boxes, turns failed checks into exceptions and loads Qt's translations. MessageDlg
 * is the centre: it asks the installed responder first and builds a real QMessageBox only without
 * one. MensErro goes through it and then throws, so a responder replaces its box but not its
 * exception.
 */
#include <framework/messagedlg.h>

#include <framework/focustracker.h>

#include <core/dateformat.h>
#include <core/exceptions.h>

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QTranslator>

namespace pla::fw {

namespace {

// An empty function means that real boxes are shown. Being a function-local static, it is built on
// first use, whatever the order in which other statics start.
MessageBoxResponder &responder() {
    static MessageBoxResponder current;
    return current;
}

QMessageBox::Icon iconFor(MsgDlgType type) {
    switch (type) {
    case MsgDlgType::Warning:
        return QMessageBox::Warning;
    case MsgDlgType::Error:
        return QMessageBox::Critical;
    case MsgDlgType::Information:
        return QMessageBox::Information;
    case MsgDlgType::Confirmation:
        return QMessageBox::Question;
    }
    return QMessageBox::NoIcon;
}

struct ButtonMap {
    MsgDlgButton flag;
    QMessageBox::StandardButton standard;
    ModalResult result;
};

// One table serves three jobs: adding the buttons, finding the default and escape buttons, and
// turning the clicked one into a ModalResult. A new MsgDlgButton needs a row here or it does not
// appear.
constexpr ButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, ModalResult::Yes},
    {mbNo, QMessageBox::No, ModalResult::No},
    {mbOK, QMessageBox::Ok, ModalResult::OK},
    {mbCancel, QMessageBox::Cancel, ModalResult::Cancel},
};

// The order of the list decides, not that of the table: for a box with No and Cancel, the default
// order {mbYes, mbOK, mbNo, mbCancel} gives No, and the escape order gives Cancel.
QMessageBox::StandardButton firstOf(MsgDlgButtons buttons,
                                    std::initializer_list<MsgDlgButton> order) {
    for (MsgDlgButton b : order) {
        if (buttons.testFlag(b)) {
            for (const ButtonMap &m : kButtons) {
                if (m.flag == b)
                    return m.standard;
            }
        }
    }
    return QMessageBox::NoButton;
}

} // namespace

ModalResult MessageDlg(const QString &text, MsgDlgType type, MsgDlgButtons buttons,
                       int helpContext) {
    Q_UNUSED(helpContext); // no box here offers help; 0 everywhere it is used
    if (!buttons)
        buttons = mbOK;
    if (const MessageBoxResponder &answer = responder())
        return answer(text, type);

    ModalGuard guard;
    QMessageBox box(iconFor(type), QGuiApplication::applicationDisplayName(), text,
                    QMessageBox::NoButton, guard.parentWindow());
    for (const ButtonMap &m : kButtons) {
        if (buttons.testFlag(m.flag))
            box.addButton(m.standard);
    }
    // Without explicit ones Qt has no default for Yes/No and Escape does nothing.
    box.setDefaultButton(firstOf(buttons, {mbYes, mbOK, mbNo, mbCancel}));
    box.setEscapeButton(box.button(firstOf(buttons, {mbCancel, mbNo, mbOK, mbYes})));
    box.exec();

    const QAbstractButton *clicked = box.clickedButton();
    for (const ButtonMap &m : kButtons) {
        // The null test on clicked matters because button() returns null for a button not in the
        // box, and null would equal null.
        if (clicked && clicked == box.button(m.standard))
            return m.result;
    }
    return ModalResult::None;
}

void MensErro(const QString &text, bool raise) {
    Q_UNUSED(raise);
    MessageDlg(text, MsgDlgType::Error, mbOK, 0);
    throw pla::CheckFailure(text);
}

MessageBoxResponder setMessageBoxResponder(MessageBoxResponder next) {
    MessageBoxResponder previous = std::move(responder());
    responder() = std::move(next);
    return previous;
}

bool installTranslations(QApplication &app) {
    // installTranslator does not take ownership; the app as parent keeps the translator alive and
    // deletes it at the end.
    auto *translator = new QTranslator(&app);
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    // The host's locale, not the system's: a planner's boxes read "Sim" and
    // "Não" whatever the machine is set to.
    if (!translator->load(pla::hostLocale(), QStringLiteral("qtbase"), QStringLiteral("_"),
                          folder)) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

} // namespace pla::fw
