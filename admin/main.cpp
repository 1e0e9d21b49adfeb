// pla-admin: administration and data loading on the menu database, as the
// database's owner.
#include "command.h"
#include "databasechoice.h"

#include <core/exceptions.h>
#include <db/programsupport.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QString helpText(const QCommandLineParser &parser) {
    QString text = parser.helpText();
    text += u"\nComandos:\n"_s;
    for (const pla::admin::Command &command : pla::admin::commands())
        text += u"  %1 %2\n      %3\n"_s.arg(command.name, command.usage, command.summary);
    text += u"\n\"pla-admin COMANDO --help\" mostra as opções de um comando.\n"
            "Saída: 0 feito, 1 não pôde ser feito (banco, arquivos), 2 comando ou opções "
            "erradas.\n"_s;
    return text;
}

} // namespace

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"pla-admin"_s);
    pla::program::installQtTranslations(app);
    using namespace pla::program;
    QTextStream out(stdout);
    QTextStream err(stderr);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Administra o banco de cardápios como seu dono: carga e exportação de dados, "
        "operadores."_s);
    // Everything after the command's name belongs to the command.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Mostra esta ajuda."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Mostra a versão."_s);
    const QCommandLineOption database(
        u"database"_s,
        u"Banco de dados: arquivo SQLite (ou sqlite:CAMINHO) ou postgres:CONNINFO; vence "
        "--config."_s,
        u"BANCO"_s);
    const QCommandLineOption config(
        u"config"_s,
        u"Configurações do servidor de onde ler database= da seção [database] (padrão: %1)."_s.arg(
            pla::admin::defaultConfigFile()),
        u"ARQUIVO"_s);
    parser.addOptions({help, version, database, config});
    parser.addPositionalArgument(u"COMANDO"_s, u"O que fazer (veja Comandos)."_s);

    if (!parser.parse(QCoreApplication::arguments())) {
        err << "pla-admin: " << parser.errorText() << " (veja pla-admin --help)\n";
        return ExitUsage;
    }
    QStringList words = parser.positionalArguments();
    if (parser.isSet(help) && words.isEmpty()) {
        out << helpText(parser);
        return ExitDone;
    }
    if (parser.isSet(version)) {
        out << versionText(u"pla-admin"_s) << '\n';
        return ExitDone;
    }
    if (words.isEmpty()) {
        err << "pla-admin: informe um comando (veja pla-admin --help).\n";
        return ExitUsage;
    }
    const QString name = words.takeFirst();
    const pla::admin::Command *command = nullptr;
    for (const pla::admin::Command &candidate : pla::admin::commands())
        if (candidate.name == name)
            command = &candidate;
    if (!command) {
        err << "pla-admin: comando desconhecido: " << name << " (veja pla-admin --help)\n";
        return ExitUsage;
    }
    if (parser.isSet(help))
        words.prepend(u"--help"_s);

    pla::admin::Context context{{}, out, err, isatty(STDOUT_FILENO) == 1};
    // A command's own --help needs no database.
    if (!words.contains(u"--help"_s) && !words.contains(u"-h"_s)) {
        try {
            context.target = pla::admin::chooseDatabase(parser.value(database), parser.value(config));
        } catch (const pla::Exception &e) {
            err << "pla-admin: " << e.message() << '\n';
            return ExitUsage;
        }
    }
    try {
        const int code = command->run(context, words);
        out.flush();
        return code;
    } catch (const pla::Exception &e) {
        out.flush();
        err << "pla-admin: " << e.message() << '\n';
        return ExitFailure;
    }
}
