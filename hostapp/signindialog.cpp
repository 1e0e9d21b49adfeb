#include "signindialog.h"

#include "hostsession.h"

#include <core/exceptions.h>

#include <QDialogButtonBox>
#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QStandardPaths>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

SignInDialog::SignInDialog(const QString &proposedOperator, const QString &reason, QWidget *parent)
    : QDialog(parent) {
    setWindowTitle(u"Entrar — Planejamento de Cardápios"_s);
    createLayout(reason);
    const QString last = lastOperator();
    m_operator->setText(last.isEmpty() ? proposedOperator : last);
    if (m_operator->text().isEmpty())
        m_operator->setFocus();
    else
        m_password->setFocus();
}

void SignInDialog::createLayout(const QString &reason) {
    auto *layout = new QVBoxLayout(this);
    if (!reason.isEmpty()) {
        auto *why = new QLabel(reason, this);
        why->setWordWrap(true);
        layout->addWidget(why);
    }
    auto *form = new QFormLayout;
    m_operator = new QLineEdit(this);
    m_operator->setMaxLength(10);
    m_operator->setObjectName(u"operator"_s);
    m_password = new QLineEdit(this);
    m_password->setEchoMode(QLineEdit::Password);
    m_password->setObjectName(u"password"_s);
    form->addRow(u"&Operador:"_s, m_operator);
    form->addRow(u"&Senha:"_s, m_password);
    layout->addLayout(form);
    m_error = new QLabel(this);
    m_error->setObjectName(u"error"_s);
    m_error->setWordWrap(true);
    m_error->setStyleSheet(u"color: #b00020"_s);
    m_error->hide();
    layout->addWidget(m_error);
    auto *buttons = new QDialogButtonBox(this);
    m_signIn = buttons->addButton(u"&Entrar"_s, QDialogButtonBox::AcceptRole);
    m_signIn->setDefault(true);
    buttons->addButton(u"Cancelar"_s, QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &SignInDialog::tryToSignIn);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QString SignInDialog::operatorCode() const {
    return m_operator->text().trimmed().toUpper();
}

QString SignInDialog::errorText() const {
    return m_error->isVisible() ? m_error->text() : QString();
}

void SignInDialog::refuse(const QString &message, QWidget *focus) {
    m_error->setText(message);
    m_error->show();
    focus->setFocus();
    if (auto *edit = qobject_cast<QLineEdit *>(focus))
        edit->selectAll();
}

void SignInDialog::tryToSignIn() {
    const QString code = operatorCode();
    if (code.isEmpty())
        return refuse(u"Informe o operador."_s, m_operator);
    if (m_password->text().isEmpty())
        return refuse(u"Informe a senha."_s, m_password);
    const QString password = m_password->text();
    m_password->clear();
    try {
        hostsession::signIn(code, password);
    } catch (const pla::ServerError &e) {
        return refuse(e.message(), m_password);
    } catch (const pla::Exception &e) {
        return refuse(e.message(), m_signIn);
    }
    QSettings remembered(lastOperatorFile(), QSettings::IniFormat);
    remembered.setValue(u"last_operator"_s, code);
    accept();
}

QString SignInDialog::lastOperatorFile() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           u"/pla/host-state.ini"_s;
}

QString SignInDialog::lastOperator() {
    return QSettings(lastOperatorFile(), QSettings::IniFormat).value(u"last_operator"_s).toString();
}
