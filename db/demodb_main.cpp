// pla-demodb: creates the demonstration menu database.
#include "database.h"
#include "demodata.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[]) {
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(u"pla-demodb"_s);

    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Cria o banco de demonstração de cardápios (esquema e dados), com os meses contados "
        "a partir do mês de hoje."_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Mostra esta ajuda."_s);
    parser.addOption(help);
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
    parser.process(app);
    if (parser.isSet(help))
        parser.showHelp(0);

    QTextStream err(stderr);
    if (!parser.isSet(database)) {
        err << "pla-demodb: informe --database.\n";
        return 2;
    }
    pla::db::DemoOptions options;
    options.force = parser.isSet(force);
    if (parser.isSet(today)) {
        options.today = QDate::fromString(parser.value(today), Qt::ISODate);
        if (!options.today.isValid()) {
            err << "pla-demodb: data inválida em --today: " << parser.value(today) << '\n';
            return 2;
        }
    }
    try {
        const pla::db::DatabaseTarget target =
            pla::db::DatabaseTarget::parse(parser.value(database));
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
        return 0;
    } catch (const pla::Exception &e) {
        err << "pla-demodb: " << e.message() << '\n';
        return 1;
    }
}
