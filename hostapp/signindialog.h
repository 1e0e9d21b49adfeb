#pragma once

#include <QDialog>

class QLabel;
class QLineEdit;
class QPushButton;

// The operator's sign-in: operator code (the last one that signed in on
// this account, else the settings' operator=) and password. "Entrar" signs
// in on the menu server; a refusal is said in the window, which stays open
// with the password selected. The password is never kept: the field is
// emptied whatever the outcome.
class SignInDialog : public QDialog {
    Q_OBJECT
public:
    // reason: a line above the fields (why a sign-in is asked), or empty.
    explicit SignInDialog(const QString &proposedOperator, const QString &reason = {},
                          QWidget *parent = nullptr);

    QString operatorCode() const;
    QString errorText() const;

    // Where the last operator code is remembered (no secret in it).
    static QString lastOperatorFile();
    static QString lastOperator();

private:
    void createLayout(const QString &reason);
    void tryToSignIn();
    void refuse(const QString &message, QWidget *focus);

    QLineEdit *m_operator = nullptr;
    QLineEdit *m_password = nullptr;
    QLabel *m_error = nullptr;
    QPushButton *m_signIn = nullptr;
};
