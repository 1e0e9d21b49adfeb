#include "sessionobject.h"

#include "sessions.h"

#include <db/passwords.h>

#include <QDateTime>
#include <QJsonObject>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {
// OPERADOR.CDOPERADOR
constexpr int kOperatorWidth = 10;
} // namespace

QString sessionObjectName() {
    return u"Sessao"_s;
}

std::shared_ptr<RemoteObject> makeSessionObject(Sessions &sessions) {
    auto object = std::make_shared<RemoteObject>(sessionObjectName());
    object->add(
        {u"Entrar"_s,
         {u"operador"_s, u"senha"_s},
         [&sessions](const Params &p, CallContext &context) {
             const QString operatorCode = p.text(0, kOperatorWidth).toUpper();
             const QByteArray password = p.secret(1, db::passwords::kMaxLength);
             const Sessions::Grant grant = sessions.signIn(context.database(), operatorCode,
                                                           password, context.clientAddress());
             return MethodResult(QJsonValue(QJsonObject{
                 {u"token"_s, QString::fromLatin1(grant.token)},
                 {u"operador"_s, grant.operatorCode},
                 {u"nome"_s, grant.operatorName},
                 {u"expira"_s,
                  QDateTime::fromMSecsSinceEpoch(grant.expiresAtMs, Qt::UTC).toString(Qt::ISODate)},
                 {u"ociosidade"_s, grant.idleTimeoutSec},
             }));
         }});
    object->add({u"Sair"_s, {}, [&sessions](const Params &, CallContext &context) {
                     return MethodResult(
                         QJsonValue(sessions.signOut(context.database(), context.sessionToken())));
                 }});
    return object;
}

} // namespace pla::server
