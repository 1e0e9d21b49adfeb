// pla-bench-load: loading two years of menus of many branches with
// pla-admin import cardapios (one CSV file per menu, each checked and
// written in its own transaction), against the baseline of the same rows
// written by the engine's own fastest bulk path in one transaction:
// prepared INSERTs stepped through SQLite's C API (WAL, synchronous=NORMAL
// and foreign keys on, as pla-admin's connection), COPY through libpq on
// PostgreSQL. Both sides start from a fresh database with the same
// branches, services, dish types and dishes, its statistics taken; the
// runs alternate which side goes first. Also prints pla-admin's peak
// memory for a quarter of the files and for all of them: it should not
// grow with the number of files.
#include "benchsupport.h"

#include <core/menusheet.h>
#include <db/database.h>
#include <db/schema.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTextStream>

#include <libpq-fe.h>
#include <sqlite3.h>

using namespace Qt::StringLiterals;
using pla::bench::die;
using pla::bench::Failure;
using pla::bench::median;

namespace {

struct Options {
    QString admin;
    QString engine;
    QString pgAdmin;
    int branches = 20;
    int months = 24;
    int columns = 40;
    int runs = 3;
    QString keep; // where the menu files are written and left, when given
};

constexpr int kDishesPerType = 5;
const QDate kFirstMonth(2025, 1, 1);

QString branchCode(int b) {
    return u"%1"_s.arg(b, 4, 10, QLatin1Char('0'));
}
QString typeCode(int c) {
    return u"%1"_s.arg((c - 1) % 99 + 1, 2, 10, QLatin1Char('0'));
}
QString dishCode(int column, int day) {
    return u"P%1%2"_s.arg(column, 3, 10, QLatin1Char('0')).arg(day % kDishesPerType + 1);
}

// The menus both sides write, generated the same way every time.
QList<pla::menusheet::Sheet> makeMenus(const Options &options) {
    QList<pla::menusheet::Sheet> menus;
    for (int b = 1; b <= options.branches; ++b)
        for (int m = 0; m < options.months; ++m) {
            pla::menusheet::Sheet sheet;
            sheet.branch = branchCode(b);
            sheet.branchName = u"Filial nº %1"_s.arg(b);
            sheet.service = u"00001"_s;
            sheet.serviceName = u"Almoço"_s;
            sheet.month = kFirstMonth.addMonths(m);
            for (int c = 1; c <= options.columns; ++c)
                sheet.columns << pla::menusheet::Column{typeCode(c), options.columns + 1 - c,
                                                        c % 4 == 0, u"Tipo %1"_s.arg(c)};
            for (int d = 0; d < sheet.month.daysInMonth(); ++d) {
                pla::menusheet::Day day;
                day.date = sheet.month.addDays(d);
                day.diners = 100 + d * 3 + b;
                for (int c = 1; c <= options.columns; ++c)
                    day.dishes << dishCode(c, d + m + b);
                sheet.days << day;
            }
            menus << sheet;
        }
    return menus;
}

void insertRows(pla::db::Connection &connection, const QString &head, const QStringList &rows) {
    constexpr qsizetype kChunk = 400;
    for (qsizetype at = 0; at < rows.size(); at += kChunk)
        connection.exec(head + rows.mid(at, kChunk).join(u", "_s));
}

// Schema, branches with their service, dish types and dishes; statistics.
void seed(const QString &target, const Options &options) {
    pla::db::Connection connection(pla::db::DatabaseTarget::parse(target), u"seed"_s);
    pla::db::ensureSchema(connection);
    {
        pla::db::Transaction transaction(connection, pla::db::Connection::TransactionKind::Write);
        connection.exec(u"INSERT INTO PARAMETRO (NRPARAMETRO, QTDIASANTEC) VALUES (1, 3)"_s);
        QStringList branches, services, types, dishes;
        for (int c = 1; c <= std::min(options.columns, 99); ++c)
            types << u"('%1', 'Tipo %2')"_s.arg(typeCode(c)).arg(c);
        for (int b = 1; b <= options.branches; ++b) {
            branches << u"('%1', 'Filial nº %2', '2000-01-01', 'N')"_s.arg(branchCode(b)).arg(b);
            services << u"('%1', '00001', 'Almoço', 'N')"_s.arg(branchCode(b));
            for (int c = 1; c <= options.columns; ++c)
                for (int k = 0; k < kDishesPerType; ++k)
                    dishes << u"('%1', '%2', 'Prato %2 à moda')"_s.arg(branchCode(b),
                                                                       dishCode(c, k));
        }
        insertRows(connection,
                   u"INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROCFILI, IDRESCFILI) VALUES "_s,
                   branches);
        insertRows(connection,
                   u"INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDTIPOSERV) VALUES "_s,
                   services);
        insertRows(connection, u"INSERT INTO TIPOPRAT (CDTIPOPRAT, NMTIPOPRAT) VALUES "_s, types);
        insertRows(connection, u"INSERT INTO PRATO (CDFILIAL, CDPRATO, NMPRATO) VALUES "_s, dishes);
        transaction.commit();
    }
    connection.exec(u"ANALYZE"_s);
}

// SQLite: one write transaction, each table's INSERT prepared once.
double sqliteBaseline(const QString &path, const QList<pla::menusheet::Sheet> &menus) {
    sqlite3 *db = nullptr;
    const auto check = [&](int rc, int expected) {
        if (rc != expected)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(db)));
    };
    check(sqlite3_open(path.toUtf8().constData(), &db), SQLITE_OK);
    for (const char *pragma :
         {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL", "PRAGMA synchronous = NORMAL"})
        check(sqlite3_exec(db, pragma, nullptr, nullptr, nullptr), SQLITE_OK);
    const auto prepare = [&](const char *sql) {
        sqlite3_stmt *statement = nullptr;
        check(sqlite3_prepare_v2(db, sql, -1, &statement, nullptr), SQLITE_OK);
        return statement;
    };
    sqlite3_stmt *menu =
        prepare("INSERT INTO CNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES) VALUES (?1, ?2, ?3)");
    sqlite3_stmt *column =
        prepare("INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, "
                "NRORDCNFMES, CDTIPOPRAT, IDOPCCNFMES) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)");
    sqlite3_stmt *cell =
        prepare("INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, "
                "CDPRATO) VALUES (?1, ?2, ?3, ?4, ?5, ?6)");
    sqlite3_stmt *diners = prepare(
        "INSERT INTO COMENSDIA (CDFILIAL, CDSERVFILI, DTDIA, QTCOMENS) VALUES (?1, ?2, ?3, ?4)");
    const auto text = [](sqlite3_stmt *statement, int index, const QByteArray &value) {
        sqlite3_bind_text(statement, index, value.constData(), int(value.size()), SQLITE_TRANSIENT);
    };
    const auto step = [&](sqlite3_stmt *statement) {
        check(sqlite3_step(statement), SQLITE_DONE);
        sqlite3_reset(statement);
    };
    QElapsedTimer timer;
    timer.start();
    check(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    for (const pla::menusheet::Sheet &sheet : menus) {
        const QByteArray branch = sheet.branch.toUtf8(), service = sheet.service.toUtf8(),
                         month = sheet.month.toString(Qt::ISODate).toUtf8();
        for (sqlite3_stmt *statement : {menu, column, cell, diners}) {
            text(statement, 1, branch);
            text(statement, 2, service);
        }
        text(menu, 3, month);
        step(menu);
        text(column, 3, month);
        text(cell, 3, month);
        for (qsizetype c = 0; c < sheet.columns.size(); ++c) {
            const pla::menusheet::Column &col = sheet.columns.at(c);
            sqlite3_bind_int(column, 4, col.sequence);
            sqlite3_bind_int(column, 5, int(c) + 1);
            text(column, 6, col.dishType.toUtf8());
            text(column, 7, col.option ? "S" : "N");
            step(column);
        }
        for (const pla::menusheet::Day &day : sheet.days) {
            const QByteArray date = day.date.toString(Qt::ISODate).toUtf8();
            for (qsizetype c = 0; c < sheet.columns.size(); ++c) {
                sqlite3_bind_int(cell, 4, sheet.columns.at(c).sequence);
                text(cell, 5, date);
                text(cell, 6, day.dishes.at(c).toUtf8());
                step(cell);
            }
            text(diners, 3, date);
            sqlite3_bind_int(diners, 4, *day.diners);
            step(diners);
        }
    }
    check(sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    const double ms = timer.nsecsElapsed() / 1e6;
    for (sqlite3_stmt *statement : {menu, column, cell, diners})
        sqlite3_finalize(statement);
    sqlite3_close(db);
    return ms;
}

PGresult *pgExec(PGconn *conn, const char *sql) {
    PGresult *result = PQexec(conn, sql);
    const ExecStatusType status = PQresultStatus(result);
    if (status != PGRES_COMMAND_OK && status != PGRES_COPY_IN && status != PGRES_TUPLES_OK)
        die(u"PostgreSQL: "_s + QString::fromUtf8(PQerrorMessage(conn)));
    return result;
}

void pgCopy(PGconn *conn, const char *sql, const QByteArray &data) {
    PQclear(pgExec(conn, sql));
    if (PQputCopyData(conn, data.constData(), int(data.size())) != 1 ||
        PQputCopyEnd(conn, nullptr) != 1)
        die(u"PostgreSQL COPY: "_s + QString::fromUtf8(PQerrorMessage(conn)));
    bool ok = true;
    while (PGresult *result = PQgetResult(conn)) {
        ok = ok && PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    if (!ok)
        die(u"PostgreSQL COPY: "_s + QString::fromUtf8(PQerrorMessage(conn)));
}

// PostgreSQL: COPY of the four tables in one transaction. The COPY text is
// made inside the timing, as pla-admin makes its statements inside its own.
double postgresBaseline(const QString &conninfo, const QList<pla::menusheet::Sheet> &menus) {
    PGconn *conn = PQconnectdb(conninfo.toUtf8().constData());
    if (PQstatus(conn) != CONNECTION_OK)
        die(u"PostgreSQL: "_s + QString::fromUtf8(PQerrorMessage(conn)));
    QElapsedTimer timer;
    timer.start();
    QByteArray menuRows, columnRows, cellRows, dinerRows;
    for (const pla::menusheet::Sheet &sheet : menus) {
        const QByteArray key = sheet.branch.toUtf8() + '\t' + sheet.service.toUtf8() + '\t';
        const QByteArray month = sheet.month.toString(Qt::ISODate).toUtf8();
        menuRows += key + month + '\n';
        for (qsizetype c = 0; c < sheet.columns.size(); ++c) {
            const pla::menusheet::Column &col = sheet.columns.at(c);
            columnRows += key + month + '\t' + QByteArray::number(col.sequence) + '\t' +
                          QByteArray::number(c + 1) + '\t' + col.dishType.toUtf8() +
                          (col.option ? "\tS\n" : "\tN\n");
        }
        for (const pla::menusheet::Day &day : sheet.days) {
            const QByteArray date = day.date.toString(Qt::ISODate).toUtf8();
            for (qsizetype c = 0; c < sheet.columns.size(); ++c)
                cellRows += key + month + '\t' + QByteArray::number(sheet.columns.at(c).sequence) +
                            '\t' + date + '\t' + day.dishes.at(c).toUtf8() + '\n';
            dinerRows += key + date + '\t' + QByteArray::number(*day.diners) + '\n';
        }
    }
    PQclear(pgExec(conn, "BEGIN"));
    pgCopy(conn, "COPY CNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES) FROM STDIN", menuRows);
    pgCopy(conn,
           "COPY COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, "
           "CDTIPOPRAT, IDOPCCNFMES) FROM STDIN",
           columnRows);
    pgCopy(conn,
           "COPY DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, CDPRATO) "
           "FROM STDIN",
           cellRows);
    pgCopy(conn, "COPY COMENSDIA (CDFILIAL, CDSERVFILI, DTDIA, QTCOMENS) FROM STDIN", dinerRows);
    PQclear(pgExec(conn, "COMMIT"));
    const double ms = timer.nsecsElapsed() / 1e6;
    PQfinish(conn);
    return ms;
}

// The peak resident memory of a running process (VmHWM), in kB; 0 once it
// is gone. A child's rusage would count the benchmark's own pages, which
// the child shares between fork and exec.
long peakKb(qint64 pid) {
    QFile status(u"/proc/%1/status"_s.arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray &line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toLong();
    return 0;
}

struct AdminRun {
    double ms = 0;
    long peakKb = 0; // as last seen, every 20 ms
};

// pla-admin import cardapios of every file, as a planner would run it.
AdminRun adminLoad(const Options &options, const QString &target, const QStringList &files) {
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    AdminRun run;
    QElapsedTimer timer;
    timer.start();
    process.start(options.admin,
                  QStringList{u"--database"_s, target, u"import"_s, u"cardapios"_s} + files);
    if (!process.waitForStarted(-1))
        die(u"pla-admin did not start"_s);
    const qint64 pid = process.processId();
    while (!process.waitForFinished(20))
        run.peakKb = std::max(run.peakKb, peakKb(pid));
    run.ms = timer.nsecsElapsed() / 1e6;
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        die(u"pla-admin import failed (exit %1)"_s.arg(process.exitCode()));
    return run;
}

// A fresh database for one side of one run: a SQLite file, or a database
// of its own on the PostgreSQL server, dropped at the end.
class FreshDatabase {
public:
    FreshDatabase(const Options &options, const QString &folder, const QString &name)
        : m_admin(options.pgAdmin) {
        if (options.engine == u"postgres"_s) {
            m_name = u"pla_bench_load_%1_%2"_s.arg(QCoreApplication::applicationPid()).arg(name);
            admin(u"DROP DATABASE IF EXISTS "_s + m_name);
            admin(u"CREATE DATABASE "_s + m_name);
            m_conninfo = m_admin + u" dbname="_s + m_name;
            m_target = u"postgres:"_s + m_conninfo;
        } else {
            m_target = folder + u'/' + name + u".sqlite"_s;
            QFile::remove(m_target);
            QFile::remove(m_target + u"-wal"_s);
            QFile::remove(m_target + u"-shm"_s);
        }
        seed(m_target, options);
        QSqlDatabase::removeDatabase(u"seed"_s);
    }
    ~FreshDatabase() {
        if (!m_name.isEmpty())
            admin(u"DROP DATABASE IF EXISTS "_s + m_name + u" WITH (FORCE)"_s);
    }
    const QString &target() const { return m_target; }
    const QString &conninfo() const { return m_conninfo; }

private:
    void admin(const QString &sql) {
        PGconn *conn = PQconnectdb(m_admin.toUtf8().constData());
        PQsetNoticeProcessor(
            conn, [](void *, const char *) {}, nullptr);
        PQclear(pgExec(conn, sql.toUtf8().constData()));
        PQfinish(conn);
    }
    QString m_admin;
    QString m_name;
    QString m_target;
    QString m_conninfo;
};

Options parse(const QCoreApplication &app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Mede pla-admin import cardapios contra a gravação em massa das mesmas linhas."_s);
    parser.addHelpOption();
    const QCommandLineOption admin(u"admin"_s, u"O programa pla-admin."_s, u"programa"_s);
    const QCommandLineOption engine(u"engine"_s, u"sqlite ou postgres."_s, u"banco"_s, u"sqlite"_s);
    const QCommandLineOption pg(u"pg"_s, u"Conexão de administração do PostgreSQL."_s,
                                u"conninfo"_s);
    const QCommandLineOption branches(u"branches"_s, u"Filiais."_s, u"n"_s, u"20"_s);
    const QCommandLineOption months(u"months"_s, u"Meses de cada filial."_s, u"n"_s, u"24"_s);
    const QCommandLineOption columns(u"columns"_s, u"Colunas de cada cardápio."_s, u"n"_s, u"40"_s);
    const QCommandLineOption runs(u"runs"_s, u"Repetições."_s, u"n"_s, u"3"_s);
    const QCommandLineOption keep(
        u"keep"_s, u"Grava os arquivos de cardápio nesta pasta e os deixa lá."_s, u"pasta"_s);
    parser.addOptions({admin, engine, pg, branches, months, columns, runs, keep});
    parser.process(app);
    Options options{parser.value(admin),
                    parser.value(engine),
                    parser.value(pg),
                    parser.value(branches).toInt(),
                    parser.value(months).toInt(),
                    parser.value(columns).toInt(),
                    parser.value(runs).toInt(),
                    parser.value(keep)};
    if (options.admin.isEmpty() || options.branches < 1 || options.branches > 9999 ||
        options.months < 1 || options.columns < 1 || options.columns > 99 || options.runs < 1 ||
        (options.engine == u"postgres"_s && options.pgAdmin.isEmpty()) ||
        (options.engine != u"postgres"_s && options.engine != u"sqlite"_s))
        parser.showHelp(2);
    return options;
}

int run(const Options &options) {
    QTemporaryDir dir;
    const QList<pla::menusheet::Sheet> menus = makeMenus(options);
    QStringList files;
    qint64 cells = 0;
    for (const pla::menusheet::Sheet &sheet : menus) {
        const QString path = QDir(options.keep.isEmpty() ? dir.path() : options.keep)
                                 .filePath(u"cardapio-%1-%2.csv"_s.arg(
                                     sheet.branch, sheet.month.toString(u"yyyy-MM"_s)));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(pla::menusheet::write(sheet)) < 0)
            die(u"cannot write "_s + path);
        files << path;
        cells += qint64(sheet.columns.size()) * sheet.days.size();
    }

    // Peak memory of a quarter of the files, against that of all of them.
    long quarterKb = 0;
    {
        FreshDatabase database(options, dir.path(), u"memory"_s);
        quarterKb = adminLoad(options, database.target(),
                              files.mid(0, std::max<qsizetype>(1, files.size() / 4)))
                        .peakKb;
    }
    long allKb = 0;
    QList<double> measured, baseline;
    for (int run = 0; run < options.runs; ++run) {
        const auto timeAdmin = [&] {
            FreshDatabase database(options, dir.path(), u"admin%1"_s.arg(run));
            const AdminRun admin = adminLoad(options, database.target(), files);
            measured << admin.ms;
            allKb = std::max(allKb, admin.peakKb);
        };
        const auto timeBaseline = [&] {
            FreshDatabase database(options, dir.path(), u"baseline%1"_s.arg(run));
            baseline << (options.engine == u"postgres"_s
                             ? postgresBaseline(database.conninfo(), menus)
                             : sqliteBaseline(database.target(), menus));
        };
        if (run % 2) {
            timeBaseline();
            timeAdmin();
        } else {
            timeAdmin();
            timeBaseline();
        }
    }
    const double m = median(measured), b = median(baseline);
    QTextStream out(stdout);
    out << u"load %1 menus (%2 cells) %3 | pla-admin %4 ms | %5 %6 ms | %7\n"_s.arg(files.size())
               .arg(cells)
               .arg(options.engine)
               .arg(m, 0, 'f', 0)
               .arg(options.engine == u"postgres"_s ? u"COPY"_s : u"prepared insert"_s)
               .arg(b, 0, 'f', 0)
               .arg(b > 0 ? m / b : 0, 0, 'f', 2);
    out << u"load peak memory %1 | %2 files %3 MB | %4 files %5 MB\n"_s.arg(options.engine)
               .arg(std::max<qsizetype>(1, files.size() / 4))
               .arg(quarterKb / 1024.0, 0, 'f', 1)
               .arg(files.size())
               .arg(allKb / 1024.0, 0, 'f', 1);
    return 0;
}

} // namespace

int main(int argc, char *argv[]) {
    // As pla-admin does first thing: the baseline gets the same SQLite
    // without memory statistics.
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    QCoreApplication app(argc, argv);
    const Options options = parse(app);
    try {
        return run(options);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "pla-bench-load: %s\n", qPrintable(failure.why));
        return 1;
    } catch (const pla::Exception &e) {
        std::fprintf(stderr, "pla-bench-load: %s\n", qPrintable(e.message()));
        return 1;
    }
}
