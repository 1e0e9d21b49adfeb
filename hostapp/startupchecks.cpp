#include "startupchecks.h"

#include <core/hostsettings.h>

#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

#include <xcb/xcb.h>

#include <cstdio>
#include <cstring>

namespace pla::host {

namespace {

// True when the X display that DISPLAY names accepts a connection (the
// server answers and lets this user in), as Qt's xcb platform needs.
bool xDisplayAnswers() {
    xcb_connection_t *connection = xcb_connect(nullptr, nullptr);
    const bool answers = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return answers;
}

} // namespace

bool checkDisplay(int argc, char *argv[]) {
    if (!qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        return true;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "-platform") == 0 || std::strcmp(argv[i], "--platform") == 0)
            return true;
    }
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        if (xDisplayAnswers())
            return true;
        std::fprintf(stderr,
                     "pla-host: a tela gráfica DISPLAY=%s não responde (nenhum servidor X "
                     "nesse endereço, ou ele recusou este usuário). Confira a variável DISPLAY "
                     "ou abra o pla-host pelo menu \"Planejamento de Cardápio\" da área de "
                     "trabalho.\n",
                     qgetenv("DISPLAY").constData());
        return false;
    }
    if (!qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        return true;
    std::fputs("pla-host: nenhuma tela gráfica disponível (DISPLAY e WAYLAND_DISPLAY estão "
               "vazias). O pla-host abre janelas e precisa de uma sessão gráfica: abra-o pelo "
               "menu \"Planejamento de Cardápio\" da área de trabalho, num terminal dela, ou "
               "por ssh -X.\n",
               stderr);
    return false;
}

QString settingsFault(const pla::HostSettings &settings) {
    if (!settings.operatorCode.trimmed().isEmpty())
        return {};
    const QString where = settings.sourcePath.isEmpty()
                              ? QStringLiteral("num arquivo de configuração (--config, "
                                               "PLA_HOST_CONFIG ou %1)")
                                    .arg(pla::HostSettings::searchOrder().constLast())
                              : settings.sourcePath;
    return QStringLiteral("Nenhum operador configurado: informe operator= em [host] de %1 "
                          "(veja o exemplo host.ini.example).")
        .arg(where);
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
