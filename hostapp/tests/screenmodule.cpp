// A stand-in for the import screen, built as lib PLA00121.so in a folder of
// its own for the host window's test. What it does is read from the
// application's dynamic property "hostTestScreen":
//   "add:N"  appends N columns (with three days of dishes from the 1st) to
//            the menu it was given, straight in the host's database, and
//            sets the flag; "add:N@D" the same with the dishes from day D+1;
//            both leave no widget with the focus, as a modal dialog that
//            closes leaves it;
//   "flag"   sets the flag and changes nothing;
//   "raise"  raises a DataError;
//   anything else leaves the flag false.
// The array it received is kept in the property "hostTestParams".

#include <core/exceptions.h>
#include <core/tdatetime.h>
#include <framework/dbconnection.h>

#include <QApplication>
#include <QSqlQuery>
#include <QVariant>
#include <QVariantList>
#include <QWidget>

#define SCREEN_EXPORT extern "C" __attribute__((visibility("default")))

using namespace Qt::StringLiterals;

namespace {

int scalar(QSqlQuery &query) {
    if (!query.exec() || !query.next()) {
        throw pla::DatabaseError(pla::fw::describeSqlError(query.lastError()));
    }
    return query.value(0).toInt();
}

void exec(QSqlQuery &query) {
    if (!query.exec()) {
        throw pla::DatabaseError(pla::fw::describeSqlError(query.lastError()));
    }
}

void appendColumn(const QString &branch, const QString &service, QDate month, int firstDay) {
    const QSqlDatabase db = pla::fw::dtmDBGeral().database();
    QSqlQuery next(db);
    next.prepare(u"SELECT COALESCE(MAX(NRSEQCNFMES), 0) + 1, COALESCE(MAX(NRORDCNFMES), 0) + 1 "
                 "FROM COLCNFMES WHERE CDFILIAL = :B AND CDSERVFILI = :S AND DTREFECNFMES = :M"_s);
    next.bindValue(u":B"_s, branch);
    next.bindValue(u":S"_s, service);
    next.bindValue(u":M"_s, month);
    const int sequence = scalar(next);
    const int order = next.value(1).toInt();

    QSqlQuery column(db);
    column.prepare(
        u"INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, "
        "NRORDCNFMES, CDTIPOPRAT, IDOPCCNFMES) VALUES (:B, :S, :M, :Q, :O, '06', 'S')"_s);
    column.bindValue(u":B"_s, branch);
    column.bindValue(u":S"_s, service);
    column.bindValue(u":M"_s, month);
    column.bindValue(u":Q"_s, sequence);
    column.bindValue(u":O"_s, order);
    exec(column);

    QSqlQuery day(db);
    day.prepare(u"INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, "
                "CDPRATO) VALUES (:B, :S, :M, :Q, :D, 'SOB05')"_s);
    for (int offset = 0; offset < 3; ++offset) {
        day.bindValue(u":B"_s, branch);
        day.bindValue(u":S"_s, service);
        day.bindValue(u":M"_s, month);
        day.bindValue(u":Q"_s, sequence);
        day.bindValue(u":D"_s, month.addDays(firstDay + offset));
        exec(day);
    }
}

} // namespace

SCREEN_EXPORT void IniProc(const QVariant &params) {
    const QVariantList array = params.toList();
    qApp->setProperty("hostTestParams", array);
    const QString mode = qApp->property("hostTestScreen").toString();
    auto *flag = reinterpret_cast<bool *>(quintptr(array.value(3).toULongLong()));
    if (mode == u"raise"_s) {
        throw pla::DataError(u"Servidor de cardápios fora do ar."_s);
    }
    if (mode.startsWith(u"add:"_s)) {
        const QDate month = pla::TDateTime(array.value(2).toDouble()).toDate();
        const QString count = mode.mid(4).section(u'@', 0, 0);
        const int firstDay = mode.section(u'@', 1, 1).toInt();
        for (int i = count.toInt(); i > 0; --i) {
            appendColumn(array.value(0).toString(), array.value(1).toString(), month, firstDay);
        }
        if (QWidget *focus = QApplication::focusWidget()) {
            focus->clearFocus();
        }
        *flag = true;
    } else if (mode == u"flag"_s) {
        *flag = true;
    }
}
