#include "sessioncontrol.h"

#include "hostsession.h"
#include "serverstatus.h"
#include "signindialog.h"

#include <framework/hostservices.h>

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>

using namespace Qt::StringLiterals;

SessionControl::SessionControl(QMainWindow &window, QString proposedOperator)
    : QObject(&window)
    , m_window(window)
    , m_proposed(std::move(proposedOperator)) {
    m_label = new QLabel(&window);
    m_label->setObjectName(u"sessionOperator"_s);
    window.statusBar()->addPermanentWidget(m_label);
    m_switch = new QAction(u"&Trocar operador…"_s, this);
    connect(m_switch, &QAction::triggered, this, &SessionControl::switchOperator);
    window.menuBar()->addMenu(u"&Sessão"_s)->addAction(m_switch);
    pla::fw::HostContext::instance().renewSession = [this](const QString &reason) {
        return askForSignIn(reason);
    };
    showOperator();
}

SessionControl::~SessionControl() {
    pla::fw::HostContext::instance().renewSession = nullptr;
}

bool SessionControl::askForSignIn(const QString &reason) {
    m_asking = true;
    const QString current = pla::fw::HostContext::instance().operatorCode;
    SignInDialog dialog(current.isEmpty() ? m_proposed : current, reason, &m_window);
    const bool signedIn = dialog.exec() == QDialog::Accepted;
    m_asking = false;
    showOperator();
    if (signedIn && pla::fw::HostContext::instance().operatorCode != current)
        Q_EMIT operatorChanged();
    m_window.activateWindow();
    return signedIn;
}

void SessionControl::followServer(const ServerStatus *status) {
    m_server = status;
    if (status)
        connect(status, &ServerStatus::stateChanged, this, &SessionControl::serverChanged);
}

void SessionControl::serverChanged() {
    const ServerStatus::State state = m_server->state();
    if (state == ServerStatus::State::NotAnswering) {
        m_serverWasDown = true;
        return;
    }
    if (state != ServerStatus::State::Answering || !m_serverWasDown)
        return;
    m_serverWasDown = false;
    if (pla::fw::HostContext::instance().sessionToken.isEmpty() && !m_asking)
        askForSignIn(u"O servidor de aplicação voltou a responder: entre com o seu operador e a "
                     "sua senha."_s);
}

void SessionControl::switchOperator() {
    askForSignIn(u"Entre com o operador que vai trabalhar agora."_s);
}

QString SessionControl::statusText() const {
    return m_label->text();
}

void SessionControl::showOperator() {
    const auto &context = pla::fw::HostContext::instance();
    m_label->setText(context.sessionToken.isEmpty()
                         ? u"Sem sessão: Sessão > Trocar operador… para entrar"_s
                         : u"Operador: "_s + context.operatorCode);
}
