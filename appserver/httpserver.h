#pragma once

#include <QString>
#include <atomic>
#include <memory>

namespace pla::server {

class CallLog;
class DatabaseWorkers;
class ObjectRegistry;

struct HttpOptions {
    QString host = QStringLiteral("127.0.0.1");
    quint16 port = 0;
    QString token; // empty: no Authorization required
    qint64 bodyLimit = 1024 * 1024;
    int connectionThreads = 128;
    int keepAliveTimeoutSec = 5;
};

// HTTP/1.1 front of the server: POST /<object> carries JSON-RPC 2.0 to the
// database workers, GET /health answers whether the database responds.
//
// Each connection holds one HTTP thread while it stays open (keep-alive),
// so there are many of them (connectionThreads) and they do nothing but
// wait on the workers; an idle connection is closed after
// keepAliveTimeoutSec. Nagle is off and replies are never compressed:
// they are small, and compressing costs more than sending.
class HttpServer {
public:
    HttpServer(HttpOptions options, const ObjectRegistry &objects, DatabaseWorkers &workers,
               CallLog &log);
    ~HttpServer();
    HttpServer(const HttpServer &) = delete;
    HttpServer &operator=(const HttpServer &) = delete;

    // Binds the listening socket and returns its port; raises pla::Exception.
    quint16 bind();
    // Serves until stop(); the calls in flight finish first.
    void run();
    // From any thread, also before run() has started.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
    std::atomic<bool> m_stopRequested{false};
    std::atomic<bool> m_running{false};
};

} // namespace pla::server
