// pla-bench-import: the menu server's ExportaCardapio against the database's
// own fastest way to write the same rows, side by side in one run.
//
// It makes a database with an origin menu of N columns over a 31-day month
// and R empty destination menus, starts the real server on it, imports the
// whole origin into each destination in turn over HTTP and times each call;
// then it writes the same rows (the columns, the days and an audit row) into
// fresh menus in one transaction of its own: prepared INSERTs through
// SQLite's C API, COPY through libpq on PostgreSQL. It prints the medians
// and their ratio.

#include <db/database.h>
#include <db/schema.h>

#include "benchdata.h"
#include "benchsupport.h"

#include <core/rpcclient.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDate>
#include <QElapsedTimer>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <algorithm>
#include <cstdio>
#include <memory>

using namespace Qt::StringLiterals;

using pla::bench::die;
using pla::bench::Failure;
using pla::bench::freePort;
using pla::bench::median;

namespace {

const QDate kOriginMonth(2025, 1, 1);      // 31 days
const QDate kDestinationMonth(2025, 3, 1); // 31 days
constexpr int kDays = 31;
constexpr int kDishes = 200;

struct Options {
    QString engine;  // sqlite | postgres
    QString pgAdmin; // conninfo of a PostgreSQL server where a database may be created
    QString server;  // the pla-appserver program
    int columns = 40;
    int runs = 7;
};

QString destinationService(int run) {
    return u"%1"_s.arg(run + 1, 5, 10, QLatin1Char('0'));
}

// Runs statements in chunks of rows: "INSERT INTO T (cols) VALUES (...), (...)".
void insertRows(pla::db::Connection &connection, const QString &head, const QStringList &rows) {
    constexpr qsizetype kChunk = 400;
    for (qsizetype at = 0; at < rows.size(); at += kChunk)
        connection.exec(head + rows.mid(at, kChunk).join(u", "_s));
}

QString quoted(const QString &text) {
    return u'\'' + text + u'\'';
}

QString dateText(QDate date) {
    return quoted(date.toString(Qt::ISODate));
}

// The menus and what they need. Destinations 0002/00001.. receive the server's
// imports; 0002/00101.. the baseline's.
// Menu columns ("(branch, service, month, sequence, order, type, option)")
// and their days ("(branch, service, month, sequence, day, dish)").
void insertColumnsAndDays(pla::db::Connection &connection, const QStringList &columns,
                          const QStringList &days) {
    insertRows(connection,
               u"INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, "
               "NRORDCNFMES, CDTIPOPRAT, IDOPCCNFMES) VALUES "_s,
               columns);
    insertRows(connection,
               u"INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, "
               "CDPRATO) VALUES "_s,
               days);
}

// Two years of menus of another branch, so that the tables have the size
// of a database in use: on tables of a few pages PostgreSQL checks foreign
// keys by reading whole tables, which no real database does.
void fillHistory(pla::db::Connection &connection) {
    constexpr int kMonths = 24, kColumns = 40, kHistoryDishes = 2000;
    connection.exec(u"INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROCFILI, IDRESCFILI) VALUES "
                    "('0009', 'Filial Histórico', '2000-01-01', 'N')"_s);
    connection.exec(u"INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDTIPOSERV) VALUES "
                    "('0009', '00001', 'Histórico', 'N')"_s);
    QStringList dishes, menus, columns, days;
    for (int d = 1; d <= kHistoryDishes; ++d)
        dishes << u"('0009', 'H%1', 'Prato %1')"_s.arg(d, 5, 10, QLatin1Char('0'));
    for (int m = 0; m < kMonths; ++m) {
        const QDate month = QDate(2023, 1, 1).addMonths(m);
        menus << u"('0009', '00001', %1)"_s.arg(dateText(month));
        for (int c = 1; c <= kColumns; ++c) {
            columns << u"('0009', '00001', %1, %2, %2, '01', 'N')"_s.arg(dateText(month)).arg(c);
            for (int d = 0; d < month.daysInMonth(); ++d)
                days << u"('0009', '00001', %1, %2, %3, 'H%4')"_s.arg(dateText(month))
                            .arg(c)
                            .arg(dateText(month.addDays(d)))
                            .arg((m * 31 + c * 7 + d) % kHistoryDishes + 1, 5, 10,
                                 QLatin1Char('0'));
        }
    }
    insertRows(connection, u"INSERT INTO PRATO (CDFILIAL, CDPRATO, NMPRATO) VALUES "_s, dishes);
    insertRows(connection, u"INSERT INTO CNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES) VALUES "_s,
               menus);
    insertColumnsAndDays(connection, columns, days);
}

void fill(pla::db::Connection &connection, const Options &options) {
    pla::db::Transaction transaction(connection, pla::db::Connection::TransactionKind::Write);
    connection.exec(u"INSERT INTO PARAMETRO (NRPARAMETRO, QTDIASANTEC) VALUES (1, 0)"_s);
    connection.exec(u"INSERT INTO TIPOPRAT (CDTIPOPRAT, NMTIPOPRAT) VALUES ('01', 'Tipo')"_s);
    connection.exec(u"INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('BENCH', 'Bench')"_s);
    QStringList services, menus, dishes;
    for (const QString &branch : {u"0001"_s, u"0002"_s}) {
        connection.exec(u"INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROCFILI, IDRESCFILI) VALUES "
                        "(%1, 'Filial %2', '2000-01-01', 'N')"_s.arg(quoted(branch), branch));
        connection.exec(u"INSERT INTO OPERFILI (CDOPERADOR, CDFILIAL) VALUES ('BENCH', %1)"_s.arg(
            quoted(branch)));
        for (int d = 1; d <= kDishes; ++d)
            dishes
                << u"(%1, 'P%2', 'Prato %2')"_s.arg(quoted(branch)).arg(d, 5, 10, QLatin1Char('0'));
    }
    services << u"('0001', '00001', 'Origem', 'N')"_s;
    menus << u"('0001', '00001', %1)"_s.arg(dateText(kOriginMonth));
    for (int run = 0; run < options.runs + 1; ++run) {
        for (const QString &service : {destinationService(run), destinationService(run + 100)}) {
            services << u"('0002', %1, 'Destino', 'N')"_s.arg(quoted(service));
            menus << u"('0002', %1, %2)"_s.arg(quoted(service), dateText(kDestinationMonth));
        }
    }
    insertRows(connection, u"INSERT INTO PRATO (CDFILIAL, CDPRATO, NMPRATO) VALUES "_s, dishes);
    insertRows(connection,
               u"INSERT INTO SERVICO (CDFILIAL, CDSERVFILI, NMSERVICO, IDTIPOSERV) VALUES "_s,
               services);
    insertRows(connection, u"INSERT INTO CNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES) VALUES "_s,
               menus);
    QStringList columns, days;
    for (int c = 1; c <= options.columns; ++c) {
        columns << u"('0001', '00001', %1, %2, %2, '01', 'N')"_s.arg(dateText(kOriginMonth)).arg(c);
        for (int d = 0; d < kDays; ++d)
            days << u"('0001', '00001', %1, %2, %3, 'P%4')"_s.arg(dateText(kOriginMonth))
                        .arg(c)
                        .arg(dateText(kOriginMonth.addDays(d)))
                        .arg((c * 7 + d) % kDishes + 1, 5, 10, QLatin1Char('0'));
    }
    insertColumnsAndDays(connection, columns, days);
    fillHistory(connection);
    pla::bench::seedBenchOperator(connection);
    transaction.commit();
    // Statistics as a live database has them (autovacuum analyses tables
    // that grew).
    connection.exec(u"ANALYZE"_s);
}

QString selection(int columns) {
    QString list;
    for (int c = 1; c <= columns; ++c)
        list += u"%1_"_s.arg(c, 3, 10, QLatin1Char('0'));
    return list;
}

// Milliseconds of each import through the server.
QList<double> timeServer(quint16 port, const Options &options) {
    pla::RpcEndpoint endpoint;
    endpoint.port = port;
    endpoint.objectName = u"Pla00121.rdmImpTP"_s;
    endpoint.timeoutMs = 600000;
    endpoint.token = pla::bench::benchSession(port);
    pla::RpcClient client(endpoint);
    const QString list = selection(options.columns);
    auto import = [&](int run) {
        return client.call(u"ExportaCardapio"_s,
                           {u"0001"_s, u"00001"_s, kOriginMonth.toString(Qt::ISODate),
                            kOriginMonth.addDays(kDays - 1).toString(Qt::ISODate), u"0002"_s,
                            destinationService(run), kDestinationMonth.toString(Qt::ISODate),
                            kDestinationMonth.addDays(kDays - 1).toString(Qt::ISODate), list,
                            u"N"_s, u"N"_s, u"BENCH"_s, false});
    };
    import(options.runs); // warm-up: connection, prepared statements
    QList<double> times;
    for (int run = 0; run < options.runs; ++run) {
        QElapsedTimer timer;
        timer.start();
        import(run);
        times << timer.nsecsElapsed() / 1e6;
    }
    return times;
}

// The audit row the server writes with each import, so both sides write as much.
QString auditRow(const QString &service, int columns) {
    return u"INSERT INTO IMPORTLOG (DTHRIMPORT, CDOPERADOR, CDFILORIG, CDSERVORIG, DTINIORIG, "
           "DTFINORIG, CDFILDEST, CDSERVDEST, DTINIDEST, DTFINDEST, DSCOLUNAS, IDCOPCOMENS, "
           "QTCOLUNAS, QTDIAS, QTOBSERV, IDRESULTADO) VALUES ('2025-03-01 10:00:00', 'BENCH', "
           "'0001', '00001', '2025-01-01', '2025-01-31', '0002', %1, '2025-03-01', '2025-03-31', "
           "%2, 'N', %3, 31, 0, 'S')"_s.arg(quoted(service), quoted(selection(columns)))
               .arg(columns);
}

QString dishOf(int column, int day) {
    return u"P%1"_s.arg((column * 7 + day) % kDishes + 1, 5, 10, QLatin1Char('0'));
}

// SQLite: the same rows through SQLite's own C API, in one write
// transaction, each table's INSERT prepared once and stepped per row.
class SqliteSession {
public:
    explicit SqliteSession(const QString &path) {
        if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_busy_timeout(m_db, 10000);
        exec("PRAGMA foreign_keys = ON");
    }
    ~SqliteSession() { sqlite3_close(m_db); }
    void exec(const char *sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    sqlite3_stmt *prepare(const char *sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql, -1, &statement, nullptr) != SQLITE_OK)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
        return statement;
    }
    void step(sqlite3_stmt *statement) {
        if (sqlite3_step(statement) != SQLITE_DONE)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_reset(statement);
    }

private:
    sqlite3 *m_db = nullptr;
};

QList<double> timeSqliteBaseline(const QString &path, const Options &options) {
    SqliteSession session(path);
    sqlite3_stmt *column = session.prepare(
        "INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, "
        "CDTIPOPRAT, IDOPCCNFMES) VALUES ('0002', ?1, '2025-03-01', ?2, ?2, '01', 'N')");
    sqlite3_stmt *day = session.prepare(
        "INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, CDPRATO) "
        "VALUES ('0002', ?1, '2025-03-01', ?2, ?3, ?4)");
    QList<double> times;
    for (int run = 0; run < options.runs; ++run) {
        const QByteArray service = destinationService(run + 100).toLatin1();
        QElapsedTimer timer;
        timer.start();
        session.exec("BEGIN IMMEDIATE");
        for (int c = 1; c <= options.columns; ++c) {
            sqlite3_bind_text(column, 1, service.constData(), int(service.size()), SQLITE_STATIC);
            sqlite3_bind_int(column, 2, c);
            session.step(column);
            for (int d = 0; d < kDays; ++d) {
                const QByteArray date =
                    kDestinationMonth.addDays(d).toString(Qt::ISODate).toLatin1();
                const QByteArray dish = dishOf(c, d).toLatin1();
                sqlite3_bind_text(day, 1, service.constData(), int(service.size()), SQLITE_STATIC);
                sqlite3_bind_int(day, 2, c);
                sqlite3_bind_text(day, 3, date.constData(), int(date.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(day, 4, dish.constData(), int(dish.size()), SQLITE_TRANSIENT);
                session.step(day);
            }
        }
        session.exec(auditRow(QString::fromLatin1(service), options.columns).toUtf8().constData());
        session.exec("COMMIT");
        times << timer.nsecsElapsed() / 1e6;
    }
    sqlite3_finalize(column);
    sqlite3_finalize(day);
    return times;
}

// PostgreSQL: COPY of the same rows in one transaction, through libpq.
class PgSession {
public:
    explicit PgSession(const QString &conninfo)
        : m_conn(PQconnectdb(conninfo.toUtf8().constData())) {
        if (PQstatus(m_conn) != CONNECTION_OK)
            die(u"PostgreSQL: "_s + QString::fromUtf8(PQerrorMessage(m_conn)));
        PQsetNoticeProcessor(
            m_conn, [](void *, const char *) {}, nullptr); // "does not exist, skipping"
    }
    ~PgSession() { PQfinish(m_conn); }
    void exec(const QByteArray &sql) { exec(sql.constData()); }
    void exec(const char *sql) {
        PGresult *result = PQexec(m_conn, sql);
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        if (status != PGRES_COMMAND_OK)
            die(u"PostgreSQL: "_s + QString::fromUtf8(PQerrorMessage(m_conn)));
    }
    void copy(const char *sql, const QByteArray &data) {
        PGresult *result = PQexec(m_conn, sql);
        const bool ready = PQresultStatus(result) == PGRES_COPY_IN;
        PQclear(result);
        if (!ready || PQputCopyData(m_conn, data.constData(), int(data.size())) != 1 ||
            PQputCopyEnd(m_conn, nullptr) != 1)
            die(u"PostgreSQL COPY: "_s + QString::fromUtf8(PQerrorMessage(m_conn)));
        result = PQgetResult(m_conn);
        const ExecStatusType status = PQresultStatus(result);
        PQclear(result);
        while ((result = PQgetResult(m_conn)))
            PQclear(result);
        if (status != PGRES_COMMAND_OK)
            die(u"PostgreSQL COPY: "_s + QString::fromUtf8(PQerrorMessage(m_conn)));
    }

private:
    PGconn *m_conn;
};

QList<double> timePostgresBaseline(const QString &conninfo, const Options &options) {
    PgSession session(conninfo);
    QList<double> times;
    for (int run = 0; run < options.runs; ++run) {
        const QByteArray service = destinationService(run + 100).toLatin1();
        QElapsedTimer timer;
        timer.start();
        QByteArray columns, days;
        for (int c = 1; c <= options.columns; ++c) {
            const QByteArray n = QByteArray::number(c);
            columns += "0002\t" + service + "\t2025-03-01\t" + n + '\t' + n + "\t01\tN\n";
            for (int d = 0; d < kDays; ++d)
                days += "0002\t" + service + "\t2025-03-01\t" + n + '\t' +
                        kDestinationMonth.addDays(d).toString(Qt::ISODate).toLatin1() + '\t' +
                        dishOf(c, d).toLatin1() + '\n';
        }
        session.exec("BEGIN");
        session.copy(
            "COPY COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, "
            "CDTIPOPRAT, IDOPCCNFMES) FROM STDIN",
            columns);
        session.copy("COPY DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, "
                     "CDPRATO) FROM STDIN",
                     days);
        session.exec(auditRow(QString::fromLatin1(service), options.columns).toUtf8());
        session.exec("COMMIT");
        times << timer.nsecsElapsed() / 1e6;
    }
    return times;
}

// A database of its own on the PostgreSQL server, dropped at the end.
class PgDatabase {
public:
    explicit PgDatabase(const QString &admin)
        : m_admin(admin) {
        m_name = u"pla_bench_%1"_s.arg(QCoreApplication::applicationPid());
        PgSession session(admin);
        session.exec(QByteArray("DROP DATABASE IF EXISTS " + m_name.toLatin1()));
        session.exec(QByteArray("CREATE DATABASE " + m_name.toLatin1()));
    }
    ~PgDatabase() {
        PGconn *conn = PQconnectdb(m_admin.toUtf8().constData());
        PQclear(PQexec(conn,
                       QByteArray("DROP DATABASE IF EXISTS " + m_name.toLatin1() + " WITH (FORCE)")
                           .constData()));
        PQfinish(conn);
    }
    QString conninfo() const { return m_admin + u" dbname="_s + m_name; }

private:
    QString m_admin;
    QString m_name;
};

Options parse(const QCoreApplication &app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Mede ExportaCardapio do servidor de cardápios contra a inserção direta das mesmas linhas."_s);
    parser.addHelpOption();
    const QCommandLineOption engine(u"engine"_s, u"sqlite ou postgres."_s, u"banco"_s, u"sqlite"_s);
    const QCommandLineOption pg(u"pg"_s, u"Conexão de administração do PostgreSQL (conninfo)."_s,
                                u"conninfo"_s);
    const QCommandLineOption server(u"server"_s, u"O programa pla-appserver."_s, u"programa"_s);
    const QCommandLineOption columns(u"columns"_s, u"Colunas do cardápio de origem."_s, u"n"_s,
                                     u"40"_s);
    const QCommandLineOption runs(u"runs"_s, u"Repetições de cada medida."_s, u"n"_s, u"7"_s);
    parser.addOptions({engine, pg, server, columns, runs});
    parser.process(app);
    Options options;
    options.engine = parser.value(engine);
    options.pgAdmin = parser.value(pg);
    options.server = parser.value(server);
    options.columns = parser.value(columns).toInt();
    options.runs = parser.value(runs).toInt();
    if (options.server.isEmpty() || options.columns < 1 || options.columns > 999 ||
        options.runs < 1 || (options.engine == u"postgres"_s && options.pgAdmin.isEmpty()) ||
        (options.engine != u"postgres"_s && options.engine != u"sqlite"_s))
        parser.showHelp(2);
    return options;
}

} // namespace

int run(const Options &options);

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    const Options options = parse(app);
    try {
        return run(options);
    } catch (const Failure &failure) {
        std::fprintf(stderr, "pla-bench-import: %s\n", qPrintable(failure.why));
        return 1;
    }
}

int run(const Options &options) {
    QTemporaryDir dir;
    std::unique_ptr<PgDatabase> pgDatabase;
    QString target;
    if (options.engine == u"postgres"_s) {
        pgDatabase = std::make_unique<PgDatabase>(options.pgAdmin);
        target = u"postgres:"_s + pgDatabase->conninfo();
    } else {
        target = dir.filePath(u"bench.sqlite"_s);
    }
    QList<double> server, baseline;
    try {
        pla::db::Connection connection(pla::db::DatabaseTarget::parse(target), u"bench"_s);
        pla::db::ensureSchema(connection);
        fill(connection, options);
        {
            const pla::bench::ServerProcess process(options.server, target,
                                                    {u"--threads"_s, u"4"_s});
            server = timeServer(process.port(), options);
        }
        baseline = options.engine == u"postgres"_s
                       ? timePostgresBaseline(pgDatabase->conninfo(), options)
                       : timeSqliteBaseline(target, options);
    } catch (const pla::Exception &e) {
        die(e.message());
    }
    const double s = median(server), b = median(baseline);
    QTextStream out(stdout);
    out << u"import %1x%2 %3 | server %4 ms | %5 %6 ms | %7\n"_s.arg(options.columns)
               .arg(kDays)
               .arg(options.engine)
               .arg(s, 0, 'f', 2)
               .arg(options.engine == u"postgres"_s ? u"COPY"_s : u"raw insert"_s)
               .arg(b, 0, 'f', 2)
               .arg(b > 0 ? s / b : 0, 0, 'f', 2);
    return 0;
}
