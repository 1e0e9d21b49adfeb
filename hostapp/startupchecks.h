#pragma once

#include <QCoreApplication>
#include <QString>

namespace pla {
struct HostSettings;
}

// What pla-host checks and sets up before its first window: the graphical
// display, the settings every window needs, and Qt's own texts in
// Portuguese on the command line.
namespace pla::host {

// False, after saying so in Portuguese on stderr, when no Qt platform was
// chosen (QT_QPA_PLATFORM or -platform) and no graphical display answers:
// DISPLAY unset, or naming an X display that refuses or does not exist.
// Qt would otherwise abort with its own English message. Call before
// creating the QApplication.
bool checkDisplay(int argc, char *argv[]);

// Why the settings cannot open a window for anyone (no operator named),
// naming the file and the key to set; empty when they can.
QString settingsFault(const pla::HostSettings &settings);

// Qt's pt_BR texts for the command line ("Opção desconhecida"), before the
// host's settings, and so its locale, are known.
void installCommandLineTranslation(QCoreApplication &app);

} // namespace pla::host
