#pragma once

#include <db/database.h>

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QObject>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantList>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace pla::server {
class AppServer;
class CallLog;
} // namespace pla::server

namespace pla::test {

// Adds the global rows "sqlite" and "postgres" (column "backend").
void addBackendRows();
// Empty when the backend can run here, else why not (for QSKIP).
QString unavailableReason(const QString &backend);

// A fresh database on one backend: a temporary SQLite file, or a database
// created on the PostgreSQL server of PLA_TEST_PG and dropped at the end.
// Holds its own connection for the test's direct SQL, on the test thread.
class TestDatabase {
public:
    enum class Schema { Create, Leave };
    explicit TestDatabase(const QString &backend, Schema schema = Schema::Create);
    ~TestDatabase();

    const db::DatabaseTarget &target() const { return m_target; }
    db::Connection &connection() { return *m_connection; }
    bool isPostgres() const { return m_target.dialect == db::Dialect::PostgreSQL; }

    void exec(const QString &sql);
    QList<QVariantList> rows(const QString &sql);
    QVariant value(const QString &sql);
    // Every row of the tables, as text, in key order: equal snapshots mean
    // nothing changed.
    QStringList snapshot(const QStringList &tables);

    // Empties every table and loads the small data set described in
    // serverfixture.cpp (the schema is created by the constructor).
    void loadFixture();

private:
    db::DatabaseTarget m_target;
    QString m_pgName;
    QTemporaryDir m_dir;
    std::unique_ptr<db::Connection> m_connection;
};

struct ServerOptions {
    QString token;
    qint64 bodyLimit = 1024 * 1024;
    int threads = 4;
    int connections = 128;
};

// The real server, in-process, on a free loopback port.
class TestServer {
public:
    TestServer(const db::DatabaseTarget &target, const ServerOptions &options = {});
    ~TestServer();

    quint16 port() const { return m_port; }
    QStringList logLines() const;
    void clearLog();

private:
    std::unique_ptr<server::CallLog> m_log;
    std::unique_ptr<server::AppServer> m_server;
    std::thread m_thread;
    quint16 m_port = 0;
    mutable std::mutex m_logMutex;
    QStringList m_lines;
};

struct HttpReply {
    int status = 0; // 0: no reply at all, see error
    QString error;
    QByteArray body;
    std::multimap<std::string, std::string> headers;

    QJsonObject object() const;
    QJsonArray array() const;
    bool hasHeader(const std::string &name) const { return headers.count(name) > 0; }
};

// Raw HTTP to the server, one keep-alive connection per client.
class RawClient {
public:
    explicit RawClient(quint16 port, QString token = {});
    ~RawClient();

    HttpReply post(const QString &path, const QByteArray &body,
                   const std::multimap<std::string, std::string> &headers = {});
    HttpReply get(const QString &path);
    void setReadTimeout(int seconds);
    // A JSON-RPC call to Pla00121.rdmImpTP; the reply object.
    QJsonObject call(const QString &method, const QJsonArray &params);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

// One database and one running server per backend for a whole test
// executable (creating them is what costs); each test reloads the fixture.
struct Backend {
    std::unique_ptr<TestDatabase> database;
    std::unique_ptr<TestServer> server;
};

class Backends {
public:
    explicit Backends(ServerOptions options = {})
        : m_options(std::move(options)) {}
    // For init(): the current backend with the fixture loaded, or nullptr
    // with the reason to skip.
    Backend *prepare(const QString &backend, QString *skipReason);
    void clear() { m_backends.clear(); }

private:
    ServerOptions m_options;
    std::map<QString, Backend> m_backends;
};

// How often SQLite connections of this process (the in-process server's
// too) have waited for a lock that another connection holds: between its
// tries, SQLite's busy handler sleeps through the connection's VFS, which
// install() wraps to count the sleeps. A connection takes its VFS when it
// opens: install before the server and the databases are made.
class SqliteLockWaits {
public:
    static void install();
    static int count();
};

// The frame of a server test class run once per backend: the rows
// "sqlite" and "postgres", and before each test the backend's database
// with the fixture reloaded, its server (m_env) and a keep-alive client of
// it (m_client); a backend that cannot run here is skipped. Test classes
// derive from it and add their own slots.
class BackendServerTest : public QObject {
    Q_OBJECT
public:
    explicit BackendServerTest(ServerOptions options = {})
        : m_backends(std::move(options)) {}

protected:
    Backends m_backends;
    Backend *m_env = nullptr;
    std::unique_ptr<RawClient> m_client;

private Q_SLOTS:
    void initTestCase_data();
    void init();
    void cleanup();
    void cleanupTestCase();
};

// Error code and message of a JSON-RPC reply; code 0 for a result.
int errorCode(const QJsonObject &reply);
QString errorMessage(const QJsonObject &reply);

} // namespace pla::test
