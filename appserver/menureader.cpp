#include "menureader.h"

#include "dishtypenames.h"
#include "rpcerror.h"

#include <db/direct/connection.h>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

const char kLeadTimeSql[] = "SELECT QTDIASANTEC FROM PARAMETRO WHERE NRPARAMETRO = 1";

// The branch, service and month of every row are the ones asked for (codes
// compare byte for byte, a stored month is always in ISO form): they come
// from the parameters. SQLite takes the dish-type names from DishTypeNames
// instead of joining TIPOPRAT per call; PostgreSQL, a round trip away,
// joins.
const char kOriginColumnsSql[] =
    "SELECT CDTIPOPRAT, IDOPCCNFMES, NRSEQCNFMES, NRORDCNFMES FROM COLCNFMES "
    "WHERE CDFILIAL = $1 AND CDSERVFILI = $2 AND DTREFECNFMES = $3 "
    "ORDER BY NRORDCNFMES, NRSEQCNFMES";
const char kOriginColumnsJoinedSql[] =
    "SELECT C.CDTIPOPRAT, C.IDOPCCNFMES, C.NRSEQCNFMES, C.NRORDCNFMES, T.NMTIPOPRAT "
    "FROM COLCNFMES C JOIN TIPOPRAT T ON T.CDTIPOPRAT = C.CDTIPOPRAT "
    "WHERE C.CDFILIAL = $1 AND C.CDSERVFILI = $2 AND C.DTREFECNFMES = $3 "
    "ORDER BY C.NRORDCNFMES, C.NRSEQCNFMES";

const char kMonthsSql[] = "SELECT CDFILIAL, CDSERVFILI, DTREFECNFMES FROM CNFMES "
                          "WHERE CDFILIAL = $1 AND CDSERVFILI = $2 ORDER BY DTREFECNFMES";

const char kBranchAndServiceSql[] =
    "SELECT (SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL = $1), "
    "(SELECT COUNT(*) FROM SERVICO WHERE CDFILIAL = $1 AND CDSERVFILI = $2)";

// MM/yyyy without a QString.
std::string_view monthText(QDate month, char (&buffer)[8]) {
    const int m = month.month();
    const int y = month.year();
    buffer[0] = char('0' + m / 10);
    buffer[1] = char('0' + m % 10);
    buffer[2] = '/';
    buffer[3] = char('0' + y / 1000 % 10);
    buffer[4] = char('0' + y / 100 % 10);
    buffer[5] = char('0' + y / 10 % 10);
    buffer[6] = char('0' + y % 10);
    return {buffer, 7};
}

} // namespace

QList<PacketField> MenuReader::originColumnFields() {
    return {{u"IDMARCADO"_s, FieldType::FixedString, 1}, {u"CDTIPOPRAT"_s, FieldType::String, 2},
            {u"NMTIPOPRAT"_s, FieldType::String, 15},    {u"IDOPCCNFMES"_s, FieldType::String, 1},
            {u"CDFILIAL"_s, FieldType::String, 4},       {u"CDSERVFILI"_s, FieldType::String, 5},
            {u"DTREFECNFMES"_s, FieldType::DateTime, 0}, {u"NRSEQCNFMES"_s, FieldType::Float, 0},
            {u"NRORDCNFMES"_s, FieldType::Float, 0}};
}

QList<PacketField> MenuReader::monthFields() {
    return {{u"CDFILIAL"_s, FieldType::String, 4},
            {u"CDSERVFILI"_s, FieldType::String, 5},
            {u"DTREFECNFMES"_s, FieldType::DateTime, 0},
            {u"DTMES"_s, FieldType::String, 8}};
}

qint64 MenuReader::leadTimeDays() {
    db::direct::Rows rows = m_connection.query(kLeadTimeSql);
    if (!rows.next())
        throw RpcError(rpc::kRefused,
                       u"Parâmetro de dias de antecedência (QTDIASANTEC) não cadastrado."_s);
    return rows.integer(0);
}

RawJson MenuReader::originColumns(const QString &operatorCode, const QString &branch,
                                  const QString &service, QDate month) {
    const QDate first(month.year(), month.month(), 1);
    const QByteArray branchText = branch.toUtf8();
    const QByteArray serviceText = service.toUtf8();
    PacketWriter packet(originColumnFields());
    auto addRow = [&](const db::direct::Rows &rows, std::string_view name) {
        packet.beginRow();
        packet.addString("N");
        packet.addString(rows.text(0));
        packet.addString(name);
        packet.addString(rows.text(1));
        packet.addString(std::string_view(branchText.constData(), size_t(branchText.size())));
        packet.addString(std::string_view(serviceText.constData(), size_t(serviceText.size())));
        packet.addDate(first);
        packet.addNumber(rows.number(2));
        packet.addNumber(rows.number(3));
        packet.endRow();
    };
    requireAccess(operatorCode, branch);
    if (m_connection.isPostgres()) {
        db::direct::Rows rows =
            m_connection.query(kOriginColumnsJoinedSql, {branchText, serviceText, first});
        while (rows.next())
            addRow(rows, rows.text(4));
    } else {
        const DishTypeNames &names = DishTypeNames::of(m_connection);
        db::direct::Rows rows =
            m_connection.query(kOriginColumnsSql, {branchText, serviceText, first});
        while (rows.next())
            if (const std::string *name = names.find(rows.text(0))) // as a join would
                addRow(rows, *name);
    }
    if (packet.rowCount() == 0)
        requireBranchAndService(branch, service);
    return {packet.finish()};
}

RawJson MenuReader::monthsWithMenu(const QString &branch, const QString &service) {
    db::direct::Rows rows = m_connection.query(kMonthsSql, {branch, service});
    PacketWriter packet(monthFields());
    char buffer[8];
    while (rows.next()) {
        const QDate month = rows.date(2);
        packet.beginRow();
        packet.addString(rows.text(0));
        packet.addString(rows.text(1));
        packet.addDate(month);
        if (month.isValid() && month.year() >= 0 && month.year() <= 9999) {
            packet.addString(monthText(month, buffer));
        } else {
            const QByteArray text = month.toString(u"MM/yyyy"_s).toUtf8();
            packet.addString(std::string_view(text.constData(), size_t(text.size())));
        }
        packet.endRow();
    }
    if (packet.rowCount() == 0)
        requireBranchAndService(branch, service);
    return {packet.finish()};
}

void MenuReader::requireAccess(const QString &operatorCode, const QString &branch) {
    db::direct::Rows rows = m_connection.query(
        "SELECT (SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL = $2), "
        "(SELECT COUNT(*) FROM OPERFILI WHERE CDOPERADOR = $1 AND CDFILIAL = $2)",
        {operatorCode, branch});
    rows.next();
    if (rows.integer(0) > 0 && rows.integer(1) == 0)
        throw RpcError(rpc::kUnauthorized,
                       u"Operador "_s + operatorCode + u" sem acesso à filial "_s + branch + u'.');
}

void MenuReader::requireBranchAndService(const QString &branch, const QString &service) {
    db::direct::Rows rows = m_connection.query(kBranchAndServiceSql, {branch, service});
    rows.next();
    const bool branchKnown = rows.integer(0) > 0;
    const bool serviceKnown = rows.integer(1) > 0;
    if (!branchKnown)
        throw RpcError(rpc::kRefused, u"Filial "_s + branch + u" não cadastrada."_s);
    if (!serviceKnown)
        throw RpcError(rpc::kRefused,
                       u"Serviço "_s + service + u" não cadastrado na filial "_s + branch + u'.');
}

} // namespace pla::server
