#pragma once

#include <db/database.h>

#include <QString>
#include <QStringList>
#include <QTextStream>
#include <functional>
#include <span>

// pla-admin's commands: administration and data loading on the menu
// database, as the database's owner.
namespace pla::admin {

// What every command gets: the database named on the command line or in
// the server's settings, and where to write.
struct Context {
    db::DatabaseTarget target;
    QTextStream &out;
    QTextStream &err;
    // Standard output is a terminal: long jobs may show their progress.
    bool interactive = false;
};

struct Command {
    QString name;    // first word after the global options: "import", "operator-add"
    QString usage;   // its arguments, for --help: "<tipo> ARQUIVO..."
    QString summary; // one line, Portuguese
    // Takes the words after the name (its own options included) and
    // returns a pla::program exit code. Raises pla::Exception for failures
    // the program reports as "pla-admin: <message>".
    using Function = std::function<int(Context &, const QStringList &arguments)>;
    Function run;
};

// Every command, in the order --help lists them.
std::span<const Command> commands();

} // namespace pla::admin
