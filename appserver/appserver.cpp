#include "appserver.h"

#include "calllog.h"
#include "httpserver.h"
#include "rdmimptp.h"
#include "workerpool.h"

#include <db/direct/connection.h>
#include <db/programsupport.h>
#include <db/schema.h>

#include <QElapsedTimer>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <mutex>
#include <pthread.h>
#include <thread>
#include <unistd.h>
#include <utility>

using namespace Qt::StringLiterals;

namespace pla::server {

struct AppServer::Parts {
    Parts(const ServerSettings &settings, CallLog &log)
        : objects(standardObjects(log))
        , workers(settings.database, settings.threads)
        , http(httpOptions(settings), objects, workers, log) {}

    static HttpOptions httpOptions(const ServerSettings &settings) {
        HttpOptions options;
        options.host = settings.host;
        options.port = settings.port;
        options.token = settings.token;
        options.bodyLimit = settings.bodyLimit;
        options.maxConnections = settings.connections;
        options.maxConnectionsPerAddress = settings.connectionsPerAddress;
        options.trustedProxies = settings.trustedProxies;
        options.keepAliveTimeoutSec = settings.keepAliveTimeoutSec;
        options.tlsCertificatePem = settings.tlsCertificatePem;
        options.tlsKeyPem = settings.tlsKeyPem;
        return options;
    }

    ObjectRegistry objects;
    DatabaseWorkers workers;
    HttpServer http;
};

namespace {

// How long one attempt at start waits for another writer before the log
// says so and the next attempt begins.
constexpr int kStartAttemptMs = 2000;

// Opens only a menu database that exists, unless asked to create one.
int openSchema(const ServerSettings &settings, const db::DatabaseTarget &target, CallLog &log) {
    static std::atomic<int> serial{0};
    db::Connection connection(target, u"pla-startup-"_s + QString::number(++serial),
                              settings.createSchema ? db::Connection::OpenMode::CreateIfMissing
                                                    : db::Connection::OpenMode::ExistingOnly);
    int found = 0;
    const int version = db::ensureSchema(connection,
                                         settings.createSchema ? db::EmptyDatabase::CreateSchema
                                                               : db::EmptyDatabase::Refuse,
                                         &found);
    if (found != 0 && found != version)
        log.note(u"schema of %1 brought from version %2 to %3"_s.arg(connection.describe())
                     .arg(found)
                     .arg(version));
    // The workers' own way in, tried once now: a SQLite file the server may
    // not write is refused here rather than failing every import later.
    db::direct::open(target, db::direct::Connection::OpenMode::ExistingOnly);
    return version;
}

QString inUse(const db::DatabaseTarget &target) {
    return u"O banco "_s + target.describe() +
           u" está em uso por outro programa, que mantém uma gravação em andamento"_s;
}

// Another program writing to the database when the server starts (a SQLite
// file held by another writer, a locked table) is waited for, attempt after
// attempt with a line in the log each, up to startWaitSec; then the server
// gives up with a message that names the database.
int prepareSchema(const ServerSettings &settings, CallLog &log) {
    QElapsedTimer waited;
    waited.start();
    // Widened before the multiplication: in int, a wait above 2147483 seconds would overflow once
    // turned into milliseconds.
    const qint64 boundMs = qint64(settings.startWaitSec) * 1000;
    for (int attempt = 1;; ++attempt) {
        db::DatabaseTarget target = settings.database;
        const qint64 left = boundMs - waited.elapsed();
        // Caps the attempt by the time left, by kStartAttemptMs and by the configured lock
        // timeout. With startWaitSec at 5 and a lock timeout of 2000 ms or more, attempts that use
        // their whole time get 2000, 2000 and about 1000 ms. A negative remainder becomes 0.
        target.lockTimeoutMs =
            int(std::clamp<qint64>(left, 0, std::min(kStartAttemptMs, target.lockTimeoutMs)));
        try {
            // Only DatabaseBusy leads to another attempt; other exceptions leave the loop at once
            // and end the start.
            return openSchema(settings, target, log);
        } catch (const db::DatabaseBusy &e) {
            qWarning("database: %s", qUtf8Printable(e.message()));
            if (waited.elapsed() >= boundMs)
                throw pla::DatabaseError(
                    inUse(settings.database) + u"; o servidor tentou por %1 s (start_wait_sec=%2). "
                                               "Encerre a gravação do outro programa ou aguarde "
                                               "e inicie o servidor de novo."_s
                                                   .arg(waited.elapsed() / 1000)
                                                   .arg(settings.startWaitSec));
            log.note(inUse(settings.database) + u"; tentativa %1, esperando há %2 s de até %3 s."_s
                                                    .arg(attempt)
                                                    .arg(waited.elapsed() / 1000)
                                                    .arg(settings.startWaitSec));
            // The next attempt may block for up to two seconds, so the line is written out before
            // it begins.
            log.flush();
        }
    }
}

} // namespace

// The schema is prepared in the initialiser list, before Parts exists, so no worker is created for
// a database whose schema is not settled yet.
AppServer::AppServer(const ServerSettings &settings, CallLog &log)
    : m_schemaVersion(prepareSchema(settings, log)) {
    d = std::make_unique<Parts>(settings, log);
    m_port = d->http.bind();
}

// After run() both steps have already happened, so stop() and shutdown() have to accept a second
// call. They do the real work when the server was built but never run.
AppServer::~AppServer() {
    if (d) {
        d->http.stop();
        d->workers.shutdown();
    }
}

QString AppServer::servedObjects() const {
    QStringList objects;
    for (const QString &name : d->objects.names())
        objects << name + u'(' + d->objects.find(name)->methodNames().join(u", "_s) + u')';
    return objects.join(u"; "_s);
}

QString AppServer::connectionCaps() const {
    const auto [total, perAddress] = d->http.connectionCaps();
    return u"%1 connections, %2 per address"_s.arg(total).arg(perAddress);
}

// http.run() returns once its I/O contexts have no work left, and a call in flight counts as work.
// The workers are therefore still there for each call that was accepted.
void AppServer::run() {
    d->http.run();
    d->workers.shutdown();
}

void AppServer::stop() {
    d->http.stop();
}

namespace {

// What the database layers warn about while the server starts (a driver's
// text, a statement): held, so that a failed start shows the operator's
// message first and alone on a terminal; the detail goes to the log, which
// is stderr when that is not a terminal (the journal, a file).
class StartWarnings {
public:
    StartWarnings() {
        s_held = &m_lines;
        m_previous = qInstallMessageHandler(hold);
    }
    ~StartWarnings() { release(); }
    StartWarnings(const StartWarnings &) = delete;
    StartWarnings &operator=(const StartWarnings &) = delete;

    // Back to Qt's handling; the held lines go to the log, unless the log
    // is a terminal and the start failed.
    void finish(CallLog &log, bool started) {
        const QStringList lines = release();
        if (started || !::isatty(STDERR_FILENO))
            for (const QString &line : lines)
                log.note(line);
        log.flush();
    }

private:
    static void hold(QtMsgType, const QMessageLogContext &, const QString &text) {
        std::lock_guard lock(s_mutex);
        if (s_held)
            s_held->append(text);
    }
    QStringList release() {
        if (s_held) {
            qInstallMessageHandler(m_previous);
            std::lock_guard lock(s_mutex);
            s_held = nullptr;
        }
        return std::exchange(m_lines, {});
    }

    static inline std::mutex s_mutex;
    static inline QStringList *s_held = nullptr;
    QStringList m_lines;
    QtMessageHandler m_previous = nullptr;
};

} // namespace

int runProgram(const QStringList &arguments) {
    using namespace pla::program;
    SettingsRequest request;
    try {
        request = loadSettings(arguments);
    } catch (const pla::Exception &e) {
        std::fprintf(stderr, "pla-appserver: %s\n", e.message().toUtf8().constData());
        return ExitUsage;
    }
    if (request.helpRequested) {
        std::fputs(request.helpText.toUtf8().constData(), stdout);
        return ExitDone;
    }
    if (request.versionRequested) {
        std::printf("%s\n", versionText(u"pla-appserver"_s).toUtf8().constData());
        return ExitDone;
    }
    const ServerSettings &settings = request.settings;

    CallLog log;
    log.setLevel(CallLog::levelNamed(settings.logLevel).value_or(CallLog::Level::Calls));
    QElapsedTimer started;
    started.start();
    std::unique_ptr<AppServer> server;
    {
        StartWarnings warnings;
        try {
            server = std::make_unique<AppServer>(settings, log);
        } catch (const pla::Exception &e) {
            log.flush();
            std::fprintf(stderr, "pla-appserver: %s\n", e.message().toUtf8().constData());
            std::fflush(stderr);
            warnings.finish(log, false);
            return ExitFailure;
        }
        warnings.finish(log, true);
    }
    log.note(u"pla-appserver serving "_s + server->servedObjects());
    log.note(u"pla-appserver listening on %1:%2 (%9, %3, schema version %4, %5 database workers, "
             "%6, token %7), started in %8 ms"_s.arg(settings.host)
                 .arg(server->port())
                 .arg(settings.database.describe())
                 .arg(server->schemaVersion())
                 .arg(settings.threads)
                 .arg(server->connectionCaps())
                 .arg(settings.token.isEmpty() ? u"not required"_s : u"required"_s)
                 .arg(started.elapsed())
                 .arg(settings.usesTls() ? u"https"_s : u"plain http"_s));

    // SIGINT and SIGTERM are blocked in every thread; this one takes them.
    std::atomic<bool> serving{true};
    std::atomic<bool> signalled{false};
    std::thread signals([&] {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGTERM);
        int signal = 0;
        sigwait(&set, &signal);
        signalled = true;
        if (serving) {
            log.note(u"signal %1 received: finishing the calls in flight"_s.arg(signal));
            server->stop();
        }
    });
    server->run();
    serving = false;
    if (!signalled) // the server stopped on its own: wake the signal thread
        pthread_kill(signals.native_handle(), SIGTERM);
    signals.join();
    server.reset();
    log.note(u"pla-appserver stopped"_s);
    return ExitDone;
}

} // namespace pla::server
