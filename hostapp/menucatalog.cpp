#include "menucatalog.h"

#include <core/exceptions.h>
#include <framework/dbconnection.h>

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

using namespace Qt::StringLiterals;

namespace {

const QString kBranchesOfOperator = u"SELECT F.CDFILIAL, F.NMFILIAL FROM OPERFILI O "
                                    "JOIN FILIAL F ON F.CDFILIAL = O.CDFILIAL "
                                    "WHERE O.CDOPERADOR = :CDOPERADOR ORDER BY F.CDFILIAL"_s;
const QString kBranchName = u"SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :CDFILIAL"_s;
const QString kOperatorName = u"SELECT NMOPERADOR FROM OPERADOR WHERE CDOPERADOR = :CDOPERADOR"_s;
const QString kServicesOfBranch = u"SELECT CDSERVFILI, NMSERVICO FROM SERVICO "
                                  "WHERE CDFILIAL = :CDFILIAL ORDER BY CDSERVFILI"_s;
const QString kMonthsWithMenu =
    u"SELECT DTREFECNFMES FROM CNFMES WHERE CDFILIAL = :CDFILIAL AND CDSERVFILI = :CDSERVFILI "
    "ORDER BY DTREFECNFMES DESC"_s;
const QString kMenuExists =
    u"SELECT 1 FROM CNFMES WHERE CDFILIAL = :CDFILIAL AND CDSERVFILI = :CDSERVFILI "
    "AND DTREFECNFMES = :DTREFECNFMES"_s;
const QString kMenuColumns =
    u"SELECT C.NRSEQCNFMES, C.NRORDCNFMES, C.CDTIPOPRAT, T.NMTIPOPRAT, C.IDOPCCNFMES "
    "FROM COLCNFMES C LEFT JOIN TIPOPRAT T ON T.CDTIPOPRAT = C.CDTIPOPRAT "
    "WHERE C.CDFILIAL = :CDFILIAL AND C.CDSERVFILI = :CDSERVFILI "
    "AND C.DTREFECNFMES = :DTREFECNFMES ORDER BY C.NRORDCNFMES"_s;
const QString kMenuDishes =
    u"SELECT D.NRSEQCNFMES, D.DTDIA, D.CDPRATO, P.NMPRATO "
    "FROM DIACNFMES D LEFT JOIN PRATO P ON P.CDFILIAL = D.CDFILIAL AND P.CDPRATO = D.CDPRATO "
    "WHERE D.CDFILIAL = :CDFILIAL AND D.CDSERVFILI = :CDSERVFILI "
    "AND D.DTREFECNFMES = :DTREFECNFMES"_s;
const QString kDinersOfMonth =
    u"SELECT DTDIA, QTCOMENS FROM COMENSDIA WHERE CDFILIAL = :CDFILIAL "
    "AND CDSERVFILI = :CDSERVFILI AND DTDIA >= :FIRSTDAY AND DTDIA <= :LASTDAY"_s;
const QString kImportLogOfMenu =
    u"SELECT DTHRIMPORT, CDOPERADOR, CDFILORIG, CDSERVORIG, DTINIORIG, DTFINORIG, "
    "DTINIDEST, DTFINDEST, DSCOLUNAS, IDCOPCOMENS, QTCOLUNAS, QTDIAS, QTOBSERV, "
    "IDRESULTADO, DSRESULTADO, NRIMPORTLOG, "
    "CASE WHEN DSLOGIMPORT IS NULL THEN 0 ELSE 1 END FROM IMPORTLOG "
    "WHERE CDFILDEST = :CDFILIAL AND CDSERVDEST = :CDSERVFILI "
    "AND DTINIDEST >= :FIRSTDAY AND DTINIDEST <= :LASTDAY "
    "ORDER BY DTHRIMPORT DESC, NRIMPORTLOG DESC"_s;
const QString kKeptLog = u"SELECT DSLOGIMPORT FROM IMPORTLOG WHERE NRIMPORTLOG = :NRIMPORTLOG"_s;

QSqlQuery run(const QSqlDatabase &database, const QString &statement,
              const QList<std::pair<QString, QVariant>> &values) {
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (!query.prepare(statement)) {
        throw pla::DatabaseError(pla::fw::describeSqlError(query.lastError()));
    }
    for (const auto &[name, value] : values) {
        query.bindValue(name, value);
    }
    if (!query.exec()) {
        throw pla::DatabaseError(pla::fw::describeSqlError(query.lastError()));
    }
    return query;
}

QList<std::pair<QString, QVariant>> menuValues(const MenuKey &key) {
    return {{u":CDFILIAL"_s, key.branch},
            {u":CDSERVFILI"_s, key.service},
            {u":DTREFECNFMES"_s, key.month}};
}

QList<std::pair<QString, QVariant>> monthValues(const MenuKey &key) {
    return {{u":CDFILIAL"_s, key.branch},
            {u":CDSERVFILI"_s, key.service},
            {u":FIRSTDAY"_s, key.month},
            {u":LASTDAY"_s, key.month.addMonths(1).addDays(-1)}};
}

QDate dateOf(const QVariant &value) {
    bool ok = false;
    const pla::TDateTime date = pla::fw::sqlDate(value, &ok);
    return ok ? date.toDate() : QDate();
}

QDateTime dateTimeOf(const QVariant &value) {
    bool ok = false;
    const pla::TDateTime date = pla::fw::sqlDate(value, &ok);
    return ok && !date.isNull() ? date.toDateTime() : QDateTime();
}

QList<CodeName> codeNames(QSqlQuery query) {
    QList<CodeName> list;
    while (query.next()) {
        list.append({query.value(0).toString(), query.value(1).toString()});
    }
    return list;
}

} // namespace

MenuCatalog::MenuCatalog(QSqlDatabase database)
    : m_database(std::move(database)) {}

QList<CodeName> MenuCatalog::branches(const QString &operatorCode) const {
    return codeNames(run(m_database, kBranchesOfOperator, {{u":CDOPERADOR"_s, operatorCode}}));
}

QString MenuCatalog::operatorName(const QString &operatorCode) const {
    QSqlQuery query = run(m_database, kOperatorName, {{u":CDOPERADOR"_s, operatorCode}});
    return query.next() ? query.value(0).toString() : QString();
}

QByteArray MenuCatalog::keptLog(qint64 importNumber) const {
    QSqlQuery query = run(m_database, kKeptLog, {{u":NRIMPORTLOG"_s, importNumber}});
    return query.next() ? query.value(0).toString().toUtf8() : QByteArray();
}

QString MenuCatalog::branchName(const QString &branch) const {
    QSqlQuery query = run(m_database, kBranchName, {{u":CDFILIAL"_s, branch}});
    return query.next() ? query.value(0).toString() : QString();
}

QList<CodeName> MenuCatalog::services(const QString &branch) const {
    return codeNames(run(m_database, kServicesOfBranch, {{u":CDFILIAL"_s, branch}}));
}

QList<QDate> MenuCatalog::months(const QString &branch, const QString &service) const {
    QSqlQuery query =
        run(m_database, kMonthsWithMenu, {{u":CDFILIAL"_s, branch}, {u":CDSERVFILI"_s, service}});
    QList<QDate> list;
    while (query.next()) {
        list.append(dateOf(query.value(0)));
    }
    return list;
}

bool MenuCatalog::menuExists(const MenuKey &key) const {
    return key.isValid() && run(m_database, kMenuExists, menuValues(key)).next();
}

MenuData MenuCatalog::menu(const MenuKey &key) const {
    if (!menuExists(key)) {
        throw pla::DataError(u"Cardápio não cadastrado."_s);
    }
    MenuData data;
    data.key = key;

    QHash<int, int> columnOfSequence;
    QSqlQuery columns = run(m_database, kMenuColumns, menuValues(key));
    while (columns.next()) {
        MenuColumn column;
        column.sequence = columns.value(0).toInt();
        column.order = columns.value(1).toInt();
        column.dishType = columns.value(2).toString();
        column.dishTypeName = columns.value(3).toString();
        column.option = columns.value(4).toString() == u"S"_s;
        columnOfSequence.insert(column.sequence, int(data.columns.size()));
        data.columns.append(column);
    }

    const int days = key.month.daysInMonth();
    data.diners.fill(-1, days);
    data.cells.resize(qsizetype(days) * data.columns.size());

    QSqlQuery dishes = run(m_database, kMenuDishes, menuValues(key));
    while (dishes.next()) {
        const auto column = columnOfSequence.constFind(dishes.value(0).toInt());
        const qint64 day = key.month.daysTo(dateOf(dishes.value(1)));
        if (column == columnOfSequence.cend() || day < 0 || day >= days) {
            continue;
        }
        data.cells[day * data.columns.size() + *column] = {dishes.value(2).toString(),
                                                           dishes.value(3).toString()};
    }

    QSqlQuery diners = run(m_database, kDinersOfMonth, monthValues(key));
    while (diners.next()) {
        const qint64 day = key.month.daysTo(dateOf(diners.value(0)));
        if (day >= 0 && day < days) {
            data.diners[day] = diners.value(1).toInt();
        }
    }
    return data;
}

QList<ImportLogEntry> MenuCatalog::importLog(const MenuKey &key) const {
    QSqlQuery query = run(m_database, kImportLogOfMenu, monthValues(key));
    QList<ImportLogEntry> list;
    while (query.next()) {
        ImportLogEntry entry;
        entry.when = dateTimeOf(query.value(0));
        entry.operatorCode = query.value(1).toString();
        entry.originBranch = query.value(2).toString();
        entry.originService = query.value(3).toString();
        entry.destinationBranch = key.branch;
        entry.originStart = dateOf(query.value(4));
        entry.originEnd = dateOf(query.value(5));
        entry.destinationStart = dateOf(query.value(6));
        entry.destinationEnd = dateOf(query.value(7));
        entry.columns = query.value(8).toString();
        entry.copiedDiners = query.value(9).toString() == u"S"_s;
        entry.columnCount = query.value(10).toInt();
        entry.dayCount = query.value(11).toInt();
        entry.observations = query.value(12).toInt();
        const QString result = query.value(13).toString();
        entry.result = result.isEmpty() ? QChar() : result.at(0);
        entry.resultText = query.value(14).toString();
        entry.number = query.value(15).toLongLong();
        entry.hasKeptLog = query.value(16).toInt() == 1;
        list.append(entry);
    }
    return list;
}
