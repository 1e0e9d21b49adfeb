#pragma once

#include <core/rpcclient.h>

#include <QString>

// The operator's session with the menu server, for the host and the
// screens it starts: sign-in and sign-out put the operator and the session
// into the host's context, which every server call of a screen uses.
namespace hostsession {

// The menu server the host's context names (no object, no session).
pla::RpcEndpoint serverEndpoint();

// Signs the operator in; raises ServerError (a refusal, in the server's
// words) or ConnectionError. The password is not kept.
void signIn(const QString &operatorCode, const QString &password);

// Ends the session, if any, and forgets it.
void signOut();

// A host started by a script: signs in the operator of its settings with
// the password of a file readable by its owner only, and signs in again
// from that file when a session ends during the run. Raises DataError (the
// file, no operator) or what signIn raises.
void signInFromFile(const QString &operatorCode, const QString &passwordFile);

} // namespace hostsession
