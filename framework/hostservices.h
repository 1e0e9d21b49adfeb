#pragma once

#include <framework/export.h>

#include <core/datapacket.h>
#include <core/hostsettings.h>
#include <core/rpcclient.h>
#include <core/tdatetime.h>

#include <QPointer>
#include <QString>
#include <QVariant>
#include <QWidget>

#include <functional>

namespace pla::fw {

// What the host tells its modules about the session. The host application
// fills it from its settings at start-up; modules read it through the
// functions below.
struct PLA_FW_EXPORT HostContext {
    QString operatorCode;
    bool singleBranch = false;
    QString serverHost = QStringLiteral("127.0.0.1");
    quint16 serverPort = pla::kDefaultServerPort;
    QString serverToken;  // the server's network key (X-Pla-Network-Key), when it has one
    QString sessionToken; // the signed-in operator's session; never stored
    // Asked when the server says the session ended (with its message):
    // signs the operator in again (sessionToken replaced) and returns
    // true, or false when the user gave up. Unset: the call just fails.
    std::function<bool(const QString &reason)> renewSession;
    int rpcTimeoutMs = 30000;
    qint64 rpcMaxReplyBytes = qint64(64) * 1024 * 1024;
    bool serverTls = false;     // HTTPS to the server
    QString serverCaFile;       // with TLS: the only CAs trusted; empty: the system's
    QString modulesDir;         // where lib<CODE>.so live
    QString helpDir;            // where help files live
    QPointer<QWidget> mainForm; // the busy animation centres over it

    // Takes the values of settings; an empty modules folder becomes the
    // host's own: the installed one (lib/<triplet>/pla/modules, help in
    // share/pla/help) when it exists beside the program, else the build
    // tree's <application dir>/../modules. Help lives in <modulesDir>/help
    // except in the installed layout.
    void setFrom(const pla::HostSettings &settings);

    // The menu server these values name, with the operator's session when
    // there is one; no remote object.
    pla::RpcEndpoint serverEndpoint() const;

    static HostContext &instance();
};

PLA_FW_EXPORT QString Operador();
PLA_FW_EXPORT bool ModuFili();
PLA_FW_EXPORT QString WebURL();
PLA_FW_EXPORT int WebPort();
PLA_FW_EXPORT QWidget *MainForm();

// The branch's processing date (FILIAL.DTPROCFILI) from the shared
// database; the null date when it has none. DataError "Filial não
// cadastrada." for an unknown branch, DatabaseError on a failed query.
PLA_FW_EXPORT pla::TDateTime DataProc(const QString &branch);

// The name of a branch the operator may work in. Refusals are shown and
// raised through MensErro, checked in this order: empty and mandatory,
// not registered, contract rescinded, operator without access. An empty
// code that is not mandatory returns an empty name and says nothing.
PLA_FW_EXPORT QString ValidaFilial(const QString &code, const QString &operatorCode,
                                   bool mandatory);

// The data packet of a server result. A result that is no packet means the
// server broke its contract: DataError with raise set, else an empty packet.
// (A failure the server reports arrives as a ServerError from the call.)
PLA_FW_EXPORT pla::DataPacket CheckResultServ(const QVariant &result, bool raise = true,
                                              int context = 0);

// Texts of the branch checks, for callers that compare messages.
namespace branchmsg {
inline const QString kMustBeGiven = QStringLiteral("Filial deve ser informada.");
inline const QString kNotRegistered = QStringLiteral("Filial não cadastrada.");
inline const QString kRescinded = QStringLiteral("Filial com contrato rescindido.");
inline const QString kNoAccess = QStringLiteral("Operador sem permissão de acesso à filial.");
} // namespace branchmsg

} // namespace pla::fw
