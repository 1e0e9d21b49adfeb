// pla-host: starts a screen module by its code over the host's settings.

#include "hostlauncher.h"

#include <core/dateformat.h>
#include <core/exceptions.h>
#include <core/hostsettings.h>
#include <framework/dbconnection.h>
#include <framework/hostservices.h>
#include <framework/messagedlg.h>
#include <framework/moduleloader.h>

#include <QApplication>
#include <QCommandLineParser>
#include <QLabel>
#include <QMainWindow>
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
        u"Abre uma tela do planejamento de cardápios pelo seu código.\n"
        "Exemplo: pla-host PLA00121 --branch 0001 --service 00001 --date 2026-12-01"_s);
    const QCommandLineOption help({u"h"_s, u"help"_s}, u"Mostra esta ajuda."_s);
    const QCommandLineOption version({u"v"_s, u"version"_s}, u"Mostra a versão."_s);
    parser.addOption(help);
    parser.addOption(version);
    parser.addPositionalArgument(u"tela"_s, u"Código da tela, por exemplo PLA00121."_s);
    parser.addPositionalArgument(u"filial servico data"_s,
                                 u"Opcional: os mesmos valores de --branch, --service e --date."_s,
                                 u"[filial servico data]"_s);
    const QCommandLineOption config(u"config"_s, u"Arquivo de configuração do host (INI)."_s,
                                    u"arquivo"_s);
    const QCommandLineOption branch(u"branch"_s, u"Filial do cardápio de destino."_s, u"filial"_s);
    const QCommandLineOption service(u"service"_s, u"Serviço do cardápio de destino."_s,
                                     u"servico"_s);
    const QCommandLineOption date(
        u"date"_s, u"Data do cardápio de destino (AAAA-MM-DD); padrão: hoje."_s, u"data"_s);
    parser.addOptions({config, branch, service, date});
    parser.process(app);
    if (parser.isSet(help)) {
        parser.showHelp(0);
    }
    if (parser.isSet(version)) {
        parser.showVersion();
    }

    const QStringList args = parser.positionalArguments();
    if (args.isEmpty() || args.size() > 4 || args.size() == 2 || args.size() == 3) {
        parser.showHelp(2);
    }
    Options options;
    options.configPath = parser.value(config);
    options.request.screenCode = args.at(0).toUpper();
    options.request.branch = args.size() == 4 ? args.at(1) : parser.value(branch);
    options.request.service = args.size() == 4 ? args.at(2) : parser.value(service);
    const QString dateText = args.size() == 4 ? args.at(3) : parser.value(date);
    if (dateText.isEmpty()) {
        options.request.menuDate = pla::TDateTime::fromDate(QDate::currentDate());
    } else {
        bool ok = false;
        options.request.menuDate = pla::TDateTime::fromIsoString(dateText, &ok);
        if (!ok || options.request.menuDate.isNull()) {
            throw pla::DataError(u"Data inválida: \"%1\" (use AAAA-MM-DD)."_s.arg(dateText));
        }
    }
    return options;
}

// The host's own window: the busy animation stands over it.
class HostWindow : public QMainWindow {
public:
    HostWindow() {
        setWindowTitle(u"Planejamento de Cardápios"_s);
        auto *label = new QLabel(u"Planejamento de Cardápios"_s, this);
        label->setAlignment(Qt::AlignCenter);
        setCentralWidget(label);
        resize(640, 480);
    }
};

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
        try {
            options = parseOptions(parsing);
        } catch (const pla::Exception &e) {
            err << "pla-host: " << e.message() << Qt::endl;
            return 2;
        }
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(u"pla-host"_s);
    QApplication::setApplicationDisplayName(u"Planejamento de Cardápios"_s);
    try {
        const pla::HostSettings settings = pla::HostSettings::load(options.configPath);
        pla::setHostLocale(settings.locale());
        pla::fw::installTranslations(app);
        pla::fw::dtmDBGeral().open(settings.database);

        HostWindow window;
        auto &context = pla::fw::HostContext::instance();
        context.setFrom(settings);
        context.mainForm = &window;
        window.show();

        int exitCode = 0;
        QTimer::singleShot(0, &app, [&] {
            try {
                const bool imported = runScreen(options.request);
                out << "Importou: " << (imported ? "sim" : "não") << Qt::endl;
            } catch (const pla::Exception &e) {
                err << "pla-host: " << e.message() << Qt::endl;
                exitCode = 1;
            } catch (const std::exception &e) {
                err << "pla-host: " << e.what() << Qt::endl;
                exitCode = 1;
            }
            pla::fw::finalizeModules();
            app.exit(exitCode);
        });
        app.exec();
        return exitCode;
    } catch (const pla::Exception &e) {
        err << "pla-host: " << e.message() << Qt::endl;
        return 1;
    }
}
