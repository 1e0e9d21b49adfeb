#pragma once

#include <menuserverprocess.h>

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace pla::test {

// The day the demo data is counted from: its menus are for February, March
// and April 2024 (a leap year).
inline const QDate kToday{2024, 3, 10};

// What a screen meets in real use, for one test executable: the demo
// database, the real menu server on a free loopback port, the host's shared
// connection opened on that database and the host context pointing at the
// server, with the operator ADMIN and the build's modules and help.
//
// The database is a SQLite file in a temporary folder, or, with
// PLA_TEST_ENGINE=postgres, a database of its own on the PostgreSQL server
// that PLA_TEST_PG names (created here, dropped at the end).
//
// With PLA_TEST_PG_ROLES as well, the database is one already set up with
// the documented roles (tests/readme/postgres.sh does it, as the README
// says): the demo data is loaded and the tests' own reads and writes go
// through the owner's libpq service PLA_TEST_PG_ROLES names, the server
// runs as the server's role (service PLA_TEST_PG_SERVER) and the host's
// connection as a planner of the hosts' role (service PLA_TEST_PG_HOSTS).
class DemoEnvironment {
public:
    static DemoEnvironment &instance();
    ~DemoEnvironment();

    // Empty when the chosen engine can run here, else why not (for QSKIP).
    static QString unavailableReason();
    static bool onPostgres();

    // The database as the menu programs take it ("PATH", "postgres:..."),
    // with the owner's rights.
    QString databaseTarget() const;
    quint16 port() const { return m_port; }
    // Stops and starts the server (for failures of the connection).
    void stopServer();
    void startServer();
    // Ends the server at once, as a crash would: open connections break
    // instead of being closed (a graceful stop waits for idle keep-alive
    // connections to time out).
    void killServer();
    // The host's shared connection, closed and opened again.
    void closeDatabase();
    void openDatabase();
    // Runs SQL on the demo database directly (arranging cases).
    void exec(const QString &sql);
    // The rows a query gives, values as text (dates as YYYY-MM-DD on both
    // engines, null as an empty text).
    QList<QStringList> rows(const QString &sql);
    QString value(const QString &sql);
    // Puts the demo data back as it was.
    void resetData();
    // How many calls of a remote method ("GetCardOrigem") the server has
    // logged since the environment started, across restarts. The server logs
    // a call before it answers, so a call that returned is counted.
    int serverCalls(const QString &method);

private:
    DemoEnvironment();
    void createDemoDatabase();
    // Moves the lines the server wrote into m_serverLog.
    void keepServerLog();

    QString sqlitePath() const { return m_dir.filePath(QStringLiteral("demo.sqlite")); }
    // The connection the tests arrange and read the data through: the
    // host's, or the owner's under the documented roles.
    QSqlDatabase dataConnection() const;

    QTemporaryDir m_dir;
    QString m_pgDatabase; // on PostgreSQL
    quint16 m_port = 0;
    std::unique_ptr<MenuServerProcess> m_server;
    QStringList m_serverLog; // across restarts
};

} // namespace pla::test
