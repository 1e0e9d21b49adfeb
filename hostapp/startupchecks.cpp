#include "startupchecks.h"

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <cstdio>
#include <cstring>

namespace pla::host {

bool checkDisplay(int argc, char *argv[]) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    std::fputs("pla-host: nenhuma tela gráfica disponível (DISPLAY e WAYLAND_DISPLAY estão "
               "vazias). O pla-host abre janelas e precisa de uma sessão gráfica: rode-o num "
               "terminal da área de trabalho ou por ssh -X, ou use scripts/demo, que abre uma "
               "tela virtual (Xvfb) quando não há nenhuma.\n",
               stderr);
    return false;
}

void installCommandLineTranslation(QCoreApplication &app) {
    auto *translator = new QTranslator(&app);
    if (translator->load(QLocale(QLocale::Portuguese, QLocale::Brazil), QStringLiteral("qtbase"),
                         QStringLiteral("_"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QCoreApplication::installTranslator(translator);
    else
        delete translator;
}

} // namespace pla::host
