#include "menuimport.h"

#include "calllog.h"
#include "rpcerror.h"

#include <db/direct/connection.h>

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

using db::direct::Param;
using db::direct::Rows;
using db::direct::Step;

// The statements of an import for one engine. The engines differ in date
// arithmetic, in typing bare parameters, in row locking and in where the
// column map comes from. Every statement that joins the map takes it as
// $1 (the origin sequence numbers in order), $2 (the destination's last
// sequence number) and $3 (its last display order).
struct ImportSql {
    std::string genericPlans; // PostgreSQL only
    std::string defaultPlans; // PostgreSQL only
    std::string lockDestination;
    std::string earlierImport;
    std::string limits;
    std::string facts;
    std::string originColumns;
    std::string createMap; // SQLite only
    std::string clearMap;  // SQLite only
    std::string fillMap;   // SQLite only
    std::string problemDishes;
    std::string logRows;
    std::string insertColumns;
    std::string insertDays;
    std::string copyDiners;
    std::string audit;
};

ImportSql buildSql(db::Dialect dialect) {
    const bool pg = dialect == db::Dialect::PostgreSQL;
    // A parameter in a select list: PostgreSQL cannot tell its type.
    auto textParam = [pg](const std::string &p) { return pg ? "CAST(" + p + " AS VARCHAR)" : p; };
    auto dateParam = [pg](const std::string &p) { return pg ? "CAST(" + p + " AS DATE)" : p; };
    auto addDays = [pg](const std::string &expr, const std::string &days) {
        return pg ? "(" + expr + " + CAST(" + days + " AS INTEGER))"
                  : "date(" + expr + ", " + days + " || ' days')";
    };
    // Which origin column becomes which new destination column. SQLite: a
    // temporary table private to the connection (indexed, so a large import
    // joins it cheaply); PostgreSQL: the list itself, so the map costs no
    // statement of its own.
    const std::string map =
        pg ? "(SELECT CAST(U.S AS INTEGER) AS NRSEQORIG, CAST($2 AS INTEGER) + CAST(U.N AS "
             "INTEGER) AS NRSEQDEST, CAST($3 AS INTEGER) + CAST(U.N AS INTEGER) AS NRORDDEST "
             "FROM unnest(CAST($1 AS INTEGER[])) WITH ORDINALITY AS U(S, N)) M"
           : "IMPCOLMAP M";

    ImportSql sql;
    // The checks and the problem dishes look rows up by their keys: plans
    // made once per connection serve every import, where PostgreSQL would
    // plan them again for each one's parameters. The statements that join
    // the column map go back to the default: their best plan depends on how
    // many columns are copied.
    sql.genericPlans = "SET LOCAL plan_cache_mode = force_generic_plan";
    sql.defaultPlans = "SET LOCAL plan_cache_mode = DEFAULT";
    sql.lockDestination =
        std::string("SELECT 1 FROM CNFMES WHERE CDFILIAL = $1 AND CDSERVFILI = $2 "
                    "AND DTREFECNFMES = $3") +
        (pg ? " FOR UPDATE" : "");
    // Only completed imports keep their key.
    sql.earlierImport =
        "SELECT NRIMPORTLOG, CDOPERADOR, CDFILORIG, CDSERVORIG, DTINIORIG, DTFINORIG, "
        "CDFILDEST, CDSERVDEST, DTINIDEST, DTFINDEST, DSCOLUNAS, IDCOPCOMENS, DSLOGIMPORT "
        "FROM IMPORTLOG WHERE CDCHAVEIDEMP = $1";
    // The destination branch's processing date and the lead time, where the
    // host's DataProc and GetQtdeDias read them. PostgreSQL: shared row
    // locks, so that a branch closing its day (or a new lead time) waits
    // for this import instead of closing days it is writing; SQLite's write
    // lock already keeps every other writer out.
    sql.limits = std::string("SELECT F.DTPROCFILI, P.QTDIASANTEC FROM FILIAL F, PARAMETRO P "
                             "WHERE F.CDFILIAL = $1 AND P.NRPARAMETRO = 1") +
                 (pg ? " FOR SHARE" : "");
    // $1 origin branch, $2 destination branch, $3 origin service,
    // $4 destination service, $5 operator, $6 origin month, $7 destination
    // month.
    sql.facts = "SELECT "
                "(SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = $1), "
                "(SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = $2), "
                "(SELECT NMSERVICO FROM SERVICO WHERE CDFILIAL = $1 AND CDSERVFILI = $3), "
                "(SELECT NMSERVICO FROM SERVICO WHERE CDFILIAL = $2 AND CDSERVFILI = $4), "
                "(SELECT COUNT(*) FROM OPERADOR WHERE CDOPERADOR = $5), "
                "(SELECT COUNT(*) FROM OPERFILI WHERE CDOPERADOR = $5 AND CDFILIAL = $1), "
                "(SELECT COUNT(*) FROM OPERFILI WHERE CDOPERADOR = $5 AND CDFILIAL = $2), "
                "(SELECT COUNT(*) FROM CNFMES WHERE CDFILIAL = $1 AND CDSERVFILI = $3 "
                "AND DTREFECNFMES = $6), "
                "(SELECT COALESCE(MAX(NRSEQCNFMES), 0) FROM COLCNFMES WHERE CDFILIAL = $2 "
                "AND CDSERVFILI = $4 AND DTREFECNFMES = $7), "
                "(SELECT COALESCE(MAX(NRORDCNFMES), 0) FROM COLCNFMES WHERE CDFILIAL = $2 "
                "AND CDSERVFILI = $4 AND DTREFECNFMES = $7), "
                "(SELECT IDRESCFILI FROM FILIAL WHERE CDFILIAL = $1), "
                "(SELECT IDRESCFILI FROM FILIAL WHERE CDFILIAL = $2)";
    sql.originColumns = "SELECT NRSEQCNFMES FROM COLCNFMES WHERE CDFILIAL = $1 AND CDSERVFILI = $2 "
                        "AND DTREFECNFMES = $3 ORDER BY NRORDCNFMES, NRSEQCNFMES";
    sql.createMap = "CREATE TEMP TABLE IF NOT EXISTS IMPCOLMAP (NRSEQORIG INTEGER PRIMARY KEY, "
                    "NRSEQDEST INTEGER NOT NULL, NRORDDEST INTEGER NOT NULL)";
    sql.clearMap = "DELETE FROM IMPCOLMAP";
    sql.fillMap = "INSERT INTO IMPCOLMAP (NRSEQORIG, NRSEQDEST, NRORDDEST) "
                  "SELECT CAST(value AS INTEGER), $2 + key + 1, $3 + key + 1 FROM json_each($1)";
    // The origin days: $4 origin branch, $5 service, $6 month, $7 and $8
    // the first and last day copied.
    const std::string originDays = "D.CDFILIAL = $4 AND D.CDSERVFILI = $5 AND D.DTREFECNFMES = $6 "
                                   "AND D.DTDIA BETWEEN $7 AND $8";
    // The dishes behind the log: each distinct dish of the copied days
    // looked up once in both branches, where a day's own look-up would
    // cost two probes per day. It keeps those the destination lacks or
    // names otherwise: none, for most imports, and then the log costs no
    // more. Read with the checks, before the column map exists: $1 the
    // requested origin sequence numbers (as a list for the map), $2 origin
    // branch, $3 service, $4 month, $5 and $6 the first and last day, $7
    // the destination branch.
    sql.problemDishes =
        std::string("SELECT X.CDPRATO FROM (SELECT DISTINCT D.CDPRATO FROM DIACNFMES D WHERE ") +
        (pg ? "D.NRSEQCNFMES = ANY (CAST($1 AS INTEGER[]))"
            : "D.NRSEQCNFMES IN (SELECT value FROM json_each($1))") +
        " AND D.CDFILIAL = $2 AND D.CDSERVFILI = $3 AND D.DTREFECNFMES = $4 "
        "AND D.DTDIA BETWEEN $5 AND $6) X "
        "JOIN PRATO PO ON PO.CDFILIAL = $2 AND PO.CDPRATO = X.CDPRATO "
        "LEFT JOIN PRATO PD ON PD.CDFILIAL = $7 AND PD.CDPRATO = X.CDPRATO "
        "WHERE PD.CDPRATO IS NULL OR PD.NMPRATO <> PO.NMPRATO";
    // The log rows, read only when there are problem dishes, and only for
    // their days: $9 the day shift, $10 the destination branch, $11 the
    // problem dishes as a JSON array of codes.
    const std::string problemCodes = pg ? "SELECT json_array_elements_text(CAST($11 AS JSON))"
                                        : "SELECT value FROM json_each($11)";
    sql.logRows = "SELECT DISTINCT CASE WHEN PD.CDPRATO IS NULL THEN '1' ELSE '2' END, " +
                  addDays("D.DTDIA", "$9") +
                  ", D.CDPRATO, PO.NMPRATO, PD.NMPRATO "
                  "FROM DIACNFMES D "
                  "JOIN " + map + " ON M.NRSEQORIG = D.NRSEQCNFMES "
                  "JOIN PRATO PO ON PO.CDFILIAL = D.CDFILIAL AND PO.CDPRATO = D.CDPRATO "
                  "LEFT JOIN PRATO PD ON PD.CDFILIAL = $10 AND PD.CDPRATO = D.CDPRATO "
                  "WHERE " + originDays + " AND D.CDPRATO IN (" + problemCodes + ")"
                  " AND (PD.CDPRATO IS NULL OR PD.NMPRATO <> PO.NMPRATO) "
                  "ORDER BY 1, 2, 3";
    // $4 origin branch, $5 service, $6 month; $7, $8, $9 the destination
    // branch, service and month.
    sql.insertColumns =
        "INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, "
        "CDTIPOPRAT, IDOPCCNFMES) "
        "SELECT " + textParam("$7") + ", " + textParam("$8") + ", " + dateParam("$9") +
        ", M.NRSEQDEST, M.NRORDDEST, C.CDTIPOPRAT, C.IDOPCCNFMES "
        "FROM " + map + " JOIN COLCNFMES C ON C.NRSEQCNFMES = M.NRSEQORIG "
        "WHERE C.CDFILIAL = $4 AND C.CDSERVFILI = $5 AND C.DTREFECNFMES = $6";
    // A dish the destination branch lacks leaves its day empty (the join
    // drops it); the log reports it. $9 the shift, $10 the destination
    // branch (for PRATO), $11, $12, $13 the destination branch, service and
    // month.
    sql.insertDays =
        "INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, CDPRATO) "
        "SELECT " + textParam("$11") + ", " + textParam("$12") + ", " + dateParam("$13") +
        ", M.NRSEQDEST, " + addDays("D.DTDIA", "$9") +
        ", D.CDPRATO "
        "FROM DIACNFMES D "
        "JOIN " + map + " ON M.NRSEQORIG = D.NRSEQCNFMES "
        "JOIN PRATO P ON P.CDFILIAL = $10 AND P.CDPRATO = D.CDPRATO "
        "WHERE " + originDays;
    // $1, $2 the destination branch and service, $3 the shift, $4, $5 the
    // origin branch and service, $6, $7 the days.
    sql.copyDiners =
        "INSERT INTO COMENSDIA (CDFILIAL, CDSERVFILI, DTDIA, QTCOMENS) "
        "SELECT " + textParam("$1") + ", " + textParam("$2") + ", " + addDays("C.DTDIA", "$3") +
        ", C.QTCOMENS FROM COMENSDIA C "
        "WHERE C.CDFILIAL = $4 AND C.CDSERVFILI = $5 AND C.DTDIA BETWEEN $6 AND $7 "
        "ON CONFLICT (CDFILIAL, CDSERVFILI, DTDIA) DO UPDATE SET QTCOMENS = excluded.QTCOMENS";
    sql.audit =
        "INSERT INTO IMPORTLOG (DTHRIMPORT, CDOPERADOR, CDFILORIG, CDSERVORIG, DTINIORIG, "
        "DTFINORIG, CDFILDEST, CDSERVDEST, DTINIDEST, DTFINDEST, DSCOLUNAS, IDCOPCOMENS, "
        "QTCOLUNAS, QTDIAS, QTOBSERV, IDRESULTADO, DSRESULTADO, CDCHAVEIDEMP, DSLOGIMPORT) "
        "VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11, $12, $13, $14, $15, $16, $17, "
        "$18, $19)";
    return sql;
}

const ImportSql &sqlFor(db::Dialect dialect) {
    static const ImportSql sqlite = buildSql(db::Dialect::SQLite);
    static const ImportSql postgres = buildSql(db::Dialect::PostgreSQL);
    return dialect == db::Dialect::PostgreSQL ? postgres : sqlite;
}

// The selected origin columns as the map's list: "{1,2,5}" (a PostgreSQL
// array) or "[1,2,5]" (JSON, for SQLite's json_each).
QByteArray columnArray(const QList<int> &columns, bool postgres) {
    QByteArray text(1, postgres ? '{' : '[');
    for (qsizetype i = 0; i < columns.size(); ++i) {
        if (i > 0)
            text += ',';
        text += QByteArray::number(columns.at(i));
    }
    text += postgres ? '}' : ']';
    return text;
}

// The dish codes of the problem dishes as a JSON array (the log rows'
// filter); empty when there are none.
QByteArray problemList(Rows &rows) {
    QJsonArray codes;
    while (rows.next())
        codes.append(rows.string(0));
    return codes.isEmpty() ? QByteArray() : QJsonDocument(codes).toJson(QJsonDocument::Compact);
}

QString flag(bool value) {
    return value ? u"S"_s : u"N"_s;
}

QString shortDate(QDate date) {
    return date.toString(u"dd/MM/yyyy"_s);
}

QString monthText(QDate date) {
    return date.toString(u"MM/yyyy"_s);
}

QString columnText(int sequence) {
    return QString::number(sequence).rightJustified(3, u'0');
}

[[noreturn]] void refuse(const QString &message) {
    throw RpcError(rpc::kRefused, message);
}

[[noreturn]] void forbid(const QString &message) {
    throw RpcError(rpc::kUnauthorized, message);
}

void checkPeriod(QDate start, QDate end, const QString &which) {
    if (start > end)
        refuse(u"Período de "_s + which + u" invertido: início em "_s + shortDate(start) +
               u" depois do fim em "_s + shortDate(end) + u'.');
    if (start.year() != end.year() || start.month() != end.month())
        refuse(u"Período de "_s + which + u" deve ficar dentro de um mês: de "_s +
               shortDate(start) + u" a "_s + shortDate(end) + u'.');
}

QDate firstOfMonth(QDate date) {
    return QDate(date.year(), date.month(), 1);
}

// The dialog's own rule: a menu cannot be imported onto itself.
void checkDistinctMenus(const ImportRequest &r) {
    const QDate month = firstOfMonth(r.originStart);
    if (r.originBranch == r.destinationBranch && r.originService == r.destinationService &&
        month == firstOfMonth(r.destinationStart))
        refuse(u"Cardápio de origem não pode ser igual ao cardápio de destino (filial %1, "
               "serviço %2, %3)."_s.arg(r.originBranch, r.originService, monthText(month)));
}

// Days up to the destination branch's processing date plus the lead time
// are closed: the destination must start after them. The lead time may be
// zero or negative. A branch without a processing date counts from day 0
// in the host, which leaves every real date open.
void checkDestinationStart(const ImportRequest &r, QDate processed, qint64 leadDays) {
    if (!processed.isValid())
        return;
    const QString reason = u"(filial %1 processada em %2, antecedência de %3 dia(s))"_s.arg(
        r.destinationBranch, shortDate(processed), QString::number(leadDays));
    const QDate lastClosed = processed.addDays(leadDays);
    if (!lastClosed.isValid()) {
        // Beyond QDate's range (SQLite holds 64-bit counts): all open or all closed.
        if (leadDays < 0)
            return;
        refuse(
            u"Data inicial de destino %1 fora do período permitido: não há data permitida "_s.arg(
                shortDate(r.destinationStart)) +
            reason + u'.');
    }
    if (r.destinationStart <= lastClosed)
        refuse(u"Data inicial de destino %1 fora do período permitido: a primeira data "
               "permitida é %2 "_s.arg(shortDate(r.destinationStart),
                                       shortDate(lastClosed.addDays(1))) +
               reason + u'.');
}

} // namespace

struct MenuImporter::Facts {
    QString originBranchName;
    QString destinationBranchName;
    QString originServiceName;
    QString destinationServiceName;
    bool operatorKnown = false;
    bool operatorInOrigin = false;
    bool operatorInDestination = false;
    bool originMenu = false;
    int lastSequence = 0;
    int lastOrder = 0;
    bool originRescinded = false;
    bool destinationRescinded = false;
};

QList<PacketField> MenuImporter::logFields() {
    return {{u"IDNUMERRO"_s, FieldType::String, 1},  {u"CDFILORIGLOG"_s, FieldType::String, 4},
            {u"NMFILORIG"_s, FieldType::String, 30}, {u"CDFILDESTLOG"_s, FieldType::String, 4},
            {u"NMFILDEST"_s, FieldType::String, 30}, {u"CDSERDESTLOG"_s, FieldType::String, 5},
            {u"NMSERVICO"_s, FieldType::String, 40}, {u"DTCARDESTLOG"_s, FieldType::DateTime, 0},
            {u"CDPRATLOG"_s, FieldType::String, 10}, {u"NMPRATORIG"_s, FieldType::String, 40},
            {u"NMPRATDEST"_s, FieldType::String, 40}};
}

DataPacket MenuImporter::run(const ImportRequest &request) {
    try {
        try {
            return import(request);
        } catch (const db::UniqueViolation &) {
            if (std::optional<DataPacket> answer = answerOfKeyTakenMeanwhile(request))
                return *answer;
            throw;
        }
    } catch (const RpcError &e) {
        if (!request.dryRun)
            audit(request, u"R"_s, e.message());
        throw;
    } catch (const db::DatabaseBusy &) {
        // Nothing was started, and an audit row would wait on the same lock.
        throw;
    } catch (const db::DatabaseRefusal &e) {
        // A full disk or a read-only database refuses the audit row as
        // well: the call's own log line tells it, once.
        if (!request.dryRun && e.reason() == db::DatabaseRefusal::Reason::NoPermission)
            audit(request, u"F"_s, e.userMessage());
        throw;
    } catch (const pla::Exception &) {
        if (!request.dryRun)
            audit(request, u"F"_s, rpc::kInternalMessage);
        throw;
    }
}

void MenuImporter::prepareColumnMap() {
    // Outside any transaction, once per connection.
    m_connection.setUpOnce(u"IMPCOLMAP"_s,
                           [this] { m_connection.exec(sqlFor(m_connection.dialect()).createMap); });
}

MenuImporter::Facts MenuImporter::readFacts(Rows &rows) {
    rows.next();
    Facts facts;
    facts.originBranchName = rows.string(0);
    facts.destinationBranchName = rows.string(1);
    facts.originServiceName = rows.string(2);
    facts.destinationServiceName = rows.string(3);
    facts.operatorKnown = rows.integer(4) > 0;
    facts.operatorInOrigin = rows.integer(5) > 0;
    facts.operatorInDestination = rows.integer(6) > 0;
    facts.originMenu = rows.integer(7) > 0;
    facts.lastSequence = int(rows.integer(8));
    facts.lastOrder = int(rows.integer(9));
    facts.originRescinded = rows.text(10) == "S";
    facts.destinationRescinded = rows.text(11) == "S";
    return facts;
}

DataPacket MenuImporter::import(const ImportRequest &r) {
    if (r.singleBranch && r.originBranch != r.destinationBranch)
        forbid(u"Operação restrita à filial "_s + r.destinationBranch +
               u": a filial de origem deve ser a mesma do cardápio de destino."_s);
    checkPeriod(r.originStart, r.originEnd, u"origem"_s);
    checkPeriod(r.destinationStart, r.destinationEnd, u"destino"_s);
    checkDistinctMenus(r);

    const bool pg = m_connection.isPostgres();
    const ImportSql &sql = sqlFor(m_connection.dialect());
    const QDate originMonth = firstOfMonth(r.originStart);
    const QDate destinationMonth = firstOfMonth(r.destinationStart);
    if (!pg)
        prepareColumnMap();

    // Day d of the origin period goes to destinationStart + (d - originStart),
    // as far as the destination end.
    const QDate lastOriginDay =
        std::min(r.originEnd, r.originStart.addDays(r.destinationStart.daysTo(r.destinationEnd)));
    const qint64 shift = r.originStart.daysTo(r.destinationStart);
    const int days = int(r.originStart.daysTo(lastOriginDay) + 1);

    db::direct::Transaction transaction(m_connection,
                                        r.dryRun ? db::direct::Connection::TransactionKind::Read
                                                 : db::direct::Connection::TransactionKind::Write);
    // Everything the checks need, in one trip. The destination lock comes
    // first: a second import into the same menu waits there until this one
    // ends, then reads the columns it added.
    const bool mayReplay = !r.dryRun && !r.idempotencyKey.isEmpty();
    std::vector<Step> reads;
    if (pg)
        reads.push_back({sql.genericPlans, {}});
    reads.push_back({sql.lockDestination, {r.destinationBranch, r.destinationService, destinationMonth}});
    if (mayReplay)
        reads.push_back({sql.earlierImport, {r.idempotencyKey}});
    reads.push_back({sql.limits, {r.destinationBranch}});
    reads.push_back({sql.facts,
                     {r.originBranch, r.destinationBranch, r.originService, r.destinationService,
                      r.operatorCode, originMonth, destinationMonth}});
    reads.push_back({sql.originColumns, {r.originBranch, r.originService, originMonth}});
    reads.push_back({sql.problemDishes,
                     {columnArray(r.columns, pg), r.originBranch, r.originService, originMonth,
                      r.originStart, lastOriginDay, r.destinationBranch}});
    std::vector<Rows> read = m_connection.batch(reads);
    size_t next = pg ? 1 : 0; // past the plan setting
    const bool destinationMenu = read[next++].next();

    // A retry of an import that completed (its answer was lost on the way):
    // the same answer again, nothing written. Read after the lock, so a
    // retry that overtakes a first run still in progress waits for it.
    if (mayReplay)
        if (std::optional<DataPacket> answer = earlierAnswer(r, read[next++])) {
            transaction.rollback();
            return *answer;
        }

    Rows &limits = read[next++];
    const bool leadTimeKnown = limits.next();
    const QDate processed = leadTimeKnown ? limits.date(0) : QDate();
    const qint64 leadDays = leadTimeKnown ? limits.integer(1) : 0;

    const Facts facts = readFacts(read[next++]);
    if (!facts.operatorKnown)
        forbid(u"Operador "_s + r.operatorCode + u" não cadastrado."_s);
    if (facts.originBranchName.isEmpty())
        refuse(u"Filial de origem "_s + r.originBranch + u" não cadastrada."_s);
    if (facts.destinationBranchName.isEmpty())
        refuse(u"Filial de destino "_s + r.destinationBranch + u" não cadastrada."_s);
    if (facts.originRescinded)
        refuse(u"Filial de origem "_s + r.originBranch + u" com contrato rescindido."_s);
    if (facts.destinationRescinded)
        refuse(u"Filial de destino "_s + r.destinationBranch + u" com contrato rescindido."_s);
    if (facts.originServiceName.isEmpty())
        refuse(u"Serviço de origem "_s + r.originService + u" não cadastrado na filial "_s +
               r.originBranch + u'.');
    if (facts.destinationServiceName.isEmpty())
        refuse(u"Serviço de destino "_s + r.destinationService + u" não cadastrado na filial "_s +
               r.destinationBranch + u'.');
    if (!facts.operatorInOrigin)
        forbid(u"Operador "_s + r.operatorCode + u" sem acesso à filial "_s + r.originBranch +
               u'.');
    if (!facts.operatorInDestination)
        forbid(u"Operador "_s + r.operatorCode + u" sem acesso à filial "_s + r.destinationBranch +
               u'.');
    if (!leadTimeKnown)
        refuse(u"Parâmetro de dias de antecedência (QTDIASANTEC) não cadastrado."_s);
    checkDestinationStart(r, processed, leadDays);
    if (!destinationMenu)
        refuse(u"Não há cardápio de destino da filial %1, serviço %2, em %3."_s.arg(
            r.destinationBranch, r.destinationService, monthText(destinationMonth)));
    if (!facts.originMenu)
        refuse(u"Não há cardápio de origem da filial %1, serviço %2, em %3."_s.arg(
            r.originBranch, r.originService, monthText(originMonth)));

    // The selected columns in the origin's display order.
    Rows &columns = read[next++];
    QList<int> originOrder;
    while (columns.next())
        originOrder << int(columns.integer(0));
    for (int sequence : r.columns)
        if (!originOrder.contains(sequence))
            refuse(u"A coluna %1 não existe no cardápio de origem de %2."_s.arg(
                columnText(sequence), monthText(originMonth)));
    QList<int> selected;
    for (int sequence : std::as_const(originOrder))
        if (r.columns.contains(sequence))
            selected << sequence;
    if (facts.lastSequence + selected.size() > 999)
        refuse(u"O cardápio de destino não comporta mais %1 coluna(s): o limite é 999."_s.arg(
            selected.size()));

    const QByteArray problems = problemList(read[next++]);
    DataPacket log(logFields());
    if (r.dryRun && problems.isEmpty()) {
        transaction.rollback();
        return log;
    }

    // The writes, with the log rows when there are any: they read only
    // origin days. A clean import commits in the same trip.
    const Param map = columnArray(selected, pg);
    const Param lastSequence = facts.lastSequence;
    const Param lastOrder = facts.lastOrder;
    std::vector<Step> writes;
    if (pg) {
        writes.push_back({sql.defaultPlans, {}});
    } else {
        writes.push_back({sql.clearMap, {}});
        writes.push_back({sql.fillMap, {map, lastSequence, lastOrder}});
    }
    const size_t logStep = writes.size();
    if (!problems.isEmpty())
        writes.push_back({sql.logRows,
                          {map, lastSequence, lastOrder, r.originBranch, r.originService,
                           originMonth, r.originStart, lastOriginDay, shift, r.destinationBranch,
                           problems}});
    if (!r.dryRun) {
        writes.push_back({sql.insertColumns,
                          {map, lastSequence, lastOrder, r.originBranch, r.originService,
                           originMonth, r.destinationBranch, r.destinationService,
                           destinationMonth}});
        writes.push_back({sql.insertDays,
                          {map, lastSequence, lastOrder, r.originBranch, r.originService,
                           originMonth, r.originStart, lastOriginDay, shift, r.destinationBranch,
                           r.destinationBranch, r.destinationService, destinationMonth}});
        if (r.copyDiners)
            writes.push_back({sql.copyDiners,
                              {r.destinationBranch, r.destinationService, shift, r.originBranch,
                               r.originService, r.originStart, lastOriginDay}});
    }
    if (problems.isEmpty()) {
        writes.push_back(auditStep(r, u"S"_s, {}, 0, days, &log));
        m_connection.batch(writes, db::direct::Connection::Finish::Commit);
        return log;
    }
    std::vector<Rows> written = m_connection.batch(writes);
    Rows &logRows = written[logStep];
    while (logRows.next())
        log.appendRow({logRows.string(0), r.originBranch, facts.originBranchName,
                       r.destinationBranch, facts.destinationBranchName, r.destinationService,
                       facts.destinationServiceName,
                       QVariant::fromValue(TDateTime::fromDate(logRows.date(1))),
                       logRows.string(2), logRows.string(3),
                       logRows.isNull(4) ? QVariant() : QVariant(logRows.string(4))});
    const int observations = int(log.rows().size());

    if (r.dryRun) {
        transaction.rollback();
        return log;
    }
    // The audit row, with the log it answers, and the commit: the last trip.
    const Step auditRow = auditStep(r, u"S"_s, {}, observations, days, &log);
    m_connection.batch(std::span<const Step>(&auditRow, 1), db::direct::Connection::Finish::Commit);
    return log;
}

std::optional<DataPacket> MenuImporter::earlierAnswer(const ImportRequest &r, Rows &rows) {
    if (!rows.next())
        return std::nullopt;
    const QString number = rows.string(0);
    const bool sameImport =
        rows.string(1) == r.operatorCode && rows.string(2) == r.originBranch &&
        rows.string(3) == r.originService && rows.date(4) == r.originStart &&
        rows.date(5) == r.originEnd && rows.string(6) == r.destinationBranch &&
        rows.string(7) == r.destinationService && rows.date(8) == r.destinationStart &&
        rows.date(9) == r.destinationEnd && rows.string(10) == r.columnList &&
        rows.string(11) == flag(r.copyDiners);
    const std::string_view stored = rows.text(12);
    if (!sameImport)
        throw RpcError(rpc::kInvalidParams,
                       u"A chave de idempotência %1 já foi usada pela importação nº %2, com "
                       "outros argumentos; use uma chave nova para cada importação."_s.arg(
                           r.idempotencyKey, number));
    m_log.note(u"ExportaCardapio: import %1 answered again for its Idempotency-Key %2"_s.arg(
        number, r.idempotencyKey));
    return DataPacket::fromJsonText(QByteArray(stored.data(), qsizetype(stored.size())));
}

std::optional<DataPacket> MenuImporter::answerOfKeyTakenMeanwhile(const ImportRequest &r) {
    if (r.dryRun || r.idempotencyKey.isEmpty())
        return std::nullopt;
    // The import has been rolled back; the other one has committed.
    Rows rows =
        m_connection.query(sqlFor(m_connection.dialect()).earlierImport, {Param(r.idempotencyKey)});
    return earlierAnswer(r, rows);
}

Step MenuImporter::auditStep(const ImportRequest &r, const QString &outcome,
                             const QString &message, int observations, int days,
                             const DataPacket *answer) const {
    const bool keep = answer && !r.idempotencyKey.isEmpty();
    return {sqlFor(m_connection.dialect()).audit,
            {QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s), r.operatorCode,
             r.originBranch, r.originService, r.originStart, r.originEnd, r.destinationBranch,
             r.destinationService, r.destinationStart, r.destinationEnd, r.columnList,
             flag(r.copyDiners), int(r.columns.size()), days, observations, outcome,
             message.isEmpty() ? Param() : Param(message.left(200)),
             keep ? Param(r.idempotencyKey) : Param(),
             keep ? Param(answer->toJsonText()) : Param()}};
}

void MenuImporter::audit(const ImportRequest &r, const QString &outcome, const QString &message) {
    // After a refusal or a failure the import has been rolled back; the
    // audit row is written on its own and must not hide the first error.
    const Step row = auditStep(r, outcome, message, 0, 0, nullptr);
    try {
        m_connection.execute(row.sql, row.params);
    } catch (const pla::Exception &e) {
        m_log.note(u"audit row not written: "_s + e.message());
    }
}

} // namespace pla::server
