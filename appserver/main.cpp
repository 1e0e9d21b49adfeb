// pla-appserver: the menu application server.
#include "appserver.h"

#include <db/programsupport.h>

#include <QCoreApplication>

#include <csignal>
#include <malloc.h>
#include <pthread.h>

int main(int argc, char *argv[]) {
    // glibc gives every thread that allocates under contention an arena of
    // its own and keeps each one's peak: with the I/O threads, the database
    // workers and the log writer, large bodies and batches left the
    // resident size far above what is in use. Two arenas bound that; set
    // before the first thread starts.
    mallopt(M_ARENA_MAX, 2);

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
