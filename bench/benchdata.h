#pragma once

// Menus for the read benchmarks, written through the server's own database
// layer and schema (db::ensureSchema), as pla-bench-import makes its data.

#include <core/rpcclient.h>
#include <core/signin.h>
#include <db/database.h>
#include <db/passwords.h>
#include <db/schema.h>

#include <QDate>
#include <QString>
#include <QStringList>

namespace pla::bench {

using namespace Qt::StringLiterals;

inline constexpr int kBenchDishes = 200;

// "INSERT INTO T (cols) VALUES (...), (...)" in chunks of rows.
inline void insertRows(db::Connection &connection, const QString &head, const QStringList &rows) {
    constexpr qsizetype kChunk = 400;
    for (qsizetype at = 0; at < rows.size(); at += kChunk)
        connection.exec(head + rows.mid(at, kChunk).join(u", "_s));
}

// The benchmarks' operator: BENCH with this password, in every branch.
inline const QString kBenchOperator = u"BENCH"_s;
inline const QString kBenchPassword = u"bench-senha"_s;

// Gives the operator BENCH (registered already or not) its password and
// every branch of the database.
inline void seedBenchOperator(db::Connection &connection) {
    connection.exec(u"INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) SELECT 'BENCH', 'Bench' "
                    "WHERE NOT EXISTS (SELECT 1 FROM OPERADOR WHERE CDOPERADOR = 'BENCH')"_s);
    connection.exec(u"INSERT INTO SENHAOPER (CDOPERADOR, DSHASHSENHA) VALUES ('BENCH', '%1')"_s.arg(
        db::passwords::hash(kBenchPassword.toUtf8())));
    connection.exec(u"INSERT INTO OPERFILI (CDOPERADOR, CDFILIAL) SELECT 'BENCH', CDFILIAL "
                    "FROM FILIAL WHERE CDFILIAL NOT IN (SELECT CDFILIAL FROM OPERFILI "
                    "WHERE CDOPERADOR = 'BENCH')"_s);
}

// A session of BENCH on the server at port.
inline QString benchSession(quint16 port) {
    RpcEndpoint endpoint;
    endpoint.port = port;
    return signIn(endpoint, kBenchOperator, kBenchPassword).token;
}

struct BenchMenu {
    QString service;  // of branch 0001
    int columns = 0;  // dish-type columns, in display order
    bool days = true; // a dish in every day of every column, and the diners
};

// Branch 0001 with the menus of `month` given, the lead-time parameter and
// kBenchDishes dishes; dish-type names vary in length and carry accents, as
// real ones do.
inline void seedMenus(db::Connection &connection, QDate month, const QList<BenchMenu> &menus) {
    db::ensureSchema(connection);
    db::Transaction transaction(connection, db::Connection::TransactionKind::Write);
    const QString monthText = u"'%1'"_s.arg(month.toString(Qt::ISODate));
    connection.exec(u"INSERT INTO PARAMETRO (NRPARAMETRO, QTDIASANTEC) VALUES (1, 3)"_s);
    connection.exec(u"INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROCFILI, IDRESCFILI) VALUES "
                    "('0001', 'Filial Central', '2000-01-01', 'N')"_s);
    QStringList types, dishes;
    for (int t = 1; t <= 99; ++t)
        types << u"('%1', '%2')"_s.arg(t, 2, 10, QLatin1Char('0'))
                     .arg(t % 3 ? u"Prato %1"_s.arg(t) : u"Guarnição %1"_s.arg(t));
    for (int d = 1; d <= kBenchDishes; ++d)
        dishes << u"('0001', 'P%1', 'Prato nº %1 à moda')"_s.arg(d, 5, 10, QLatin1Char('0'));
    insertRows(connection, u"INSERT INTO TIPOPRAT (CDTIPOPRAT, NMTIPOPRAT) VALUES "_s, types);
    insertRows(connection, u"INSERT INTO PRATO (CDFILIAL, CDPRATO, NMPRATO) VALUES "_s, dishes);
    for (const BenchMenu &menu : menus) {
        const QString service = u"'%1'"_s.arg(menu.service);
        connection.exec(u"INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDTIPOSERV) "
                        "VALUES ('0001', %1, 'Serviço', 'N')"_s.arg(service));
        connection.exec(u"INSERT INTO CNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES) VALUES "
                        "('0001', %1, %2)"_s.arg(service, monthText));
        QStringList columns, days, diners;
        for (int c = 1; c <= menu.columns; ++c) {
            columns << u"('0001', %1, %2, %3, %3, '%4', '%5')"_s.arg(service, monthText)
                           .arg(c)
                           .arg((c - 1) % 99 + 1, 2, 10, QLatin1Char('0'))
                           .arg(c % 4 ? u"N"_s : u"S"_s);
            if (!menu.days)
                continue;
            for (int d = 0; d < month.daysInMonth(); ++d)
                days << u"('0001', %1, %2, %3, '%4', 'P%5')"_s.arg(service, monthText)
                            .arg(c)
                            .arg(month.addDays(d).toString(Qt::ISODate))
                            .arg((c * 7 + d) % kBenchDishes + 1, 5, 10, QLatin1Char('0'));
        }
        if (menu.days)
            for (int d = 0; d < month.daysInMonth(); ++d)
                diners << u"('0001', %1, '%2', %3)"_s
                              .arg(service, month.addDays(d).toString(Qt::ISODate))
                              .arg(100 + d * 3);
        insertRows(connection,
                   u"INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, "
                   "NRORDCNFMES, CDTIPOPRAT, IDOPCCNFMES) VALUES "_s,
                   columns);
        insertRows(connection,
                   u"INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, "
                   "DTDIA, CDPRATO) VALUES "_s,
                   days);
        insertRows(connection,
                   u"INSERT INTO COMENSDIA (CDFILIAL, CDSERVFILI, DTDIA, QTCOMENS) VALUES "_s,
                   diners);
    }
    transaction.commit();
}

} // namespace pla::bench
