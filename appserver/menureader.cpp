#include "menureader.h"

#include "rpcerror.h"

#include <db/database.h>

#include <QSqlQuery>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

const QString kLeadTimeSql = u"SELECT QTDIASANTEC FROM PARAMETRO WHERE NRPARAMETRO = 1"_s;

const QString kOriginColumnsSql =
    u"SELECT C.CDTIPOPRAT, T.NMTIPOPRAT, C.IDOPCCNFMES, C.CDFILIAL, C.CDSERVFILI, "
    "C.DTREFECNFMES, C.NRSEQCNFMES, C.NRORDCNFMES "
    "FROM COLCNFMES C JOIN TIPOPRAT T ON T.CDTIPOPRAT = C.CDTIPOPRAT "
    "WHERE C.CDFILIAL = :CDFILIAL AND C.CDSERVFILI = :CDSERVFILI "
    "AND C.DTREFECNFMES = :DTREFECNFMES "
    "ORDER BY C.NRORDCNFMES, C.NRSEQCNFMES"_s;

const QString kMonthsSql =
    u"SELECT CDFILIAL, CDSERVFILI, DTREFECNFMES FROM CNFMES "
    "WHERE CDFILIAL = :CDFILIAL AND CDSERVFILI = :CDSERVFILI ORDER BY DTREFECNFMES"_s;

const QString kBranchAndServiceSql =
    u"SELECT (SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL = :CDFILIAL), "
    "(SELECT COUNT(*) FROM SERVICO WHERE CDFILIAL = :CDFILIAL2 AND CDSERVFILI = :CDSERVFILI)"_s;

void addText(PacketWriter &writer, const QString &text) {
    const QByteArray utf8 = text.toUtf8();
    writer.addString(std::string_view(utf8.constData(), size_t(utf8.size())));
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
    QSqlQuery &query = m_connection.prepared(kLeadTimeSql);
    m_connection.execute(query);
    if (!query.next()) {
        query.finish();
        throw RpcError(rpc::kRefused,
                       u"Parâmetro de dias de antecedência (QTDIASANTEC) não cadastrado."_s);
    }
    const qint64 days = query.value(0).toLongLong();
    query.finish();
    return days;
}

RawJson MenuReader::originColumns(const QString &branch, const QString &service, QDate month) {
    const QDate first(month.year(), month.month(), 1);
    QSqlQuery &query = m_connection.prepared(kOriginColumnsSql);
    query.bindValue(u":CDFILIAL"_s, branch);
    query.bindValue(u":CDSERVFILI"_s, service);
    query.bindValue(u":DTREFECNFMES"_s, db::dateValue(first));
    m_connection.execute(query);
    PacketWriter packet(originColumnFields());
    while (query.next()) {
        packet.beginRow();
        packet.addString("N");
        for (int column = 0; column < 5; ++column)
            addText(packet, query.value(column).toString());
        packet.addDate(db::dateFrom(query.value(5)));
        packet.addNumber(query.value(6).toDouble());
        packet.addNumber(query.value(7).toDouble());
        packet.endRow();
    }
    query.finish();
    if (packet.rowCount() == 0)
        requireBranchAndService(branch, service);
    return {packet.finish()};
}

RawJson MenuReader::monthsWithMenu(const QString &branch, const QString &service) {
    QSqlQuery &query = m_connection.prepared(kMonthsSql);
    query.bindValue(u":CDFILIAL"_s, branch);
    query.bindValue(u":CDSERVFILI"_s, service);
    m_connection.execute(query);
    PacketWriter packet(monthFields());
    while (query.next()) {
        const QDate month = db::dateFrom(query.value(2));
        packet.beginRow();
        addText(packet, query.value(0).toString());
        addText(packet, query.value(1).toString());
        packet.addDate(month);
        addText(packet, month.toString(u"MM/yyyy"_s));
        packet.endRow();
    }
    query.finish();
    if (packet.rowCount() == 0)
        requireBranchAndService(branch, service);
    return {packet.finish()};
}

void MenuReader::requireBranchAndService(const QString &branch, const QString &service) {
    QSqlQuery &query = m_connection.prepared(kBranchAndServiceSql);
    query.bindValue(u":CDFILIAL"_s, branch);
    query.bindValue(u":CDFILIAL2"_s, branch);
    query.bindValue(u":CDSERVFILI"_s, service);
    m_connection.execute(query);
    query.next();
    const bool branchKnown = query.value(0).toInt() > 0;
    const bool serviceKnown = query.value(1).toInt() > 0;
    query.finish();
    if (!branchKnown)
        throw RpcError(rpc::kRefused, u"Filial "_s + branch + u" não cadastrada."_s);
    if (!serviceKnown)
        throw RpcError(rpc::kRefused,
                       u"Serviço "_s + service + u" não cadastrado na filial "_s + branch + u'.');
}

} // namespace pla::server
