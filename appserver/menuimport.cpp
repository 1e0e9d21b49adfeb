#include "menuimport.h"

#include "calllog.h"
#include "rpcerror.h"

#include <db/database.h>

#include <QDateTime>
#include <QHash>
#include <QSqlQuery>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

// The statements of an import for one engine. The engines differ only in
// date arithmetic, in typing bare parameters and in row locking.
struct ImportSql {
    QString lockDestination;
    QString limits;
    QString facts;
    QString originColumns;
    QString createMap;
    QString clearMap;
    QString logRows;
    QString insertColumns;
    QString insertDays;
    QString copyDiners;
    QString audit;
    QString earlierImport;
};

ImportSql buildSql(db::Dialect dialect) {
    const bool pg = dialect == db::Dialect::PostgreSQL;
    // A date parameter in a select list: PostgreSQL would take it as text.
    auto dateParam = [pg](const QString &name) -> QString {
        return pg ? u"CAST("_s + name + u" AS DATE)"_s : name;
    };
    auto addDays = [pg](const QString &expr, const QString &days) -> QString {
        return pg ? u"("_s + expr + u" + CAST("_s + days + u" AS INTEGER))"_s
                  : u"date("_s + expr + u", "_s + days + u" || ' days')"_s;
    };
    const QString originDays = u"D.CDFILIAL = :OF AND D.CDSERVFILI = :OS AND D.DTREFECNFMES = :OM "
                               "AND D.DTDIA BETWEEN :DAYFROM AND :DAYTO"_s;

    ImportSql sql;
    sql.lockDestination =
        u"SELECT 1 FROM CNFMES WHERE CDFILIAL = :DF AND CDSERVFILI = :DS AND DTREFECNFMES = :DM"_s +
        (pg ? u" FOR UPDATE"_s : QString());
    // The destination branch's processing date and the lead time, where the
    // host's DataProc and GetQtdeDias read them. PostgreSQL: shared row
    // locks, so that a branch closing its day (or a new lead time) waits
    // for this import instead of closing days it is writing; SQLite's write
    // lock already keeps every other writer out.
    sql.limits = u"SELECT F.DTPROCFILI, P.QTDIASANTEC FROM FILIAL F, PARAMETRO P "
                 "WHERE F.CDFILIAL = :DF AND P.NRPARAMETRO = 1"_s +
                 (pg ? u" FOR SHARE"_s : QString());
    sql.facts = u"SELECT "
                "(SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :OF1), "
                "(SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :DF1), "
                "(SELECT NMSERVICO FROM SERVICO WHERE CDFILIAL = :OF2 AND CDSERVFILI = :OS1), "
                "(SELECT NMSERVICO FROM SERVICO WHERE CDFILIAL = :DF2 AND CDSERVFILI = :DS1), "
                "(SELECT COUNT(*) FROM OPERADOR WHERE CDOPERADOR = :OP1), "
                "(SELECT COUNT(*) FROM OPERFILI WHERE CDOPERADOR = :OP2 AND CDFILIAL = :OF3), "
                "(SELECT COUNT(*) FROM OPERFILI WHERE CDOPERADOR = :OP3 AND CDFILIAL = :DF3), "
                "(SELECT COUNT(*) FROM CNFMES WHERE CDFILIAL = :OF4 AND CDSERVFILI = :OS2 "
                "AND DTREFECNFMES = :OM1), "
                "(SELECT COALESCE(MAX(NRSEQCNFMES), 0) FROM COLCNFMES WHERE CDFILIAL = :DF4 "
                "AND CDSERVFILI = :DS2 AND DTREFECNFMES = :DM1), "
                "(SELECT COALESCE(MAX(NRORDCNFMES), 0) FROM COLCNFMES WHERE CDFILIAL = :DF5 "
                "AND CDSERVFILI = :DS3 AND DTREFECNFMES = :DM2), "
                "(SELECT IDRESCFILI FROM FILIAL WHERE CDFILIAL = :OF5), "
                "(SELECT IDRESCFILI FROM FILIAL WHERE CDFILIAL = :DF6)"_s;
    sql.originColumns =
        u"SELECT NRSEQCNFMES FROM COLCNFMES WHERE CDFILIAL = :OF AND CDSERVFILI = :OS "
        "AND DTREFECNFMES = :OM ORDER BY NRORDCNFMES, NRSEQCNFMES"_s;
    // Which origin column becomes which new destination column; private to
    // the connection, so concurrent imports never see each other's.
    sql.createMap = u"CREATE TEMP TABLE IF NOT EXISTS IMPCOLMAP (NRSEQORIG INTEGER PRIMARY KEY, "
                    "NRSEQDEST INTEGER NOT NULL, NRORDDEST INTEGER NOT NULL)"_s;
    sql.clearMap = u"DELETE FROM IMPCOLMAP"_s;
    sql.logRows = u"SELECT DISTINCT CASE WHEN PD.CDPRATO IS NULL THEN '1' ELSE '2' END, "_s +
                  addDays(u"D.DTDIA"_s, u":SHIFT"_s) +
                  u", D.CDPRATO, PO.NMPRATO, PD.NMPRATO "
                  "FROM DIACNFMES D "
                  "JOIN IMPCOLMAP M ON M.NRSEQORIG = D.NRSEQCNFMES "
                  "JOIN PRATO PO ON PO.CDFILIAL = D.CDFILIAL AND PO.CDPRATO = D.CDPRATO "
                  "LEFT JOIN PRATO PD ON PD.CDFILIAL = :DF AND PD.CDPRATO = D.CDPRATO "
                  "WHERE "_s +
                  originDays +
                  u" AND (PD.CDPRATO IS NULL OR PD.NMPRATO <> PO.NMPRATO) "
                  "ORDER BY 1, 2, 3"_s;
    sql.insertColumns =
        u"INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, "
        "CDTIPOPRAT, IDOPCCNFMES) "
        "SELECT :DF, :DS, "_s +
        dateParam(u":DM"_s) +
        u", M.NRSEQDEST, M.NRORDDEST, C.CDTIPOPRAT, C.IDOPCCNFMES "
        "FROM IMPCOLMAP M JOIN COLCNFMES C ON C.NRSEQCNFMES = M.NRSEQORIG "
        "WHERE C.CDFILIAL = :OF AND C.CDSERVFILI = :OS AND C.DTREFECNFMES = :OM"_s;
    // A dish the destination branch lacks leaves its day empty (the join
    // drops it); the log reports it.
    sql.insertDays =
        u"INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, CDPRATO) "
        "SELECT :DF, :DS, "_s +
        dateParam(u":DM"_s) + u", M.NRSEQDEST, "_s + addDays(u"D.DTDIA"_s, u":SHIFT"_s) +
        u", D.CDPRATO "
        "FROM DIACNFMES D "
        "JOIN IMPCOLMAP M ON M.NRSEQORIG = D.NRSEQCNFMES "
        "JOIN PRATO P ON P.CDFILIAL = :DF2 AND P.CDPRATO = D.CDPRATO "
        "WHERE "_s +
        originDays;
    sql.copyDiners =
        u"INSERT INTO COMENSDIA (CDFILIAL, CDSERVFILI, DTDIA, QTCOMENS) "
        "SELECT :DF, :DS, "_s +
        addDays(u"C.DTDIA"_s, u":SHIFT"_s) +
        u", C.QTCOMENS FROM COMENSDIA C "
        "WHERE C.CDFILIAL = :OF AND C.CDSERVFILI = :OS AND C.DTDIA BETWEEN :DAYFROM AND :DAYTO "
        "ON CONFLICT (CDFILIAL, CDSERVFILI, DTDIA) DO UPDATE SET QTCOMENS = excluded.QTCOMENS"_s;
    sql.audit =
        u"INSERT INTO IMPORTLOG (DTHRIMPORT, CDOPERADOR, CDFILORIG, CDSERVORIG, DTINIORIG, "
        "DTFINORIG, CDFILDEST, CDSERVDEST, DTINIDEST, DTFINDEST, DSCOLUNAS, IDCOPCOMENS, "
        "QTCOLUNAS, QTDIAS, QTOBSERV, IDRESULTADO, DSRESULTADO, CDCHAVEIDEMP, DSLOGIMPORT) "
        "VALUES (:DTHRIMPORT, "
        ":CDOPERADOR, :CDFILORIG, :CDSERVORIG, :DTINIORIG, :DTFINORIG, :CDFILDEST, :CDSERVDEST, "
        ":DTINIDEST, :DTFINDEST, :DSCOLUNAS, :IDCOPCOMENS, :QTCOLUNAS, :QTDIAS, :QTOBSERV, "
        ":IDRESULTADO, :DSRESULTADO, :CDCHAVEIDEMP, :DSLOGIMPORT)"_s;
    // Only completed imports keep their key.
    sql.earlierImport =
        u"SELECT NRIMPORTLOG, CDOPERADOR, CDFILORIG, CDSERVORIG, DTINIORIG, DTFINORIG, "
        "CDFILDEST, CDSERVDEST, DTINIDEST, DTFINDEST, DSCOLUNAS, IDCOPCOMENS, DSLOGIMPORT "
        "FROM IMPORTLOG WHERE CDCHAVEIDEMP = :CDCHAVEIDEMP"_s;
    return sql;
}

const ImportSql &sqlFor(db::Dialect dialect) {
    static const ImportSql sqlite = buildSql(db::Dialect::SQLite);
    static const ImportSql postgres = buildSql(db::Dialect::PostgreSQL);
    return dialect == db::Dialect::PostgreSQL ? postgres : sqlite;
}

// One multi-row INSERT for the column map; its text depends only on the
// number of columns.
QString mapInsertSql(qsizetype count) {
    QStringList rows;
    for (qsizetype i = 0; i < count; ++i) {
        const QString n = QString::number(i);
        rows << u"(CAST(:S"_s + n + u" AS INTEGER), CAST(:D"_s + n + u" AS INTEGER), CAST(:O"_s +
                    n + u" AS INTEGER))"_s;
    }
    return u"INSERT INTO IMPCOLMAP (NRSEQORIG, NRSEQDEST, NRORDDEST) VALUES "_s +
           rows.join(u", "_s);
}

void bind(QSqlQuery &query, std::initializer_list<std::pair<QString, QVariant>> values) {
    for (const auto &[name, value] : values)
        query.bindValue(name, value);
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
        return import(request);
    } catch (const RpcError &e) {
        if (!request.dryRun)
            audit(request, u"R"_s, e.message(), 0, 0);
        throw;
    } catch (const db::DatabaseBusy &) {
        // Nothing was started, and an audit row would wait on the same lock.
        throw;
    } catch (const pla::Exception &) {
        if (!request.dryRun)
            audit(request, u"F"_s, rpc::kInternalMessage, 0, 0);
        throw;
    }
}

void MenuImporter::prepareColumnMap() {
    // Outside any transaction: a PostgreSQL rollback would drop it again.
    m_connection.setUpOnce(u"IMPCOLMAP"_s,
                           [this] { m_connection.exec(sqlFor(m_connection.dialect()).createMap); });
}

MenuImporter::Facts MenuImporter::readFacts(const ImportRequest &r) {
    QSqlQuery &query = m_connection.prepared(sqlFor(m_connection.dialect()).facts);
    const QVariant originMonth = db::dateValue(firstOfMonth(r.originStart));
    const QVariant destinationMonth = db::dateValue(firstOfMonth(r.destinationStart));
    bind(query, {{u":OF1"_s, r.originBranch},       {u":DF1"_s, r.destinationBranch},
                 {u":OF2"_s, r.originBranch},       {u":OS1"_s, r.originService},
                 {u":DF2"_s, r.destinationBranch},  {u":DS1"_s, r.destinationService},
                 {u":OP1"_s, r.operatorCode},       {u":OP2"_s, r.operatorCode},
                 {u":OF3"_s, r.originBranch},       {u":OP3"_s, r.operatorCode},
                 {u":DF3"_s, r.destinationBranch},  {u":OF4"_s, r.originBranch},
                 {u":OS2"_s, r.originService},      {u":OM1"_s, originMonth},
                 {u":DF4"_s, r.destinationBranch},  {u":DS2"_s, r.destinationService},
                 {u":DM1"_s, destinationMonth},     {u":DF5"_s, r.destinationBranch},
                 {u":DS3"_s, r.destinationService}, {u":DM2"_s, destinationMonth},
                 {u":OF5"_s, r.originBranch},       {u":DF6"_s, r.destinationBranch}});
    m_connection.execute(query);
    query.next();
    Facts facts;
    facts.originBranchName = query.value(0).toString();
    facts.destinationBranchName = query.value(1).toString();
    facts.originServiceName = query.value(2).toString();
    facts.destinationServiceName = query.value(3).toString();
    facts.operatorKnown = query.value(4).toInt() > 0;
    facts.operatorInOrigin = query.value(5).toInt() > 0;
    facts.operatorInDestination = query.value(6).toInt() > 0;
    facts.originMenu = query.value(7).toInt() > 0;
    facts.lastSequence = query.value(8).toInt();
    facts.lastOrder = query.value(9).toInt();
    facts.originRescinded = query.value(10).toString() == u"S"_s;
    facts.destinationRescinded = query.value(11).toString() == u"S"_s;
    query.finish();
    return facts;
}

DataPacket MenuImporter::import(const ImportRequest &r) {
    if (r.singleBranch && r.originBranch != r.destinationBranch)
        forbid(u"Operação restrita à filial "_s + r.destinationBranch +
               u": a filial de origem deve ser a mesma do cardápio de destino."_s);
    checkPeriod(r.originStart, r.originEnd, u"origem"_s);
    checkPeriod(r.destinationStart, r.destinationEnd, u"destino"_s);
    checkDistinctMenus(r);

    const ImportSql &sql = sqlFor(m_connection.dialect());
    const QDate originMonth = firstOfMonth(r.originStart);
    const QDate destinationMonth = firstOfMonth(r.destinationStart);
    prepareColumnMap();

    db::Transaction transaction(m_connection, r.dryRun ? db::Connection::TransactionKind::Read
                                                       : db::Connection::TransactionKind::Write);
    // First statement of the transaction: a second import into the same
    // menu waits here until this one ends, then reads the columns it added.
    QSqlQuery &lock = m_connection.prepared(sql.lockDestination);
    bind(lock, {{u":DF"_s, r.destinationBranch},
                {u":DS"_s, r.destinationService},
                {u":DM"_s, db::dateValue(destinationMonth)}});
    m_connection.execute(lock);
    const bool destinationMenu = lock.next();
    lock.finish();

    // A retry of an import that completed (its answer was lost on the way):
    // the same answer again, nothing written. Read after the lock, so a
    // retry that overtakes a first run still in progress waits for it.
    if (!r.dryRun && !r.idempotencyKey.isEmpty())
        if (std::optional<DataPacket> answer = earlierAnswer(r)) {
            transaction.rollback();
            return *answer;
        }

    QSqlQuery &limits = m_connection.prepared(sql.limits);
    bind(limits, {{u":DF"_s, r.destinationBranch}});
    m_connection.execute(limits);
    const bool leadTimeKnown = limits.next();
    const QDate processed = leadTimeKnown ? db::dateFrom(limits.value(0)) : QDate();
    const qint64 leadDays = leadTimeKnown ? limits.value(1).toLongLong() : 0;
    limits.finish();

    const Facts facts = readFacts(r);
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
    QSqlQuery &columns = m_connection.prepared(sql.originColumns);
    bind(columns, {{u":OF"_s, r.originBranch},
                   {u":OS"_s, r.originService},
                   {u":OM"_s, db::dateValue(originMonth)}});
    m_connection.execute(columns);
    QList<int> originOrder;
    while (columns.next())
        originOrder << columns.value(0).toInt();
    columns.finish();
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

    m_connection.exec(sql.clearMap);
    QSqlQuery &map = m_connection.prepared(mapInsertSql(selected.size()));
    for (qsizetype i = 0; i < selected.size(); ++i) {
        const QString n = QString::number(i);
        map.bindValue(u":S"_s + n, selected.at(i));
        map.bindValue(u":D"_s + n, facts.lastSequence + int(i) + 1);
        map.bindValue(u":O"_s + n, facts.lastOrder + int(i) + 1);
    }
    m_connection.execute(map);

    // Day d of the origin period goes to destinationStart + (d - originStart),
    // as far as the destination end.
    const QDate lastOriginDay =
        std::min(r.originEnd, r.originStart.addDays(r.destinationStart.daysTo(r.destinationEnd)));
    const qint64 shift = r.originStart.daysTo(r.destinationStart);
    const int days = int(r.originStart.daysTo(lastOriginDay) + 1);
    const QVariant dayFrom = db::dateValue(r.originStart);
    const QVariant dayTo = db::dateValue(lastOriginDay);

    QSqlQuery &logRows = m_connection.prepared(sql.logRows);
    bind(logRows, {{u":SHIFT"_s, shift},
                   {u":DF"_s, r.destinationBranch},
                   {u":OF"_s, r.originBranch},
                   {u":OS"_s, r.originService},
                   {u":OM"_s, db::dateValue(originMonth)},
                   {u":DAYFROM"_s, dayFrom},
                   {u":DAYTO"_s, dayTo}});
    m_connection.execute(logRows);
    DataPacket log(logFields());
    while (logRows.next())
        log.appendRow({logRows.value(0).toString(), r.originBranch, facts.originBranchName,
                       r.destinationBranch, facts.destinationBranchName, r.destinationService,
                       facts.destinationServiceName,
                       QVariant::fromValue(TDateTime::fromDate(db::dateFrom(logRows.value(1)))),
                       logRows.value(2).toString(), logRows.value(3).toString(),
                       logRows.value(4).isNull() ? QVariant() : logRows.value(4)});
    logRows.finish();
    const int observations = int(log.rows().size());

    if (r.dryRun) {
        transaction.rollback();
        return log;
    }

    const QVariant destinationMonthValue = db::dateValue(destinationMonth);
    QSqlQuery &insertColumns = m_connection.prepared(sql.insertColumns);
    bind(insertColumns, {{u":DF"_s, r.destinationBranch},
                         {u":DS"_s, r.destinationService},
                         {u":DM"_s, destinationMonthValue},
                         {u":OF"_s, r.originBranch},
                         {u":OS"_s, r.originService},
                         {u":OM"_s, db::dateValue(originMonth)}});
    m_connection.execute(insertColumns);

    QSqlQuery &insertDays = m_connection.prepared(sql.insertDays);
    bind(insertDays, {{u":DF"_s, r.destinationBranch},
                      {u":DS"_s, r.destinationService},
                      {u":DM"_s, destinationMonthValue},
                      {u":SHIFT"_s, shift},
                      {u":DF2"_s, r.destinationBranch},
                      {u":OF"_s, r.originBranch},
                      {u":OS"_s, r.originService},
                      {u":OM"_s, db::dateValue(originMonth)},
                      {u":DAYFROM"_s, dayFrom},
                      {u":DAYTO"_s, dayTo}});
    m_connection.execute(insertDays);

    if (r.copyDiners) {
        QSqlQuery &diners = m_connection.prepared(sql.copyDiners);
        bind(diners, {{u":DF"_s, r.destinationBranch},
                      {u":DS"_s, r.destinationService},
                      {u":SHIFT"_s, shift},
                      {u":OF"_s, r.originBranch},
                      {u":OS"_s, r.originService},
                      {u":DAYFROM"_s, dayFrom},
                      {u":DAYTO"_s, dayTo}});
        m_connection.execute(diners);
    }

    audit(r, u"S"_s, {}, observations, days, &log);
    transaction.commit();
    return log;
}

std::optional<DataPacket> MenuImporter::earlierAnswer(const ImportRequest &r) {
    QSqlQuery &query = m_connection.prepared(sqlFor(m_connection.dialect()).earlierImport);
    query.bindValue(u":CDCHAVEIDEMP"_s, r.idempotencyKey);
    m_connection.execute(query);
    if (!query.next()) {
        query.finish();
        return std::nullopt;
    }
    const QString number = query.value(0).toString();
    const bool sameImport =
        query.value(1).toString() == r.operatorCode && query.value(2).toString() == r.originBranch &&
        query.value(3).toString() == r.originService &&
        db::dateFrom(query.value(4)) == r.originStart &&
        db::dateFrom(query.value(5)) == r.originEnd &&
        query.value(6).toString() == r.destinationBranch &&
        query.value(7).toString() == r.destinationService &&
        db::dateFrom(query.value(8)) == r.destinationStart &&
        db::dateFrom(query.value(9)) == r.destinationEnd &&
        query.value(10).toString() == r.columnList &&
        query.value(11).toString() == (r.copyDiners ? u"S"_s : u"N"_s);
    const QByteArray stored = query.value(12).toString().toUtf8();
    query.finish();
    if (!sameImport)
        throw RpcError(rpc::kInvalidParams,
                       u"A chave de idempotência %1 já foi usada pela importação nº %2, com "
                       "outros argumentos; use uma chave nova para cada importação."_s.arg(
                           r.idempotencyKey, number));
    m_log.note(u"ExportaCardapio: import %1 answered again for its Idempotency-Key %2"_s.arg(
        number, r.idempotencyKey));
    return DataPacket::fromJsonText(stored);
}

void MenuImporter::audit(const ImportRequest &r, const QString &outcome, const QString &message,
                         int observations, int days, const DataPacket *answer) {
    QSqlQuery &query = m_connection.prepared(sqlFor(m_connection.dialect()).audit);
    bind(query,
         {{u":DTHRIMPORT"_s, QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss"_s)},
          {u":CDOPERADOR"_s, r.operatorCode},
          {u":CDFILORIG"_s, r.originBranch},
          {u":CDSERVORIG"_s, r.originService},
          {u":DTINIORIG"_s, db::dateValue(r.originStart)},
          {u":DTFINORIG"_s, db::dateValue(r.originEnd)},
          {u":CDFILDEST"_s, r.destinationBranch},
          {u":CDSERVDEST"_s, r.destinationService},
          {u":DTINIDEST"_s, db::dateValue(r.destinationStart)},
          {u":DTFINDEST"_s, db::dateValue(r.destinationEnd)},
          {u":DSCOLUNAS"_s, r.columnList},
          {u":IDCOPCOMENS"_s, r.copyDiners ? u"S"_s : u"N"_s},
          {u":QTCOLUNAS"_s, int(r.columns.size())},
          {u":QTDIAS"_s, days},
          {u":QTOBSERV"_s, observations},
          {u":IDRESULTADO"_s, outcome},
          {u":DSRESULTADO"_s, message.isEmpty() ? QVariant() : QVariant(message.left(200))},
          {u":CDCHAVEIDEMP"_s, answer && !r.idempotencyKey.isEmpty()
                                   ? QVariant(r.idempotencyKey)
                                   : QVariant(QMetaType::fromType<QString>())},
          {u":DSLOGIMPORT"_s, answer && !r.idempotencyKey.isEmpty()
                                  ? QVariant(QString::fromUtf8(answer->toJsonText()))
                                  : QVariant(QMetaType::fromType<QString>())}});
    if (outcome == u"S"_s) {
        m_connection.execute(query); // part of the import's transaction
        return;
    }
    // After a refusal or a failure the import has been rolled back; the
    // audit row is written on its own and must not hide the first error.
    try {
        m_connection.execute(query);
    } catch (const pla::Exception &e) {
        m_log.note(u"audit row not written: "_s + e.message());
    }
}

} // namespace pla::server
