#include "rdmimptp.h"

#include "menuimport.h"
#include "menureader.h"
#include "rpcerror.h"
#include "session/sessionobject.h"
#include "session/sessions.h"

#include <db/direct/connection.h>

#include <QJsonValue>
#include <optional>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

// Widths of the stored codes (FILIAL.CDFILIAL, SERVICO.CDSERVFILI,
// OPERADOR.CDOPERADOR).
constexpr int kBranchWidth = 4;
constexpr int kServiceWidth = 5;
constexpr int kOperatorWidth = 10;

// A dry run of a full month (120 columns) costs a worker some 5 ms, a real
// import more; a batch of 256 held one for over a second. Eight in a batch
// keep a worker's turn short enough for ordinary calls queued behind it
// (tst_appserver_program). The dialog sends one import per call.
constexpr int kMaxImportsPerBatch = 8;

QJsonValue packetValue(const DataPacket &packet) {
    return packet.toJson();
}

ImportRequest readImport(const Params &p) {
    ImportRequest r;
    r.originBranch = p.code(0, kBranchWidth);
    r.originService = p.code(1, kServiceWidth);
    r.originStart = p.date(2);
    r.originEnd = p.date(3);
    r.destinationBranch = p.code(4, kBranchWidth);
    r.destinationService = p.code(5, kServiceWidth);
    r.destinationStart = p.date(6);
    r.destinationEnd = p.date(7);
    r.columns = p.columnList(8, &r.columnList);
    r.copyDiners = p.flag(9);
    r.dryRun = p.flag(10);
    r.singleBranch = p.boolean(12);
    return r;
}

// Argument 12 may repeat the session's operator or stay empty; another
// operator is refused before anything is read or written.
void checkNamedOperator(const Params &p, const QString &sessionOperator) {
    const QString named = p.rawText(11).trimmed().toUpper();
    if (!named.isEmpty() && named != sessionOperator)
        throw RpcError(rpc::kUnauthorized,
                       u"O operador %1 informado na chamada não é o operador da sessão (%2): a "
                       "importação é feita sempre em nome de quem entrou."_s.arg(
                           named.left(kOperatorWidth), sessionOperator));
}

// Runs read for a call whose session is checked here, not by the
// dispatcher: on SQLite the session's check and the read share one read
// transaction (each one takes SQLite's lock on the database's shared
// memory, one for every connection of the process), and what the check
// writes is written after it. A refused session is refused before
// anything of the call is read, its parameters included.
template <typename Read>
MethodResult readInSession(Sessions &sessions, CallContext &context, Read read) {
    db::direct::Connection &database = context.database();
    if (database.isPostgres()) {
        if (context.operatorCode().isEmpty())
            context.setOperatorCode(sessions.operatorOf(database, context.sessionToken()));
        return read();
    }
    Sessions::Found found;
    std::optional<MethodResult> result;
    {
        db::direct::Transaction transaction(database,
                                            db::direct::Connection::TransactionKind::Read);
        if (context.operatorCode().isEmpty())
            found = sessions.readSession(database, context.sessionToken());
        else
            found.operatorCode = context.operatorCode();
        if (!found.operatorCode.isEmpty()) {
            context.setOperatorCode(found.operatorCode);
            result = read();
        }
        transaction.commit();
    }
    sessions.settle(database, found);
    return std::move(*result);
}

} // namespace

QString rdmImpTPName() {
    return u"Pla00121.rdmImpTP"_s;
}

std::shared_ptr<RemoteObject> makeRdmImpTP(CallLog &log, Sessions &sessions) {
    auto object = std::make_shared<RemoteObject>(rdmImpTPName());
    object->requireSession([&sessions](CallContext &context) {
        return sessions.operatorOf(context.database(), context.sessionToken());
    });
    object->add({u"GetQtdeDias"_s,
                 {},
                 [&sessions](const Params &, CallContext &context) {
                     return readInSession(sessions, context, [&context] {
                         return MethodResult(
                             QJsonValue(MenuReader(context.database()).leadTimeDays()));
                     });
                 },
                 0,
                 true});
    object->add({u"GetCardOrigem"_s,
                 {u"filial de origem"_s, u"serviço de origem"_s, u"mês de origem"_s},
                 [&sessions](const Params &p, CallContext &context) {
                     return readInSession(sessions, context, [&p, &context] {
                         const QString branch = p.code(0, kBranchWidth);
                         const QString service = p.code(1, kServiceWidth);
                         const QDate month = p.date(2);
                         return MethodResult(
                             MenuReader(context.database())
                                 .originColumns(context.operatorCode(), branch, service, month));
                     });
                 },
                 0,
                 true});
    object->add({u"GetTemCard"_s,
                 {u"filial"_s, u"serviço"_s},
                 [&sessions](const Params &p, CallContext &context) {
                     return readInSession(sessions, context, [&p, &context] {
                         const QString branch = p.code(0, kBranchWidth);
                         const QString service = p.code(1, kServiceWidth);
                         MenuReader reader(context.database());
                         reader.requireAccess(context.operatorCode(), branch);
                         return MethodResult(reader.monthsWithMenu(branch, service));
                     });
                 },
                 0,
                 true});
    object->add({u"ExportaCardapio"_s,
                 {u"filial de origem"_s, u"serviço de origem"_s, u"início do período de origem"_s,
                  u"fim do período de origem"_s, u"filial de destino"_s, u"serviço de destino"_s,
                  u"início do período de destino"_s, u"fim do período de destino"_s,
                  u"colunas selecionadas"_s, u"cópia dos comensais"_s, u"simulação"_s,
                  u"operador"_s, u"filial única"_s},
                 [&log](const Params &p, CallContext &context) {
                     checkNamedOperator(p, context.operatorCode());
                     ImportRequest request = readImport(p);
                     request.operatorCode = context.operatorCode();
                     request.idempotencyKey = context.idempotencyKey();
                     return packetValue(MenuImporter(context.database(), log).run(request));
                 },
                 kMaxImportsPerBatch});
    return object;
}

ObjectRegistry standardObjects(CallLog &log, Sessions &sessions) {
    ObjectRegistry registry;
    registry.add(makeRdmImpTP(log, sessions));
    registry.add(makeSessionObject(sessions));
    return registry;
}

} // namespace pla::server
