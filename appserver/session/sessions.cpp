#include "sessions.h"

#include "../calllog.h"
#include "../rpcerror.h"
#include "sessioncache.h"
#include "sessiontoken.h"

#include <db/direct/connection.h>
#include <db/schema.h>

#include <QDateTime>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

using db::direct::Rows;
using db::direct::Transaction;
using TransactionKind = db::direct::Connection::TransactionKind;

// Failures older than this no longer count.
constexpr qint64 kFailureMemoryMs = 15 * 60 * 1000;
// How long a sign-in waits for a hash slot before it is told to retry.
constexpr auto kSlotWait = std::chrono::seconds(5);
// Failures in a row that cost nothing: a typo is not an attack.
constexpr int kFreeFailures = 2;

constexpr std::string_view kFailuresOf =
    "SELECT COALESCE(MAX(QTFALHAS), 0), COALESCE(MAX(NRULTFALHA), 0) FROM FALHAENTRADA "
    "WHERE ((IDTIPOCHAVE = 'O' AND DSCHAVE = $1) OR (IDTIPOCHAVE = 'E' AND DSCHAVE = $2)) "
    "AND NRULTFALHA >= $3";
constexpr std::string_view kCountFailure =
    "INSERT INTO FALHAENTRADA (IDTIPOCHAVE, DSCHAVE, QTFALHAS, NRULTFALHA) VALUES ($1, $2, 1, $3) "
    "ON CONFLICT (IDTIPOCHAVE, DSCHAVE) DO UPDATE SET QTFALHAS = CASE WHEN "
    "FALHAENTRADA.NRULTFALHA < $4 THEN 1 ELSE FALHAENTRADA.QTFALHAS + 1 END, NRULTFALHA = $3";
constexpr std::string_view kClearFailures =
    "DELETE FROM FALHAENTRADA WHERE IDTIPOCHAVE = 'O' AND DSCHAVE = $1";
constexpr std::string_view kForgetFailures = "DELETE FROM FALHAENTRADA WHERE NRULTFALHA < $1";
constexpr std::string_view kPasswordOf =
    "SELECT s.DSHASHSENHA, s.IDATIVO, o.NMOPERADOR FROM SENHAOPER s JOIN OPERADOR o "
    "ON o.CDOPERADOR = s.CDOPERADOR WHERE s.CDOPERADOR = $1";
constexpr std::string_view kDropEnded = "DELETE FROM SESSAO WHERE NREXPIRA <= $1 OR NRULTUSO <= $2";
constexpr std::string_view kOpen =
    "INSERT INTO SESSAO (CDHASHSESSAO, CDOPERADOR, NRINICIO, NRULTUSO, NREXPIRA) "
    "VALUES ($1, $2, $3, $3, $4)";
constexpr std::string_view kFind =
    "SELECT ss.CDOPERADOR, ss.NRULTUSO, ss.NREXPIRA, so.IDATIVO FROM SESSAO ss "
    "JOIN SENHAOPER so ON so.CDOPERADOR = ss.CDOPERADOR WHERE ss.CDHASHSESSAO = $1";
constexpr std::string_view kTouch = "UPDATE SESSAO SET NRULTUSO = $2 WHERE CDHASHSESSAO = $1";
constexpr std::string_view kClose = "DELETE FROM SESSAO WHERE CDHASHSESSAO = $1";

qint64 nowMs() {
    return QDateTime::currentMSecsSinceEpoch();
}

QByteArray hashParam(std::string_view token) {
    return sessiontoken::hashOf(token);
}

[[noreturn]] void refuseSignIn() {
    throw RpcError(rpc::kSignInRefused, u"Operador ou senha inválidos."_s);
}

[[noreturn]] void sessionRequired(const QString &why) {
    throw RpcError(rpc::kSessionRequired, why + u" Entre com o seu operador e a sua senha."_s);
}

// A client address, as FALHAENTRADA keeps it.
QString addressKey(const QString &address) {
    return address.left(db::kFailureKeyLength);
}

} // namespace

std::string_view bearerToken(std::string_view authorization) {
    constexpr std::string_view scheme = "Bearer ";
    if (authorization.size() <= scheme.size())
        return {};
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(authorization[i])) !=
            std::tolower(static_cast<unsigned char>(scheme[i])))
            return {};
    return authorization.substr(scheme.size());
}

Sessions::Sessions(const SessionSettings &settings, CallLog &log)
    : m_settings(settings)
    , m_log(log)
    , m_slots(settings.hashSlots)
    , m_standIn(db::passwords::hash(sessiontoken::create())) {}

qint64 Sessions::delayAfter(int failures, int maxSec) {
    if (failures < kFreeFailures)
        return 0;
    const int doublings = std::min(failures - kFreeFailures, 20);
    return std::min<qint64>(qint64(maxSec) * 1000, qint64(1000) << doublings);
}

Sessions::Grant Sessions::signIn(db::direct::Connection &connection, const QString &operatorCode,
                                 const QByteArray &password, const QString &clientAddress) {
    const qint64 now = nowMs();
    const QString address = addressKey(clientAddress);
    int count = 0;
    qint64 lastFailure = 0;
    {
        // Rows are let go at once: an open read would hold SQLite's
        // snapshot into the write below.
        Rows failures =
            connection.query(kFailuresOf, {operatorCode, address, now - kFailureMemoryMs});
        failures.next();
        count = int(failures.integer(0));
        lastFailure = failures.integer(1);
    }
    const qint64 wait = delayAfter(count, m_settings.failureDelayMaxSec) - (now - lastFailure);
    if (wait > 0) {
        m_log.note(u"sign-in of operator %1 from %2 refused unchecked: %3 failures in a row, "
                   "%4 ms still to wait"_s.arg(operatorCode, address)
                       .arg(count)
                       .arg(wait));
        throw RpcError(
            rpc::kSignInRefused,
            u"Muitas tentativas de entrada sem sucesso: aguarde %1 s e tente de novo."_s.arg(
                (wait + 999) / 1000));
    }

    Rows stored = connection.query(kPasswordOf, {operatorCode});
    const bool known = stored.next();
    const QString hash = known ? stored.string(0) : m_standIn;
    const bool active = known && stored.text(1) == "S";
    const QString name = known ? stored.string(2) : QString();
    stored = Rows();

    bool verified = false;
    {
        const auto slot = m_slots.acquire(kSlotWait);
        if (!slot)
            throw RpcError(rpc::kBusy,
                           u"Muitas entradas ao mesmo tempo no servidor; tente novamente."_s);
        verified = db::passwords::verify(hash, password);
    }
    if (!verified || !active) {
        countFailure(connection, operatorCode, address, now);
        m_log.note(u"sign-in of operator %1 from %2 refused (%3 failures in a row)"_s
                       .arg(operatorCode, address)
                       .arg(count + 1));
        refuseSignIn();
    }

    Grant grant;
    grant.token = sessiontoken::create();
    grant.operatorCode = operatorCode;
    grant.operatorName = name;
    grant.expiresAtMs = now + qint64(m_settings.lifetimeSec) * 1000;
    grant.idleTimeoutSec = m_settings.idleTimeoutSec;
    Transaction transaction(connection, TransactionKind::Write);
    connection.execute(kDropEnded, {now, now - qint64(m_settings.idleTimeoutSec) * 1000});
    connection.execute(kClearFailures, {operatorCode});
    connection.execute(kOpen, {hashParam(std::string_view(grant.token.constData(),
                                                          std::size_t(grant.token.size()))),
                               operatorCode, now, grant.expiresAtMs});
    transaction.commit();
    m_log.note(u"operator %1 signed in from %2"_s.arg(operatorCode, address));
    return grant;
}

void Sessions::countFailure(db::direct::Connection &connection, const QString &operatorCode,
                            const QString &clientAddress, qint64 now) {
    const qint64 forgotten = now - kFailureMemoryMs;
    Transaction transaction(connection, TransactionKind::Write);
    connection.execute(kForgetFailures, {forgotten});
    connection.execute(kCountFailure,
                       {u"O"_s, operatorCode.left(db::kFailureKeyLength), now, forgotten});
    connection.execute(kCountFailure, {u"E"_s, clientAddress, now, forgotten});
    transaction.commit();
}

bool Sessions::signOut(db::direct::Connection &connection, std::string_view token) {
    if (!sessiontoken::wellFormed(token))
        return false;
    const QByteArray hash = hashParam(token);
    Rows found = connection.query(kFind, {hash});
    const bool open = found.next();
    const QString operatorCode = open ? found.string(0) : QString();
    found = Rows();
    if (!open)
        return false;
    connection.execute(kClose, {hash});
    m_log.note(u"operator %1 signed out"_s.arg(operatorCode));
    return true;
}

QString Sessions::operatorOf(db::direct::Connection &connection, std::string_view token) {
    return settle(connection, readSession(connection, token));
}

Sessions::Found Sessions::readSession(db::direct::Connection &connection, std::string_view token) {
    Found result;
    if (token.empty()) {
        result.refusal = u"Sessão ausente."_s;
        return result;
    }
    if (!sessiontoken::wellFormed(token)) {
        result.refusal = u"Sessão desconhecida ou encerrada."_s;
        return result;
    }
    const qint64 now = nowMs();
    result.now = now;
    result.hash = hashParam(token);
    const qint64 idleMs = qint64(m_settings.idleTimeoutSec) * 1000;
    // The last use is recorded this long after the one before; within it
    // the session cannot have reached its idle end.
    const qint64 touchMs = std::min<qint64>(60 * 1000, idleMs / 4);
    SessionCache *cache = SessionCache::of(connection);
    if (const SessionCache::Entry *known = cache ? cache->find(result.hash) : nullptr;
        known && now < known->expires && now - known->lastUse < touchMs) {
        result.operatorCode = known->operatorCode;
        return result;
    }

    Rows found = connection.query(kFind, {result.hash});
    if (!found.next()) {
        result.refusal = u"Sessão desconhecida ou encerrada."_s;
        return result;
    }
    const QString operatorCode = found.string(0);
    const qint64 lastUse = found.integer(1);
    const qint64 expires = found.integer(2);
    const bool active = found.text(3) == "S";
    found = Rows();
    if (!active || now >= expires || now - lastUse >= idleMs) {
        result.refusal = active ? u"Sessão expirada."_s : u"Sessão desconhecida ou encerrada."_s;
        result.then = Found::Then::Close;
        return result;
    }
    result.operatorCode = operatorCode;
    if (now - lastUse >= touchMs)
        result.then = Found::Then::RecordUse; // moves the stamp: read again next time
    else if (cache)
        cache->remember(result.hash, {operatorCode, lastUse, expires});
    return result;
}

QString Sessions::settle(db::direct::Connection &connection, const Found &found) {
    switch (found.then) {
    case Found::Then::Close:
        connection.execute(kClose, {found.hash});
        break;
    case Found::Then::RecordUse:
        connection.execute(kTouch, {found.hash, found.now});
        break;
    case Found::Then::Nothing:
        break;
    }
    if (found.operatorCode.isEmpty())
        sessionRequired(found.refusal);
    return found.operatorCode;
}

} // namespace pla::server
