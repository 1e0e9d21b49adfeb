// pla-bench-import: the menu server's ExportaCardapio against the database's
// own fastest way to write the same rows, side by side in one run.
//
// It makes a database with an origin menu of N columns over a 31-day month
// and empty destination menus, starts the real server on it and, run after
// run, imports the whole origin into a fresh destination three ways:
//   - through the server over HTTP (the figure);
//   - the baseline: the same rows copied inside the engine, as the server
//     copies them, by INSERT ... SELECT of the columns and of the days
//     (shifted to the destination month) plus the audit row, in one write
//     transaction, statements prepared once (SQLite's C API) or sent as one
//     round trip (libpq);
//   - for comparison, the same rows sent from outside: prepared INSERTs per
//     row (SQLite) or COPY (PostgreSQL), audit row included.
// SQLite runs on the server's settings (WAL, synchronous = NORMAL, foreign
// keys on). The three alternate within each run, in a rotating order, so
// that drift of the machine hits all of them; each side has a warm-up run.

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

// The menus and what they need. Destinations 0002/00001.. receive the
// server's imports, 0002/00101.. the INSERT ... SELECT baseline's and
// 0002/00201.. the row-by-row baseline's (see Side).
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
        for (const QString &service : {destinationService(run), destinationService(run + 100),
                                       destinationService(run + 200)}) {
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

// The three ways of writing an import, each into its own destinations.
enum class Side { Server, InsertSelect, RowByRow };

QString sideService(Side side, int run) {
    return destinationService(run + 100 * int(side));
}

// One import through the server, over one kept HTTP connection.
class ServerSide {
public:
    ServerSide(quint16 port, const Options &options)
        : m_client(endpoint(port))
        , m_list(selection(options.columns)) {}
    void import(int run) {
        m_client.call(u"ExportaCardapio"_s,
                      {u"0001"_s, u"00001"_s, kOriginMonth.toString(Qt::ISODate),
                       kOriginMonth.addDays(kDays - 1).toString(Qt::ISODate), u"0002"_s,
                       sideService(Side::Server, run), kDestinationMonth.toString(Qt::ISODate),
                       kDestinationMonth.addDays(kDays - 1).toString(Qt::ISODate), m_list,
                       u"N"_s, u"N"_s, u"BENCH"_s, false});
    }

private:
    static pla::RpcEndpoint endpoint(quint16 port) {
        pla::RpcEndpoint endpoint;
        endpoint.port = port;
        endpoint.objectName = u"Pla00121.rdmImpTP"_s;
        endpoint.timeoutMs = 600000;
        endpoint.token = pla::bench::benchSession(port);
        return endpoint;
    }
    pla::RpcClient m_client;
    QString m_list;
};

// The audit row the server writes with each import, so every side writes as much.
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

// The copy inside the engine, as the server does it: the origin's columns
// and days (the days that have a dish of the destination branch, shifted by
// as many days as the months are apart) into the destination menu, whose
// own columns the destination services do not have yet.
const char kCopyColumnsSql[] =
    "INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, "
    "CDTIPOPRAT, IDOPCCNFMES) SELECT '0002', %1, '2025-03-01', NRSEQCNFMES, NRORDCNFMES, "
    "CDTIPOPRAT, IDOPCCNFMES FROM COLCNFMES WHERE CDFILIAL = '0001' AND CDSERVFILI = '00001' "
    "AND DTREFECNFMES = '2025-01-01'";
const char kCopyDaysSql[] =
    "INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, CDPRATO) "
    "SELECT '0002', %1, '2025-03-01', D.NRSEQCNFMES, %2, D.CDPRATO FROM DIACNFMES D "
    "JOIN PRATO P ON P.CDFILIAL = '0002' AND P.CDPRATO = D.CDPRATO "
    "WHERE D.CDFILIAL = '0001' AND D.CDSERVFILI = '00001' AND D.DTREFECNFMES = '2025-01-01' "
    "AND D.DTDIA BETWEEN '2025-01-01' AND '2025-01-31'";
// 2025-01-01 to 2025-03-01.
constexpr int kShiftDays = 59;

// SQLite through its own C API, on the server's settings.
class SqliteSession {
public:
    explicit SqliteSession(const QString &path) {
        if (sqlite3_open(path.toUtf8().constData(), &m_db) != SQLITE_OK)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_busy_timeout(m_db, 10000);
        exec("PRAGMA foreign_keys = ON");
        exec("PRAGMA journal_mode = WAL");
        exec("PRAGMA synchronous = NORMAL");
    }
    ~SqliteSession() {
        for (sqlite3_stmt *statement : m_statements)
            sqlite3_finalize(statement);
        sqlite3_close(m_db);
    }
    SqliteSession(const SqliteSession &) = delete;
    SqliteSession &operator=(const SqliteSession &) = delete;
    void exec(const char *sql) {
        if (sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
    }
    // Prepared once, finalized with the session.
    sqlite3_stmt *prepare(const QString &sql) {
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(m_db, sql.toUtf8().constData(), -1, &statement, nullptr) !=
            SQLITE_OK)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
        m_statements.push_back(statement);
        return statement;
    }
    void step(sqlite3_stmt *statement) {
        if (sqlite3_step(statement) != SQLITE_DONE)
            die(u"SQLite: "_s + QString::fromUtf8(sqlite3_errmsg(m_db)));
        sqlite3_reset(statement);
    }
    int changes() const { return sqlite3_changes(m_db); }

private:
    sqlite3 *m_db = nullptr;
    std::vector<sqlite3_stmt *> m_statements;
};

class SqliteInsertSelect {
public:
    SqliteInsertSelect(const QString &path, const Options &options)
        : m_session(path)
        , m_columns(options.columns)
        , m_copyColumns(m_session.prepare(QString::fromLatin1(kCopyColumnsSql).arg(u"?1"_s)))
        , m_copyDays(m_session.prepare(QString::fromLatin1(kCopyDaysSql)
                                           .arg(u"?1"_s, u"date(D.DTDIA, '+%1 days')"_s.arg(
                                                             kShiftDays)))) {}
    void import(int run) {
        const QByteArray service = sideService(Side::InsertSelect, run).toLatin1();
        m_session.exec("BEGIN IMMEDIATE");
        sqlite3_bind_text(m_copyColumns, 1, service.constData(), int(service.size()),
                          SQLITE_STATIC);
        m_session.step(m_copyColumns);
        sqlite3_bind_text(m_copyDays, 1, service.constData(), int(service.size()), SQLITE_STATIC);
        m_session.step(m_copyDays);
        if (m_session.changes() != m_columns * kDays)
            die(u"INSERT ... SELECT wrote %1 days"_s.arg(m_session.changes()));
        m_session.exec(auditRow(QString::fromLatin1(service), m_columns).toUtf8().constData());
        m_session.exec("COMMIT");
    }

private:
    SqliteSession m_session;
    int m_columns;
    sqlite3_stmt *m_copyColumns;
    sqlite3_stmt *m_copyDays;
};

// The rows sent from outside, each table's INSERT prepared once and stepped per row.
class SqliteRowByRow {
public:
    SqliteRowByRow(const QString &path, const Options &options)
        : m_session(path)
        , m_columns(options.columns)
        , m_column(m_session.prepare(
              u"INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, "
              "NRORDCNFMES, CDTIPOPRAT, IDOPCCNFMES) VALUES ('0002', ?1, '2025-03-01', ?2, ?2, "
              "'01', 'N')"_s))
        , m_day(m_session.prepare(
              u"INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, "
              "CDPRATO) VALUES ('0002', ?1, '2025-03-01', ?2, ?3, ?4)"_s)) {}
    void import(int run) {
        const QByteArray service = sideService(Side::RowByRow, run).toLatin1();
        m_session.exec("BEGIN IMMEDIATE");
        for (int c = 1; c <= m_columns; ++c) {
            sqlite3_bind_text(m_column, 1, service.constData(), int(service.size()),
                              SQLITE_STATIC);
            sqlite3_bind_int(m_column, 2, c);
            m_session.step(m_column);
            for (int d = 0; d < kDays; ++d) {
                const QByteArray date =
                    kDestinationMonth.addDays(d).toString(Qt::ISODate).toLatin1();
                const QByteArray dish = dishOf(c, d).toLatin1();
                sqlite3_bind_text(m_day, 1, service.constData(), int(service.size()),
                                  SQLITE_STATIC);
                sqlite3_bind_int(m_day, 2, c);
                sqlite3_bind_text(m_day, 3, date.constData(), int(date.size()), SQLITE_TRANSIENT);
                sqlite3_bind_text(m_day, 4, dish.constData(), int(dish.size()), SQLITE_TRANSIENT);
                m_session.step(m_day);
            }
        }
        m_session.exec(auditRow(QString::fromLatin1(service), m_columns).toUtf8().constData());
        m_session.exec("COMMIT");
    }

private:
    SqliteSession m_session;
    int m_columns;
    sqlite3_stmt *m_column;
    sqlite3_stmt *m_day;
};

// PostgreSQL through libpq.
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

// The copy inside the engine as one round trip: the transaction and its
// statements in one query string.
class PgInsertSelect {
public:
    PgInsertSelect(const QString &conninfo, const Options &options)
        : m_session(conninfo)
        , m_columns(options.columns) {}
    void import(int run) {
        const QString service = quoted(sideService(Side::InsertSelect, run));
        m_session.exec((u"BEGIN; "_s + QString::fromLatin1(kCopyColumnsSql).arg(service) +
                        u"; "_s +
                        QString::fromLatin1(kCopyDaysSql)
                            .arg(service, u"D.DTDIA + %1"_s.arg(kShiftDays)) +
                        u"; "_s + auditRow(sideService(Side::InsertSelect, run), m_columns) +
                        u"; COMMIT"_s)
                           .toUtf8());
    }

private:
    PgSession m_session;
    int m_columns;
};

// The rows sent from outside by COPY, in one transaction.
class PgCopy {
public:
    PgCopy(const QString &conninfo, const Options &options)
        : m_session(conninfo)
        , m_columns(options.columns) {}
    void import(int run) {
        const QByteArray service = sideService(Side::RowByRow, run).toLatin1();
        QByteArray columns, days;
        for (int c = 1; c <= m_columns; ++c) {
            const QByteArray n = QByteArray::number(c);
            columns += "0002\t" + service + "\t2025-03-01\t" + n + '\t' + n + "\t01\tN\n";
            for (int d = 0; d < kDays; ++d)
                days += "0002\t" + service + "\t2025-03-01\t" + n + '\t' +
                        kDestinationMonth.addDays(d).toString(Qt::ISODate).toLatin1() + '\t' +
                        dishOf(c, d).toLatin1() + '\n';
        }
        m_session.exec("BEGIN");
        m_session.copy(
            "COPY COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, "
            "CDTIPOPRAT, IDOPCCNFMES) FROM STDIN",
            columns);
        m_session.copy("COPY DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, "
                       "CDPRATO) FROM STDIN",
                       days);
        m_session.exec(auditRow(QString::fromLatin1(service), m_columns).toUtf8());
        m_session.exec("COMMIT");
    }

private:
    PgSession m_session;
    int m_columns;
};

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

// Every destination menu written got the whole origin: the sides did the
// same work.
void checkWritten(pla::db::Connection &connection, const Options &options) {
    QSqlQuery query(connection.database());
    if (!query.exec(u"SELECT CDSERVFILI, COUNT(*) FROM DIACNFMES WHERE CDFILIAL = '0002' "
                    "GROUP BY CDSERVFILI"_s))
        connection.fail(query);
    int menus = 0;
    while (query.next()) {
        ++menus;
        if (query.value(1).toInt() != options.columns * kDays)
            die(u"destination %1 got %2 days"_s.arg(query.value(0).toString(),
                                                    query.value(1).toString()));
    }
    if (menus != 3 * (options.runs + 1))
        die(u"%1 destination menus written"_s.arg(menus));
}

template <typename Sql, typename Raw>
void timeSides(quint16 port, const QString &database, const Options &options,
               QList<double> (&times)[3]) {
    ServerSide server(port, options);
    Sql sql(database, options);
    Raw raw(database, options);
    // Run `options.runs` is each side's warm-up (connection, statements, pages).
    for (int run = options.runs; run >= 0; --run) {
        for (int turn = 0; turn < 3; ++turn) {
            const Side side = Side((run + turn) % 3);
            QElapsedTimer timer;
            timer.start();
            if (side == Side::Server)
                server.import(run);
            else if (side == Side::InsertSelect)
                sql.import(run);
            else
                raw.import(run);
            if (run < options.runs)
                times[int(side)] << timer.nsecsElapsed() / 1e6;
        }
    }
}

int run(const Options &options) {
    QTemporaryDir dir;
    std::unique_ptr<PgDatabase> pgDatabase;
    QString target;
    const bool pg = options.engine == u"postgres"_s;
    if (pg) {
        pgDatabase = std::make_unique<PgDatabase>(options.pgAdmin);
        target = u"postgres:"_s + pgDatabase->conninfo();
    } else {
        target = dir.filePath(u"bench.sqlite"_s);
    }
    QList<double> times[3];
    try {
        pla::db::Connection connection(pla::db::DatabaseTarget::parse(target), u"bench"_s);
        pla::db::ensureSchema(connection);
        fill(connection, options);
        {
            // Its call log goes to a file, not the terminal.
            const pla::bench::ServerProcess process(options.server, target,
                                                    {u"--threads"_s, u"4"_s},
                                                    dir.filePath(u"server.log"_s));
            if (pg)
                timeSides<PgInsertSelect, PgCopy>(process.port(), pgDatabase->conninfo(), options,
                                                  times);
            else
                timeSides<SqliteInsertSelect, SqliteRowByRow>(process.port(), target, options,
                                                              times);
        }
        checkWritten(connection, options);
    } catch (const pla::Exception &e) {
        die(e.message());
    }
    const double s = median(times[int(Side::Server)]);
    const double b = median(times[int(Side::InsertSelect)]);
    const double r = median(times[int(Side::RowByRow)]);
    QTextStream out(stdout);
    out << u"import %1x%2 %3 | server %4 ms | INSERT ... SELECT %5 ms | %6 | (%7 %8 ms: %9)\n"_s
               .arg(options.columns)
               .arg(kDays)
               .arg(options.engine)
               .arg(s, 0, 'f', 2)
               .arg(b, 0, 'f', 2)
               .arg(b > 0 ? s / b : 0, 0, 'f', 2)
               .arg(pg ? u"COPY"_s : u"prepared INSERTs"_s)
               .arg(r, 0, 'f', 2)
               .arg(r > 0 ? s / r : 0, 0, 'f', 2);
    return 0;
}
