#pragma once

#include <core/export.h>
#include <core/rpcclient.h>

#include <QDateTime>
#include <QString>

namespace pla {

// Error codes of the menu server that a client acts on.
namespace servercode {
// No valid session (none, unknown, ended, expired): sign in and call again.
inline constexpr int kSessionRequired = -32004;
// Sign-in refused: operator or password wrong, or too many failures.
inline constexpr int kSignInRefused = -32005;
} // namespace servercode

// A session the menu server opened for an operator.
struct PLA_CORE_EXPORT SessionGrant {
    QString token;
    QString operatorCode;
    QString operatorName;
    QDateTime expires; // UTC: the session ends then at the latest
};

// Signs the operator in on the server of `server` (its object name is
// not used: the sign-in object is Sessao). Raises ServerError (code
// kSignInRefused with the server's message for a wrong operator or
// password) or ConnectionError. The password is sent once and kept
// nowhere.
PLA_CORE_EXPORT SessionGrant signIn(const RpcEndpoint &server, const QString &operatorCode,
                                    const QString &password);
// Ends the session of server.token; failures are ignored (the session
// ends by itself).
PLA_CORE_EXPORT void signOut(const RpcEndpoint &server);

// The password of a file readable by its owner only (a host started by a
// script): its first line. Raises DataError naming the file when it is
// missing, empty, or readable by others.
PLA_CORE_EXPORT QString readPasswordFile(const QString &path);

} // namespace pla
