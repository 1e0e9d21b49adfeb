#pragma once

#include "settings.h"

#include <QStringList>
#include <memory>

namespace pla::server {

class CallLog;

// The whole server: checks or creates the schema, starts the database
// workers, binds the HTTP port. Tests run it in-process on port 0.
class AppServer {
public:
    // Raises pla::Exception (db::SchemaError, a database or bind failure).
    AppServer(const ServerSettings &settings, CallLog &log);
    ~AppServer();
    AppServer(const AppServer &) = delete;
    AppServer &operator=(const AppServer &) = delete;

    quint16 port() const { return m_port; }
    int schemaVersion() const { return m_schemaVersion; }
    // "Object(Method, ...)" for each remote object served, for the log.
    QString servedObjects() const;
    // "N connections, M per address": the caps in force, for the log.
    QString connectionCaps() const;
    // Serves until stop(), then lets the calls in flight finish.
    void run();
    void stop();

private:
    struct Parts;
    std::unique_ptr<Parts> d;
    quint16 m_port = 0;
    int m_schemaVersion = 0;
};

// The program: settings, start, serve until SIGINT or SIGTERM. Those two
// signals must already be blocked in every thread (main() does it first).
// Exit codes: 0 after a clean stop, 1 when the server cannot start, 2 for
// bad settings.
int runProgram(const QStringList &arguments);

} // namespace pla::server
