// pla-appserver: the menu application server.
#include "appserver.h"

#include <db/direct/connection.h>
#include <db/programsupport.h>

#include <QCoreApplication>

#include <csignal>
#include <malloc.h>
#include <pthread.h>

int main(int argc, char *argv[]) {
    // glibc raises its mmap threshold each time a large block is freed,
    // so after a few large request bodies and batch replies they stay in
    // the heaps of the threads that used them and are never given back
    // (64 clients with 1 MiB bodies: peak 106 MB). A fixed threshold keeps
    // blocks of 256 KiB and more out of the heaps: they go back to the
    // system when freed (peak about 75 MB). The number of heaps is left to
    // glibc: two of them for all threads cut the reads' throughput under
    // 64 connections to about a third. Set before the first thread starts.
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
