// pla-appserver: the menu application server.
#include "appserver.h"

#include <db/direct/connection.h>
#include <db/programsupport.h>

#include <QCoreApplication>

#include <csignal>
#include <malloc.h>
#include <pthread.h>

int main(int argc, char *argv[]) {
    // glibc gives every thread that allocates under contention an arena of
    // its own and keeps each one's peak: with the I/O threads, the database
    // workers and the log writer, large bodies and batches left the
    // resident size far above what is in use. Two arenas bound that. A
    // fixed mmap threshold keeps request bodies and batch replies of
    // 256 KiB and more out of the arenas: they go back to the system when
    // freed instead of raising the threshold and fragmenting the heap
    // (64 clients with 1 MiB bodies: peak 104 MB before, about 65 MB
    // after). Set before the first thread starts.
    mallopt(M_ARENA_MAX, 2);
    mallopt(M_MMAP_THRESHOLD, 256 * 1024);

    // Before anything starts SQLite (Qt's SQLite driver uses the same one).
    pla::db::direct::configureSqliteProcess();
    // Before any thread exists, so that every thread inherits the mask and
    // only the server's signal thread takes SIGINT and SIGTERM.
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("pla-appserver"));
    pla::program::installQtTranslations(app);
    return pla::server::runProgram(QCoreApplication::arguments());
}
