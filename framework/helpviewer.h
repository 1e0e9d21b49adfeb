#pragma once

#include <framework/export.h>

#include <QString>

class QWidget;

namespace pla::fw {

// F1 anywhere in dialog opens its help: the HTML help file (a relative
// name is looked up in the host's help folder; a ".hlp" name is read as the
// ".html" beside it), scrolled to the anchor named after the context number.
// Without the file the user gets "Ajuda não disponível (contexto N)."
PLA_FW_EXPORT void installHelp(QWidget *dialog, int helpContext, const QString &helpFile);

// Shows the help at once, as F1 does.
PLA_FW_EXPORT void showHelp(QWidget *parent, int helpContext, const QString &helpFile);

// Where a help file name leads, empty when no such file exists.
PLA_FW_EXPORT QString resolveHelpFile(const QString &helpFile);

} // namespace pla::fw
