#include "serverstatus.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

// Qt's own texts are English: the reasons a planner reads are ours.
QString failureText(QNetworkReply::NetworkError error) {
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return u"conexão recusada"_s;
    case QNetworkReply::HostNotFoundError:
        return u"endereço não encontrado"_s;
    case QNetworkReply::OperationCanceledError:
    case QNetworkReply::TimeoutError:
        return u"sem resposta no tempo limite"_s;
    case QNetworkReply::RemoteHostClosedError:
        return u"a conexão foi fechada sem resposta"_s;
    case QNetworkReply::SslHandshakeFailedError:
        return u"certificado TLS recusado"_s;
    default:
        return u"falha de rede (%1)"_s.arg(int(error));
    }
}

} // namespace

ServerStatus::ServerStatus(QString host, quint16 port, bool tls, QString caFile, QObject *parent)
    : QObject(parent)
    , m_host(std::move(host))
    , m_port(port)
    , m_tls(tls)
    , m_caFile(std::move(caFile))
    , m_network(new QNetworkAccessManager(this)) {
    connect(&m_timer, &QTimer::timeout, this, &ServerStatus::check);
}

ServerStatus::~ServerStatus() {
    if (m_pending) {
        m_pending->abort();
    }
}

void ServerStatus::start(int intervalMs, int timeoutMs) {
    m_timeoutMs = timeoutMs;
    m_timer.start(intervalMs);
    check();
}

QString ServerStatus::address() const {
    return addressOf(m_host, m_port, m_tls);
}

QString ServerStatus::addressOf(const QString &host, quint16 port, bool tls) {
    QUrl url;
    url.setScheme(tls ? u"https"_s : u"http"_s);
    url.setHost(host);
    url.setPort(port);
    return url.toString();
}

QString ServerStatus::text() const {
    switch (m_state) {
    case State::Answering:
        return u"Servidor %1: conectado"_s.arg(address());
    case State::NotAnswering:
        return u"Servidor %1: não responde (%2)"_s.arg(address(), m_reason);
    case State::Unknown:
        break;
    }
    return u"Servidor %1: verificando…"_s.arg(address());
}

void ServerStatus::check() {
    if (m_pending) {
        return; // the last question is still open
    }
    QNetworkRequest request(QUrl(address() + u"/health"_s));
    request.setTransferTimeout(m_timeoutMs);
    if (m_tls) {
        QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
        if (!m_caFile.isEmpty()) {
            tls.setCaCertificates(QSslCertificate::fromPath(m_caFile));
        }
        request.setSslConfiguration(tls);
    }
    m_pending = m_network->get(request);
    connect(m_pending, &QNetworkReply::finished, this, &ServerStatus::finished);
}

void ServerStatus::finished() {
    QNetworkReply *reply = m_pending;
    m_pending = nullptr;
    if (!reply) {
        return;
    }
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError && status == 0) {
        setState(State::NotAnswering, failureText(reply->error()));
        return;
    }
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    if (status != 200 || body.value(u"status"_s).toString() != u"ok"_s) {
        setState(State::NotAnswering, u"respondeu HTTP %1 em /health"_s.arg(status));
        return;
    }
    setState(State::Answering, {});
}

void ServerStatus::setState(State state, const QString &reason) {
    if (state == m_state && reason == m_reason) {
        return;
    }
    m_state = state;
    m_reason = reason;
    Q_EMIT stateChanged();
}
