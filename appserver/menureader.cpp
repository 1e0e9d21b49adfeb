#include "menureader.h"

#include "rpcerror.h"

#include <db/direct/connection.h>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

const char kLeadTimeSql[] = "SELECT QTDIASANTEC FROM PARAMETRO WHERE NRPARAMETRO = 1";

const char kOriginColumnsSql[] =
    "SELECT C.CDTIPOPRAT, T.NMTIPOPRAT, C.IDOPCCNFMES, C.CDFILIAL, C.CDSERVFILI, "
    "C.DTREFECNFMES, C.NRSEQCNFMES, C.NRORDCNFMES "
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

RawJson MenuReader::originColumns(const QString &branch, const QString &service, QDate month) {
    const QDate first(month.year(), month.month(), 1);
    db::direct::Rows rows = m_connection.query(kOriginColumnsSql, {branch, service, first});
    PacketWriter packet(originColumnFields());
    while (rows.next()) {
        packet.beginRow();
        packet.addString("N");
        for (int column = 0; column < 5; ++column)
            packet.addString(rows.text(column));
        packet.addDate(rows.date(5));
        packet.addNumber(rows.number(6));
        packet.addNumber(rows.number(7));
        packet.endRow();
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
