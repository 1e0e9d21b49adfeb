#pragma once

#include <QObject>
#include <QString>

class QAction;
class QLabel;
class QMainWindow;
class ServerStatus;

// The signed-in operator in a main window: a permanent status bar field
// ("Operador: MARIA — Maria"), "Sessão > Trocar operador…", and the sign-in
// asked again (then the pending call repeated) when the server says the
// session ended.
class SessionControl : public QObject {
    Q_OBJECT
public:
    SessionControl(QMainWindow &window, QString proposedOperator);
    ~SessionControl() override;

    // Opens the sign-in window; true once someone signed in.
    bool askForSignIn(const QString &reason = {});
    QAction *switchAction() const { return m_switch; }
    QString statusText() const;
    // Shows the operator of the host's context (after a sign-in elsewhere).
    void showOperator();
    // Without a session, the sign-in is offered when the server comes to
    // answer after it did not.
    void followServer(const ServerStatus *status);

Q_SIGNALS:
    // Another operator signed in (the window's branches are theirs now).
    void operatorChanged();

private:
    void switchOperator();
    void serverChanged();

    QMainWindow &m_window;
    QString m_proposed;
    QLabel *m_label = nullptr;
    QAction *m_switch = nullptr;
    const ServerStatus *m_server = nullptr;
    bool m_serverWasDown = false;
    bool m_asking = false;
};
