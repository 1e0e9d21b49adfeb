#pragma once

#include "../settings.h"

#include <db/passwords.h>

#include <QByteArray>
#include <QString>
#include <string_view>

namespace pla::db::direct {
class Connection;
}

namespace pla::server {

class CallLog;

// Operators' sign-ins and sessions, kept in the database (SESSAO,
// SENHAOPER, FALHAENTRADA) so that every server on it shares them.
//
// A sign-in verifies the password with Argon2id in one of a few hash
// slots; an unknown or inactive operator costs the same verification
// against a stand-in hash and gets the same answer as a wrong password.
// Failed sign-ins are counted per operator code and per client address;
// after two in a row the next attempt must wait 1 s, then 2, 4 ... up to
// failureDelayMaxSec, and one that comes sooner is refused unchecked.
// A success clears the operator's count; counts older than a quarter of
// an hour are forgotten.
//
// A session ends idleTimeoutSec after its last use (recorded at most every
// quarter of the idle time, and at least every minute) and lifetimeSec
// after its sign-in, whichever comes first, at sign-out, or when its
// operator is deactivated. Nothing here logs a password or a token.
class Sessions {
public:
    Sessions(const SessionSettings &settings, CallLog &log);

    struct Grant {
        QByteArray token;
        QString operatorCode;
        QString operatorName;
        qint64 expiresAtMs = 0; // the absolute end, ms since 1970 UTC
        int idleTimeoutSec = 0;
    };

    // Raises RpcError kSignInRefused (wrong, or too soon after failures),
    // kBusy when no hash slot comes free in time.
    Grant signIn(db::direct::Connection &connection, const QString &operatorCode,
                 const QByteArray &password, const QString &clientAddress);
    // Ends the session of the token; false when there was none.
    bool signOut(db::direct::Connection &connection, std::string_view token);
    // The operator of a valid session, its last use recorded; raises
    // RpcError kSessionRequired for a missing, malformed, unknown or
    // expired one.
    QString operatorOf(db::direct::Connection &connection, std::string_view token);

    // operatorOf() in two steps, so that a read can check its session in
    // its own read transaction: readSession() only reads (the session's
    // row, or this connection's cache of it), settle() then makes the
    // write it left (an ended session deleted, a use recorded) once the
    // transaction has ended, and raises the refusal or returns the
    // operator.
    struct Found {
        QString operatorCode; // empty when refused
        QString refusal;      // why, when refused
        enum class Then { Nothing, RecordUse, Close } then = Then::Nothing;
        QByteArray hash;
        qint64 now = 0;
    };
    Found readSession(db::direct::Connection &connection, std::string_view token);
    QString settle(db::direct::Connection &connection, const Found &found);

    // The wait imposed after `failures` failed sign-ins in a row, in ms.
    static qint64 delayAfter(int failures, int maxSec);

private:
    void countFailure(db::direct::Connection &connection, const QString &operatorCode,
                      const QString &clientAddress, qint64 now);

    SessionSettings m_settings;
    CallLog &m_log;
    db::passwords::HashSlots m_slots;
    QString m_standIn; // verified for unknown operators
};

// "Bearer <token>" from an Authorization header; empty when it is not that.
std::string_view bearerToken(std::string_view authorization);

} // namespace pla::server
