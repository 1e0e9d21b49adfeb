#include "dialogfixture.h"

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

using namespace Qt::StringLiterals;

namespace pla00121::test {

Boxes::Boxes() {
    m_previousResponder =
        pla::fw::setMessageBoxResponder([this](const QString &text, pla::fw::MsgDlgType type) {
            texts << text;
            if (type != pla::fw::MsgDlgType::Confirmation) {
                return pla::fw::ModalResult::OK;
            }
            return m_answers.isEmpty() ? pla::fw::ModalResult::Yes : m_answers.takeFirst();
        });
    m_previousSink = pla::fw::setErrorSink([this](const QString &message) { texts << message; });
}

Boxes::~Boxes() {
    pla::fw::setMessageBoxResponder(m_previousResponder);
    pla::fw::setErrorSink(m_previousSink);
}

std::unique_ptr<OpenedDialog> openDialog(const QString &branch, const QString &service,
                                         QDate menuDate) {
    DemoEnvironment::instance();
    auto opened = std::make_unique<OpenedDialog>();
    opened->form.reset(pla::fw::CreateForm<TfrmImpTP>());
    TfrmImpTP *form = opened->form.get();
    form->FCdFilial = branch;
    form->FCdServico = service;
    form->FDtCardapio = pla::TDateTime::fromDate(menuDate);
    form->FImportou = &opened->importou;
    form->show();
    form->activateWindow();
    if (!QTest::qWaitForWindowActive(form)) {
        qWarning("the dialog did not become active");
    }
    return opened;
}

QWidget *pressTab(QWidget *dialog, bool backwards) {
    QWidget *from = QApplication::focusWidget();
    QTest::keyClick(from ? from : dialog, Qt::Key_Tab,
                    backwards ? Qt::ShiftModifier : Qt::NoModifier);
    return QApplication::focusWidget();
}

void typeText(QWidget *widget, const QString &text) {
    for (const QChar c : text) {
        const int key = c.isLetterOrNumber() ? c.toUpper().unicode() : int(Qt::Key_unknown);
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, QString(c));
        QApplication::sendEvent(widget, &release);
    }
}

void clickInto(QWidget *widget) {
    QTest::mouseClick(widget, Qt::LeftButton, Qt::NoModifier, QPoint(5, widget->height() / 2));
}

void retypeText(QLineEdit *edit, const QString &text) {
    edit->selectAll();
    if (text.isEmpty()) {
        QTest::keyClick(edit, Qt::Key_Backspace);
        return;
    }
    QString typed = text;
    if (qobject_cast<pla::fw::TDateEditPlus *>(edit)) {
        typed.remove(u'/');
    }
    typeText(edit, typed);
}

void typeOriginCodes(TfrmImpTP *form, const QString &branch, const QString &service) {
    clickInto(form->medCdFilial);
    retypeText(form->medCdFilial, branch);
    pressTab(form);
    retypeText(form->medCdServico, service);
}

} // namespace pla00121::test
