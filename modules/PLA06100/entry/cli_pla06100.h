#pragma once

#include "entry/export.h"
#include "log/logpacket.h"

#include <QPointer>
#include <QVariant>

class TfrmLogIntCard;

// The dialog most recently created by MostraLogIntCard (cleared when it is
// released).
PLA06100_EXPORT extern QPointer<TfrmLogIntCard> frmLogIntCard;

// Shows the log modally over the active window, with the normal cursor, and
// returns when it closes; the window that was active gets back its
// activation and its focused control.
PLA06100_EXPORT void MostraLogIntCard(const pla06100::LogParameters &parameters);

extern "C" {
// The host's entry: params is a list of four values: the log packet (a
// DataPacket, or its JSON object), the origin and the destination branch
// codes, and whether the log comes from an import just made. A bad array
// raises DataError "PLA06100: parâmetros inválidos: ..." before any dialog
// exists.
PLA06100_EXPORT void IniProc(const QVariant &params);
// Load and unload hooks of the module loader.
PLA06100_EXPORT void Initialize();
PLA06100_EXPORT void Finalize();
}
