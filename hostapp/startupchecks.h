#pragma once

#include <QCoreApplication>

// What pla-host checks and sets up before its first window: the graphical
// display, and Qt's own texts in Portuguese on the command line.
namespace pla::host {

// False, after saying so in Portuguese on stderr, when no graphical
// display can be reached and no Qt platform was chosen (QT_QPA_PLATFORM or
// -platform): Qt would otherwise abort with its own English message. Call
// before creating the QApplication.
bool checkDisplay(int argc, char *argv[]);

// Qt's pt_BR texts for the command line ("Opção desconhecida"), before the
// host's settings, and so its locale, are known.
void installCommandLineTranslation(QCoreApplication &app);

} // namespace pla::host
