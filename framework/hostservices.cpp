#include <framework/hostservices.h>

#include <framework/dbconnection.h>
#include <framework/messagedlg.h>

#include <core/exceptions.h>
#include <core/texts.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonObject>
#include <QJsonValue>
#include <QSqlQuery>
#include <QWidget>

// The installed layout, relative to the programs' folder, comes from the
// build (cmake/PlaPackaging.cmake), so that it follows the install rules.
#if !defined(PLA_INSTALLED_MODULES_DIR) || !defined(PLA_INSTALLED_HELP_DIR)
#error "PLA_INSTALLED_MODULES_DIR and PLA_INSTALLED_HELP_DIR must be defined by the build"
#endif

namespace pla::fw {

namespace {

const QString kBranchSql = QStringLiteral(
    "SELECT NMFILIAL, IDRESCFILI, DTPROCFILI FROM FILIAL WHERE CDFILIAL = :P_CDFILIAL");
const QString kAccessSql = QStringLiteral(
    "SELECT 1 FROM OPERFILI WHERE CDOPERADOR = :P_CDOPERADOR AND CDFILIAL = :P_CDFILIAL");

QSqlQuery run(const QString &sql, const QList<QPair<QString, QString>> &params) {
    QSqlQuery query(dtmDBGeral().database());
    query.setForwardOnly(true);
    if (!query.prepare(sql))
        throw pla::DatabaseError(describeSqlError(query.lastError()));
    for (const auto &[name, value] : params)
        query.bindValue(name, value);
    if (!query.exec())
        throw pla::DatabaseError(describeSqlError(query.lastError()));
    return query;
}

pla::TDateTime toDate(const QVariant &value) {
    bool ok = false;
    const pla::TDateTime date = sqlDate(value, &ok);
    if (!ok)
        throw pla::DataError(
            QStringLiteral("Data de processamento inválida no cadastro da filial: \"%1\".")
                .arg(value.toString()));
    return date;
}

} // namespace

pla::RpcEndpoint HostContext::serverEndpoint() const {
    pla::RpcEndpoint endpoint;
    endpoint.host = serverHost;
    endpoint.port = serverPort;
    endpoint.token = sessionToken;
    endpoint.networkKey = serverToken;
    endpoint.timeoutMs = rpcTimeoutMs;
    endpoint.maxReplyBytes = rpcMaxReplyBytes;
    endpoint.tls = serverTls;
    endpoint.caFile = serverCaFile;
    return endpoint;
}

void HostContext::setFrom(const pla::HostSettings &settings) {
    operatorCode = settings.operatorCode;
    singleBranch = settings.singleBranch;
    serverHost = settings.serverHost;
    serverPort = settings.serverPort;
    serverToken = settings.serverToken;
    rpcTimeoutMs = settings.rpcTimeoutMs;
    rpcMaxReplyBytes = qint64(settings.rpcMaxReplyMib) * 1024 * 1024;
    serverTls = settings.serverTls;
    serverCaFile = settings.serverCaFile;
    modulesDir = settings.modulesDir;
    helpDir.clear();
    if (modulesDir.isEmpty()) {
        // An installed host has its modules in the package's own folder,
        // the build tree beside its bin/ folder; the installed folder is
        // tried first, as it only exists in an installed copy.
        const QDir programDir(QCoreApplication::applicationDirPath());
        const QString installed =
            QDir::cleanPath(programDir.filePath(QStringLiteral(PLA_INSTALLED_MODULES_DIR)));
        if (QFileInfo(installed).isDir()) {
            modulesDir = installed;
            helpDir = QDir::cleanPath(programDir.filePath(QStringLiteral(PLA_INSTALLED_HELP_DIR)));
        } else {
            modulesDir = QDir::cleanPath(programDir.filePath(QStringLiteral("../modules")));
        }
    }
    if (helpDir.isEmpty())
        helpDir = modulesDir + QStringLiteral("/help");
}

HostContext &HostContext::instance() {
    static HostContext context;
    return context;
}

QString Operador() {
    return HostContext::instance().operatorCode;
}

bool ModuFili() {
    return HostContext::instance().singleBranch;
}

QString WebURL() {
    return HostContext::instance().serverHost;
}

int WebPort() {
    return HostContext::instance().serverPort;
}

QWidget *MainForm() {
    return HostContext::instance().mainForm;
}

pla::TDateTime DataProc(const QString &branch) {
    QSqlQuery query = run(kBranchSql, {{QStringLiteral(":P_CDFILIAL"), branch}});
    if (!query.next())
        throw pla::DataError(branchmsg::kNotRegistered);
    return toDate(query.value(2));
}

QString ValidaFilial(const QString &code, const QString &operatorCode, bool mandatory) {
    if (pla::EmptyString(code)) {
        if (mandatory)
            MensErro(branchmsg::kMustBeGiven);
        return {};
    }
    QSqlQuery branch = run(kBranchSql, {{QStringLiteral(":P_CDFILIAL"), code}});
    if (!branch.next())
        MensErro(branchmsg::kNotRegistered);
    QString name = branch.value(0).toString();
    const bool rescinded = branch.value(1).toString().trimmed() == u"S";
    if (rescinded)
        MensErro(branchmsg::kRescinded);

    QSqlQuery access = run(kAccessSql, {{QStringLiteral(":P_CDOPERADOR"), operatorCode},
                                        {QStringLiteral(":P_CDFILIAL"), code}});
    if (!access.next())
        MensErro(branchmsg::kNoAccess);

    while (name.endsWith(u' '))
        name.chop(1); // CHAR columns come back padded
    return name;
}

pla::DataPacket CheckResultServ(const QVariant &result, bool raise, int context) {
    Q_UNUSED(context);
    if (result.metaType() == QMetaType::fromType<pla::DataPacket>())
        return result.value<pla::DataPacket>();
    QJsonObject object;
    if (result.metaType() == QMetaType::fromType<QJsonObject>())
        object = result.toJsonObject();
    else if (result.metaType() == QMetaType::fromType<QJsonValue>())
        object = result.toJsonValue().toObject();
    if (pla::DataPacket::looksLikePacket(object))
        return pla::DataPacket::fromJson(object);
    if (raise)
        throw pla::DataError(QStringLiteral("O servidor respondeu com um resultado inesperado."));
    return {};
}

} // namespace pla::fw
