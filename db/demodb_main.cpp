// pla-demodb: creates the demonstration menu database.
#include "database.h"
#include "demodata.h"
#include "programsupport.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"pla-demodb"_s);
    pla::program::installQtTranslations(app);
    using namespace pla::program;

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Cria o banco de demonstração de cardápios (esquema e dados), com os meses contados "
        "a partir do mês de hoje."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Mostra esta ajuda."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Mostra a versão."_s);
    parser.addOptions({help, version});
    const QCommandLineOption database(
        u"database"_s,
        u"Banco de dados: caminho de um arquivo SQLite (ou sqlite:CAMINHO) ou "
        "postgres:CONNINFO (por exemplo postgres:service=pla)."_s,
        u"BANCO"_s);
    const QCommandLineOption today(u"today"_s, u"Data de referência, AAAA-MM-DD (padrão: hoje)."_s,
                                   u"DATA"_s);
    const QCommandLineOption force(u"force"_s,
                                   u"Substitui os dados de um banco que já tenha algum."_s);
    parser.addOptions({database, today, force});
    QTextStream err(stderr);
    if (!parser.parse(QCoreApplication::arguments())) {
        err << "pla-demodb: " << parser.errorText() << " (veja pla-demodb --help)\n";
        return ExitUsage;
    }
    if (parser.isSet(help)) {
        QTextStream(stdout) << parser.helpText();
        return ExitDone;
    }
    if (parser.isSet(version)) {
        QTextStream(stdout) << versionText(u"pla-demodb"_s) << '\n';
        return ExitDone;
    }
    if (!parser.positionalArguments().isEmpty()) {
        err << "pla-demodb: argumento inesperado: " << parser.positionalArguments().constFirst()
            << " (veja pla-demodb --help)\n";
        return ExitUsage;
    }
    if (!parser.isSet(database)) {
        err << "pla-demodb: informe o banco a criar com --database (veja pla-demodb --help).\n";
        return ExitUsage;
    }
    pla::db::DemoOptions options;
    options.force = parser.isSet(force);
    if (parser.isSet(today)) {
        options.today = QDate::fromString(parser.value(today), Qt::ISODate);
        if (!options.today.isValid()) {
            err << "pla-demodb: data inválida em --today: " << parser.value(today)
                << " (use AAAA-MM-DD)\n";
            return ExitUsage;
        }
    }
    pla::db::DatabaseTarget target;
    try {
        target = pla::db::DatabaseTarget::parse(parser.value(database));
    } catch (const pla::Exception &e) {
        err << "pla-demodb: --database: " << e.message() << '\n';
        return ExitUsage;
    }
    try {
        pla::db::DemoSummary summary;
        {
            pla::db::Connection connection(target, u"pla-demodb"_s);
            summary = pla::db::createDemoData(connection, options);
        }
        QTextStream out(stdout);
        out << "pla-demodb: " << target.describe() << ": " << summary.branches << " filiais, "
            << summary.services << " serviços, " << summary.dishes << " pratos, " << summary.menus
            << " cardápios, " << summary.columns << " colunas, " << summary.dayCells
            << " pratos-dia, " << summary.dinerDays << " dias com comensais; mês atual "
            << options.today.toString(u"MM/yyyy"_s) << ".\n";
        out << "pla-demodb: operadores de demonstração e suas senhas:";
        for (const QString &code : pla::db::demoOperators())
            out << ' ' << code << '=' << pla::db::demoPassword(code);
        out << " (só para demonstração).\n";
        return ExitDone;
    } catch (const pla::Exception &e) {
        err << "pla-demodb: " << e.message() << '\n';
        return ExitFailure;
    }
}
