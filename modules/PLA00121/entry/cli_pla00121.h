#pragma once

#include "entry/export.h"

#include <core/tdatetime.h>

#include <QPointer>
#include <QString>
#include <QVariant>

class TfrmImpTP;

// The dialog most recently created by CriaImpTP (cleared when it is released).
PLA00121_EXPORT extern QPointer<TfrmImpTP> frmImpTP;

// Creates the dialog for the destination menu (branch, service, menu date),
// hands it the host's import-done flag, shows it modally and returns when it
// closes. The hourglass shows while the dialog is being created and the
// default cursor is back on every way out; an error in creating the dialog
// hides the busy animation and travels on to the host.
PLA00121_EXPORT void CriaImpTP(const QString &CdFilial, const QString &CdServico,
                               pla::TDateTime DtCardapio, const QVariant &Importou);

extern "C" {
// The host's entry: params is Null (nothing happens) or a list of four
// values: destination branch, destination service, destination menu date
// (a day count or a date), and the address of the host's one-byte Boolean,
// as a pointer-sized integer. A bad array raises DataError before any
// dialog exists.
PLA00121_EXPORT void IniProc(const QVariant &params);
// Load and unload hooks of the module loader.
PLA00121_EXPORT void Initialize();
PLA00121_EXPORT void Finalize();
}
