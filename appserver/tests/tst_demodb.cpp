// The demonstration data: complete for the three months around any day,
// refusing to overwrite unless forced, and giving imports between branches
// the observations the log is for. Also the pla-demodb program.
#include "serverfixture.h"

#include <calllog.h>
#include <menuimport.h>

#include <db/demodata.h>
#include <db/direct/connection.h>

#include <QProcess>
#include <QSet>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace pla;
using namespace pla::test;

// Every test that looks at the data first calls createDemoData with its force flag set, so no test
// depends on what an earlier one left in the shared database. Only the program test works on a
// file of its own.
class DemoDataTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase_data() { addBackendRows(); }
    // Qt Test goes through the backend rows inside each test function. With one backend available
    // the database therefore lasts for the whole run; with two it is rebuilt at each switch and
    // shared only by the data rows of one function. A backend that is unavailable is skipped
    // before m_db is touched.
    void init() {
        QFETCH_GLOBAL(QString, backend);
        const QString reason = unavailableReason(backend);
        if (!reason.isEmpty())
            QSKIP(qPrintable(reason));
        if (!m_db || m_dbBackend != backend) {
            m_db = std::make_unique<TestDatabase>(backend);
            m_dbBackend = backend;
        }
    }
    // init() leaves the database open between tests, so it is let go once here, after the last of
    // them.
    void cleanupTestCase() { m_db.reset(); }

    void everyMonthAroundTodayIsComplete_data() {
        QTest::addColumn<QDate>("today");
        QTest::newRow("first of the month") << QDate(2026, 2, 1);
        QTest::newRow("mid month") << QDate(2026, 2, 10);
        QTest::newRow("last of the month") << QDate(2026, 2, 28);
        // February 2028 has 29 days, so each column and each menu of that month must count 29
        // rather than 28.
        QTest::newRow("leap February, January next year") << QDate(2028, 2, 29);
        // The following month falls in another year: the expected set is 2026-11-01, 2026-12-01
        // and 2027-01-01.
        QTest::newRow("December") << QDate(2026, 12, 31);
    }
    void everyMonthAroundTodayIsComplete() {
        QFETCH(QDate, today);
        TestDatabase &db = *m_db;
        // The true is the force flag; without it the second data row would be refused, because the
        // first has already filled the database.
        db::createDemoData(db.connection(), {today, true});
        // Counting months from the first keeps the dates at the first: 2026-12-31 less one month
        // would be 2026-11-30, which is no reference month.
        const QDate month(today.year(), today.month(), 1);

        QSet<QString> months;
        for (const QVariantList &row : db.rows(u"SELECT DISTINCT DTREFECNFMES FROM CNFMES"_s))
            months << row.at(0).toString();
        // Comparing whole sets catches a month too many as well as one that is missing.
        QCOMPARE(months, (QSet<QString>{month.addMonths(-1).toString(Qt::ISODate),
                                        month.toString(Qt::ISODate),
                                        month.addMonths(1).toString(Qt::ISODate)}));

        // Every column has a dish on every day of its month, and every menu
        // has its diners on every day.
        for (const QVariantList &row :
             db.rows(u"SELECT C.DTREFECNFMES, COUNT(D.DTDIA) FROM COLCNFMES C LEFT JOIN "
                     "DIACNFMES D ON D.CDFILIAL = C.CDFILIAL AND D.CDSERVFILI = C.CDSERVFILI AND "
                     "D.DTREFECNFMES = C.DTREFECNFMES AND D.NRSEQCNFMES = C.NRSEQCNFMES "
                     "GROUP BY C.CDFILIAL, C.CDSERVFILI, C.DTREFECNFMES, C.NRSEQCNFMES"_s))
            QCOMPARE(row.at(1).toInt(),
                     QDate::fromString(row.at(0).toString(), Qt::ISODate).daysInMonth());
        // The LEFT JOIN keeps a menu without diners as a row with count 0, which then fails.
        // BETWEEN includes both ends, so the end must be the last day itself: 2026-02-01 plus a
        // month is 2026-03-01, less a day 2026-02-28. PostgreSQL needs the cast because adding an
        // interval to a date gives a timestamp.
        for (const QVariantList &row :
             db.rows(u"SELECT M.DTREFECNFMES, COUNT(C.DTDIA) FROM CNFMES M LEFT JOIN COMENSDIA C "
                     "ON C.CDFILIAL = M.CDFILIAL AND C.CDSERVFILI = M.CDSERVFILI AND C.DTDIA "
                     "BETWEEN M.DTREFECNFMES AND "_s +
                     (db.isPostgres() ? u"CAST(M.DTREFECNFMES + INTERVAL '1 month' - INTERVAL "
                                        "'1 day' AS DATE)"_s
                                      : u"date(M.DTREFECNFMES, '+1 month', '-1 day')"_s) +
                     u" GROUP BY M.CDFILIAL, M.CDSERVFILI, M.DTREFECNFMES"_s))
            QCOMPARE(row.at(1).toInt(),
                     QDate::fromString(row.at(0).toString(), Qt::ISODate).daysInMonth());

        // Branches still working have days of this month open after their
        // processing date and the lead time.
        const int lead = db.value(u"SELECT QTDIASANTEC FROM PARAMETRO"_s).toInt();
        const QList<QVariantList> open =
            db.rows(u"SELECT CDFILIAL, DTPROCFILI FROM FILIAL WHERE IDRESCFILI = 'N'"_s);
        // Without this an empty result would skip the loop below and the test would pass having
        // checked nothing.
        QVERIFY(open.size() >= 3);
        for (const QVariantList &row : open) {
            const QDate processed = QDate::fromString(row.at(1).toString(), Qt::ISODate);
            // The first open day is the processing date plus the lead plus one. With a lead of 5,
            // say, and a month ending on the 28th, a processing date of the 22nd just passes (22 +
            // 6 = 28) and the 23rd fails.
            QVERIFY2(processed.addDays(lead + 1) <= month.addMonths(1).addDays(-1),
                     qPrintable(row.at(0).toString()));
            // The other bound: a processing date may lie in the previous month but no earlier.
            QVERIFY(processed >= month.addMonths(-1));
        }
    }

    void demoHasWhatTheDialogNeeds() {
        TestDatabase &db = *m_db;
        db::createDemoData(db.connection(), {QDate(2026, 2, 10), true});
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM FILIAL WHERE IDRESCFILI = 'S'"_s).toInt(), 1);
        // The accents also show that non-ASCII text survives being written and read back.
        QCOMPARE(db.value(u"SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = '0002'"_s).toString(),
                 u"Restaurante São José"_s);
        QVERIFY(db.value(u"SELECT COUNT(*) FROM SERVICO WHERE IDTIPOSERV = 'N'"_s).toInt() > 0);
        QVERIFY(db.value(u"SELECT COUNT(*) FROM SERVICO WHERE IDTIPOSERV <> 'N'"_s).toInt() > 0);
        QVERIFY(db.value(u"SELECT COUNT(*) FROM COLCNFMES WHERE IDOPCCNFMES = 'S'"_s).toInt() > 0);
        // ADMIN works in every branch, someone else in fewer.
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM OPERFILI WHERE CDOPERADOR = 'ADMIN'"_s).toInt(),
                 db.value(u"SELECT COUNT(*) FROM FILIAL"_s).toInt());
        // The inner query counts branches per operator and the outer takes the smallest count, so
        // one operator with fewer branches than exist is enough. An operator with no row in
        // OPERFILI forms no group and is not counted as 0.
        QVERIFY(db.value(u"SELECT MIN(N) FROM (SELECT COUNT(*) AS N FROM OPERFILI GROUP BY "
                         "CDOPERADOR) X"_s)
                    .toInt() < db.value(u"SELECT COUNT(*) FROM FILIAL"_s).toInt());
        // The host's branch lookup of the dialog finds services of type N.
        QVERIFY(db.value(u"SELECT COUNT(*) FROM SERVICO WHERE CDFILIAL = '0001' AND IDTIPOSERV "
                         "= 'N' AND CDSERVFILI = '00001'"_s)
                    .toInt() == 1);
    }

    void dataIsReplacedOnlyWhenForced() {
        TestDatabase &db = *m_db;
        db::createDemoData(db.connection(), {QDate(2026, 2, 10), true});
        // A log row is put in by hand so that the count of 0 after the forced run proves that the
        // log was emptied, not that it had been empty all along.
        db.exec(u"INSERT INTO IMPORTLOG (DTHRIMPORT, CDOPERADOR, CDFILORIG, CDSERVORIG, "
                "DTINIORIG, DTFINORIG, CDFILDEST, CDSERVDEST, DTINIDEST, DTFINDEST, DSCOLUNAS, "
                "IDCOPCOMENS, QTCOLUNAS, QTDIAS, QTOBSERV, IDRESULTADO) VALUES ('2026-02-10 "
                "10:00:00', 'ADMIN', '0001', '00001', '2026-01-01', '2026-01-31', '0001', "
                "'00001', '2026-02-20', '2026-02-28', '001_', 'S', 1, 9, 0, 'S')"_s);
        const QStringList before = db.snapshot({u"FILIAL"_s, u"CNFMES"_s, u"IMPORTLOG"_s});
        try {
            // A different month from the first run makes a partial overwrite visible, since menus
            // written for May would change the snapshot of CNFMES.
            db::createDemoData(db.connection(), {QDate(2026, 5, 10), false});
            QFAIL("existing data was replaced without force");
        } catch (const DataError &e) {
            QVERIFY(e.message().contains(u"--force"_s));
        }
        // The refusal must come without any lasting change, in the menus, the branches or the log.
        QCOMPARE(db.snapshot({u"FILIAL"_s, u"CNFMES"_s, u"IMPORTLOG"_s}), before);

        db::createDemoData(db.connection(), {QDate(2026, 5, 10), true});
        QCOMPARE(db.value(u"SELECT COUNT(*) FROM IMPORTLOG"_s).toInt(), 0);
        // May's data starts one month earlier, in April. Had February's rows survived, the minimum
        // would be 2026-01-01.
        QCOMPARE(db.value(u"SELECT MIN(DTREFECNFMES) FROM CNFMES"_s).toString(), u"2026-04-01"_s);
    }

    void importsBetweenBranchesGiveObservations() {
        TestDatabase &db = *m_db;
        db::createDemoData(db.connection(), {QDate(2026, 2, 10), true});
        // Collects the origin's column numbers in the request's text form, three digits and an
        // underscore each: columns 1 and 2 become "001_002_".
        QString everyColumn;
        for (const QVariantList &row :
             db.rows(u"SELECT NRSEQCNFMES FROM COLCNFMES WHERE CDFILIAL = '0001' AND "
                     "CDSERVFILI = '00001' AND DTREFECNFMES = '2026-01-01'"_s))
            everyColumn += QString::number(row.at(0).toInt()).rightJustified(3, u'0') + u'_';
        // The values are matched to the fields by position, so their order must follow the
        // struct's declaration. The first empty braces are the column list, filled by the loop
        // below from the same text.
        server::ImportRequest request{u"0001"_s,
                                      u"00001"_s,
                                      QDate(2026, 1, 1),
                                      QDate(2026, 1, 31),
                                      u"0002"_s,
                                      u"00001"_s,
                                      QDate(2026, 2, 20),
                                      QDate(2026, 2, 28),
                                      {},
                                      everyColumn,
                                      true,
                                      true,
                                      u"ADMIN"_s,
                                      false,
                                      {}};
        // Each column takes four characters, so "001_002_" is read at 0 and 4, giving 1 and 2.
        // This holds for numbers up to 999; a fourth digit would shift everything after it.
        for (qsizetype at = 0; at < everyColumn.size(); at += 4)
            request.columns << everyColumn.mid(at, 3).toInt();
        server::CallLog log([](const QString &) {});
        // The connection is a temporary that lives to the end of this statement, long enough for
        // run(); the packet is held by value and read after the connection has gone.
        const DataPacket packet = server::MenuImporter(*db::direct::open(db.target()), log).run(request);
        QSet<QString> codes;
        for (const QVariantList &row : packet.rows())
            codes << row.at(0).toString();
        // Both codes must occur and no other may; how often each occurs is not checked.
        QCOMPARE(codes, (QSet<QString>{u"1"_s, u"2"_s}));
    }

    // What the desktop demo offers: the dialog opens on 0001/00001 of this
    // month; an import from its previous month is clean, one from another
    // branch logs dishes missing at 0001 (code 1) and dishes it names
    // otherwise (code 2). The request is the dialog's: every origin column,
    // the whole origin month, from the first permitted day to the month end.
    void importsIntoTheDemoMenu_data() {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QString>("origin");
        QTest::addColumn<int>("month"); // -1 previous, 0 current
        QTest::addColumn<QString>("operatorCode");
        QTest::addColumn<QStringList>("missing"); // dishes of code 1
        QTest::addColumn<QStringList>("renamed"); // dishes of code 2

        // An empty list is an expectation too: the import must then log no dish of that kind.
        const QStringList none;
        const QStringList missingFrom0002{u"PRI08"_s, u"SOB06"_s};
        const QStringList renamedAt0002{u"ARR02"_s, u"SAL03"_s};
        QTest::newRow("0001, previous month")
            << QDate(2026, 2, 10) << u"0001"_s << -1 << u"MARIA"_s << none << none;
        // On the last day of February the destination still has to be a range of days, which rests
        // on the processing date the demo data gives branch 0001.
        QTest::newRow("0001, previous month, late in February")
            << QDate(2026, 2, 28) << u"0001"_s << -1 << u"ADMIN"_s << none << none;
        QTest::newRow("0002, previous month") << QDate(2026, 2, 10) << u"0002"_s << -1 << u"MARIA"_s
                                              << missingFrom0002 << renamedAt0002;
        // Month 0 makes origin and destination the same month, in different branches.
        QTest::newRow("0002, current month, late in February")
            << QDate(2026, 2, 28) << u"0002"_s << 0 << u"MARIA"_s << missingFrom0002
            << renamedAt0002;
        // On the first of the month the origin is the month just begun, 2026-03-01 to 2026-03-31,
        // most of it still ahead of today.
        QTest::newRow("0002, current month, first of the month")
            << QDate(2026, 3, 1) << u"0002"_s << 0 << u"ADMIN"_s << missingFrom0002
            << renamedAt0002;
        QTest::newRow("0003, current month") << QDate(2026, 2, 10) << u"0003"_s << 0 << u"ADMIN"_s
                                             << QStringList{u"VEG05"_s} << QStringList{u"PRI05"_s};
    }
    void importsIntoTheDemoMenu() {
        QFETCH(QDate, today);
        QFETCH(QString, origin);
        QFETCH(int, month);
        QFETCH(QString, operatorCode);
        QFETCH(QStringList, missing);
        QFETCH(QStringList, renamed);
        TestDatabase &db = *m_db;
        db::createDemoData(db.connection(), {today, true});

        const QDate thisMonth(today.year(), today.month(), 1);
        // For 2026-02-10, -1 gives 2026-01-01 and 0 gives 2026-02-01.
        const QDate originMonth = thisMonth.addMonths(month);
        const QDate processed = QDate::fromString(
            db.value(u"SELECT DTPROCFILI FROM FILIAL WHERE CDFILIAL = '0001'"_s).toString(),
            Qt::ISODate);
        const int lead = db.value(u"SELECT QTDIASANTEC FROM PARAMETRO"_s).toInt();
        server::ImportRequest request;
        request.originBranch = origin;
        request.originService = u"00001"_s;
        request.originStart = originMonth;
        request.originEnd = originMonth.addMonths(1).addDays(-1);
        request.destinationBranch = u"0001"_s;
        request.destinationService = u"00001"_s;
        // The first day after the processing date and the lead time, the same sum
        // everyMonthAroundTodayIsComplete checks for every working branch.
        request.destinationStart = processed.addDays(lead + 1);
        request.destinationEnd = thisMonth.addMonths(1).addDays(-1);
        // The strict comparison asks for at least two days, so that the import has a real range to
        // fill.
        QVERIFY(request.destinationStart < request.destinationEnd);
        // The query follows the menu's own column order, and the loop fills the numbers and their
        // text form together so that the two cannot disagree.
        for (const QVariantList &row :
             db.rows(u"SELECT NRSEQCNFMES FROM COLCNFMES WHERE CDFILIAL = '"_s + origin +
                     u"' AND CDSERVFILI = '00001' AND DTREFECNFMES = '"_s +
                     originMonth.toString(Qt::ISODate) + u"' ORDER BY NRORDCNFMES"_s)) {
            request.columns << row.at(0).toInt();
            request.columnList += QString::number(row.at(0).toInt()).rightJustified(3, u'0') + u'_';
        }
        request.operatorCode = operatorCode;

        server::CallLog log([](const QString &) {});
        const DataPacket packet = server::MenuImporter(*db::direct::open(db.target()), log).run(request);
        QSet<QString> missingDishes;
        QSet<QString> renamedDishes;
        // Any code other than 1 lands among the renamed dishes, so an unexpected code shows up
        // there unless its dish was expected anyway. Being sets, they count a dish once however
        // many days log it.
        for (const QVariantList &row : packet.rows())
            (row.at(0).toString() == u"1"_s ? missingDishes : renamedDishes)
                << row.at(8).toString();
        QCOMPARE(missingDishes, QSet<QString>(missing.begin(), missing.end()));
        QCOMPARE(renamedDishes, QSet<QString>(renamed.begin(), renamed.end()));
        // The forced createDemoData above emptied the log, so the row read here is the one this
        // import wrote.
        QCOMPARE(db.value(u"SELECT IDRESULTADO FROM IMPORTLOG"_s).toString(), u"S"_s);
    }

    void programCreatesAndRefusesToOverwrite() {
        if (m_db->isPostgres())
            QSKIP("the program is the same on both engines; run once");
        // The test needs PLA_BINARY_DIR in its environment; when it is unset the path becomes
        // /bin/pla-demodb.
        const QString program = qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-demodb"_s;
        QTemporaryDir dir;
        const QString path = dir.filePath(u"demo.sqlite"_s);
        // Returns the exit code, or -1 after a crash, which none of the expected codes 0, 1 and 2
        // can be mistaken for. Both output streams are joined, so the checks do not depend on
        // which one a message goes to.
        auto run = [&](const QStringList &args, QString *out) {
            QProcess process;
            process.start(program, args);
            process.waitForFinished(30000);
            *out =
                QString::fromUtf8(process.readAllStandardOutput() + process.readAllStandardError());
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        };
        QString out;
        // The file does not exist yet in the new directory, so this first run needs no --force.
        QCOMPARE(run({u"--database"_s, path, u"--today"_s, u"2026-02-10"_s}, &out), 0);
        QVERIFY2(out.contains(u"4 filiais"_s), qPrintable(out));
        // The same file again, now holding data: the refusal is exit code 1 and its text names the
        // option that lifts it.
        QCOMPARE(run({u"--database"_s, path}, &out), 1);
        QVERIFY2(out.contains(u"--force"_s), qPrintable(out));
        QCOMPARE(run({u"--database"_s, path, u"--force"_s}, &out), 0);
        // February has no 30th. A bad argument gives 2, apart from the 1 of a refusal, although
        // this file holds data as well.
        QCOMPARE(run({u"--database"_s, path, u"--today"_s, u"2026-02-30"_s}, &out), 2);
    }

private:
    std::unique_ptr<TestDatabase> m_db;
    // The backend m_db was made for; init() compares it with the current row to decide whether to
    // rebuild.
    QString m_dbBackend;
};

QTEST_GUILESS_MAIN(DemoDataTest)
#include "tst_demodb.moc"
