// pla-appserver: the menu application server.
#include "appserver.h"

#include <db/direct/connection.h>
#include <db/programsupport.h>

#include <QCoreApplication>

#include <csignal>
#include <pthread.h>

int main(int argc, char *argv[]) {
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
