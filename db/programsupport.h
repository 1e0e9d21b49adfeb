#pragma once

#include <QCoreApplication>
#include <QString>

// What the QtCore programs (pla-appserver, pla-demodb) share on their
// command line: exit codes, Qt's own texts in Portuguese, the version.
namespace pla::program {

// The same for every program of the system.
enum ExitCode : int {
    ExitDone = 0,    // the job is done (or --help, --version)
    ExitFailure = 1, // it could not be done at run time: database, port...
    ExitUsage = 2,   // the command line or the settings are wrong
};

// Loads Qt's pt_BR translation ("Opção desconhecida", "Uso:") onto app, so
// that QCommandLineParser speaks like the rest of the program. Call before
// any text is printed. False when the translation files are missing.
bool installQtTranslations(QCoreApplication &app);

// "NAME VERSION", the project's version.
QString versionText(const QString &programName);

} // namespace pla::program
