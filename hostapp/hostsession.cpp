#include "hostsession.h"

#include <core/exceptions.h>
#include <core/signin.h>
#include <framework/hostservices.h>

using namespace Qt::StringLiterals;

namespace hostsession {

pla::RpcEndpoint serverEndpoint() {
    pla::RpcEndpoint endpoint = pla::fw::HostContext::instance().serverEndpoint();
    endpoint.token.clear();
    return endpoint;
}

void signIn(const QString &operatorCode, const QString &password) {
    const pla::SessionGrant grant = pla::signIn(serverEndpoint(), operatorCode, password);
    auto &context = pla::fw::HostContext::instance();
    context.operatorCode = grant.operatorCode;
    context.sessionToken = grant.token;
}

void signOut() {
    auto &context = pla::fw::HostContext::instance();
    pla::signOut(context.serverEndpoint());
    context.sessionToken.clear();
}

void signInFromFile(const QString &operatorCode, const QString &passwordFile) {
    if (operatorCode.isEmpty())
        throw pla::DataError(u"--password-file precisa do operador: informe operator= na seção "
                             "[host] das configurações."_s);
    signIn(operatorCode, pla::readPasswordFile(passwordFile));
    pla::fw::HostContext::instance().renewSession = [operatorCode, passwordFile](const QString &) {
        try {
            signIn(operatorCode, pla::readPasswordFile(passwordFile));
            return true;
        } catch (const pla::Exception &) {
            return false;
        }
    };
}

} // namespace hostsession
