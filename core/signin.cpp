#include "signin.h"

#include "exceptions.h"

#include <QFile>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>

namespace pla {

namespace {

RpcEndpoint sessionEndpoint(const RpcEndpoint &server) {
    RpcEndpoint endpoint = server;
    endpoint.objectName = QStringLiteral("Sessao");
    return endpoint;
}

} // namespace

SessionGrant signIn(const RpcEndpoint &server, const QString &operatorCode,
                    const QString &password) {
    RpcEndpoint endpoint = sessionEndpoint(server);
    endpoint.token.clear();
    RpcClient client(endpoint);
    const QVariant result = client.call(QStringLiteral("Entrar"), {operatorCode, password});
    const QJsonObject answer = result.value<QJsonValue>().toObject();
    SessionGrant grant;
    grant.token = answer.value(QLatin1String("token")).toString();
    grant.operatorCode = answer.value(QLatin1String("operador")).toString();
    grant.operatorName = answer.value(QLatin1String("nome")).toString();
    grant.expires =
        QDateTime::fromString(answer.value(QLatin1String("expira")).toString(), Qt::ISODate);
    if (grant.token.isEmpty())
        throw DataError(QStringLiteral("O servidor de aplicação em %1 respondeu à entrada sem "
                                       "uma sessão.")
                            .arg(endpoint.address()));
    return grant;
}

void signOut(const RpcEndpoint &server) {
    if (server.token.isEmpty())
        return;
    try {
        RpcClient client(sessionEndpoint(server));
        client.call(QStringLiteral("Sair"));
    } catch (const Exception &) {
    }
}

QString readPasswordFile(const QString &path) {
    const QFileInfo info(path);
    if (!info.exists())
        throw DataError(QStringLiteral("Arquivo de senha não encontrado: %1.").arg(path));
    if (info.permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                              QFileDevice::WriteGroup | QFileDevice::WriteOther))
        throw DataError(QStringLiteral("O arquivo de senha %1 pode ser lido ou alterado por "
                                       "outros usuários; restrinja-o com chmod 600 %1.")
                            .arg(path));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw DataError(QStringLiteral("Não foi possível ler o arquivo de senha %1.").arg(path));
    const QByteArray line = file.readLine(1024);
    QString password = QString::fromUtf8(line);
    while (password.endsWith(QLatin1Char('\n')) || password.endsWith(QLatin1Char('\r')))
        password.chop(1);
    if (password.isEmpty())
        throw DataError(QStringLiteral("O arquivo de senha %1 está vazio.").arg(path));
    return password;
}

} // namespace pla
