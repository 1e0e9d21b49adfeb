// pla-host: the host's main window over one menu; a screen code on the
// command line is started over that menu at once.

#include "hostlauncher.h"
#include "hostwindow.h"
#include "startupchecks.h"
#include "startupfailure.h"

#include <core/dateformat.h>
#include <core/exceptions.h>
#include <core/hostsettings.h>
#include <framework/dbconnection.h>
#include <framework/hostservices.h>
#include <framework/messagedlg.h>
#include <framework/moduleloader.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QTextStream>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace {

struct Options {
    QString configPath;
    ScreenRequest request;
};

Options parseOptions(const QCoreApplication &app) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Mostra um cardápio do mês e, com o código de uma tela, abre a tela sobre ele.\n"
        "Exemplo: pla-host PLA00121 --branch 0001 --service 00001 --date 2026-12-01"_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Mostra esta ajuda."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Mostra a versão."_s);
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(u"tela"_s, u"Opcional: código da tela, por exemplo PLA00121."_s,
                                 u"[tela]"_s);
    parser.addPositionalArgument(u"filial servico data"_s,
                                 u"Opcional: os mesmos valores de --branch, --service e --date."_s,
                                 u"[filial servico data]"_s);
    const QCommandLineOption config(u"config"_s, u"Arquivo de configuração do host (INI)."_s,
                                    u"arquivo"_s);
    const QCommandLineOption branch(
        u"branch"_s, u"Filial do cardápio; padrão: a primeira com cardápio."_s, u"filial"_s);
    const QCommandLineOption service(
        u"service"_s, u"Serviço do cardápio; padrão: o primeiro com cardápio."_s, u"servico"_s);
    const QCommandLineOption date(u"date"_s,
                                  u"Um dia do mês do cardápio (AAAA-MM-DD); padrão: hoje com "
                                  "uma tela, senão o cardápio mais recente."_s,
                                  u"data"_s);
    parser.addOptions({config, branch, service, date});
    if (!parser.parse(app.arguments())) // wrong usage: exit code 2, in main()
        throw pla::DataError(parser.errorText() + u" (veja pla-host --help)"_s);
    if (parser.isSet(help)) {
        parser.showHelp(0);
    }
    if (parser.isSet(version)) {
        parser.showVersion();
    }

    const QStringList args = parser.positionalArguments();
    if (args.size() > 4 || args.size() == 2 || args.size() == 3) {
        parser.showHelp(2);
    }
    Options options;
    options.configPath = parser.value(config);
    options.request.screenCode = args.value(0).toUpper();
    options.request.branch = args.size() == 4 ? args.at(1) : parser.value(branch);
    options.request.service = args.size() == 4 ? args.at(2) : parser.value(service);
    const QString dateText = args.size() == 4 ? args.at(3) : parser.value(date);
    if (dateText.isEmpty() && !options.request.screenCode.isEmpty()) {
        options.request.menuDate = pla::TDateTime::fromDate(QDate::currentDate());
    } else if (!dateText.isEmpty()) {
        bool ok = false;
        options.request.menuDate = pla::TDateTime::fromIsoString(dateText, &ok);
        if (!ok || options.request.menuDate.isNull()) {
            throw pla::DataError(u"Data inválida: \"%1\" (use AAAA-MM-DD)."_s.arg(dateText));
        }
    }
    return options;
}

} // namespace

int main(int argc, char *argv[]) {
    QTextStream err(stderr);
    QTextStream out(stdout);

    // The command line is read before any window system is needed, so that
    // --help and a wrong argument work without a display.
    Options options;
    {
        QCoreApplication parsing(argc, argv);
        QCoreApplication::setApplicationName(u"pla-host"_s);
        QCoreApplication::setApplicationVersion(QString::fromLatin1(PLA_VERSION));
        pla::host::installCommandLineTranslation(parsing);
        try {
            options = parseOptions(parsing);
        } catch (const pla::Exception &e) {
            err << "pla-host: " << e.message() << Qt::endl;
            return 2;
        }
    }

    if (!pla::host::checkDisplay(argc, argv))
        return 1;
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"pla-host"_s);
    QApplication::setApplicationDisplayName(u"Planejamento de Cardápios"_s);
    // A settings file it cannot use is wrong usage (2), as on the command
    // line. From here on a failure is also shown in a box on a real display.
    pla::HostSettings settings;
    try {
        settings = pla::HostSettings::load(options.configPath);
    } catch (const pla::Exception &e) {
        return pla::host::reportStartupFailure(e.message(), 2);
    }
    if (const QString fault = pla::host::settingsFault(settings); !fault.isEmpty())
        return pla::host::reportStartupFailure(fault, 2);
    try {
        pla::setHostLocale(settings.locale());
        pla::fw::installTranslations(app);
        pla::fw::dtmDBGeral().open(settings.database);

        HostWindow window;
        auto &context = pla::fw::HostContext::instance();
        context.setFrom(settings);
        context.mainForm = &window;
        window.watchServer();
        const ScreenRequest &request = options.request;
        window.openMenu(request.branch, request.service,
                        request.menuDate.isNull() ? QDate() : request.menuDate.toDate());
        window.show();

        // A screen named on the command line starts at once over the menu
        // shown; a failure to start it ends the host with its message, as
        // a script expects. Without a menu the window says why and stays.
        int exitCode = 0;
        if (!request.screenCode.isEmpty()) {
            QTimer::singleShot(0, &app, [&] {
                if (!window.hasMenu()) {
                    err << "pla-host: " << window.messageText() << Qt::endl;
                    return;
                }
                try {
                    const bool imported = window.startScreen(request.screenCode);
                    out << "Importou: " << (imported ? "sim" : "não") << Qt::endl;
                } catch (const pla::Exception &e) {
                    err << "pla-host: " << e.message() << Qt::endl;
                    exitCode = 1;
                    app.exit(exitCode);
                } catch (const std::exception &e) {
                    err << "pla-host: " << e.what() << Qt::endl;
                    exitCode = 1;
                    app.exit(exitCode);
                }
            });
        }
        const int loopCode = app.exec();
        pla::fw::finalizeModules();
        return exitCode != 0 ? exitCode : loopCode;
    } catch (const pla::Exception &e) {
        return pla::host::reportStartupFailure(e.message(), 1);
    }
}
