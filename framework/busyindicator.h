#pragma once

#include <framework/export.h>

class QString;
class QWidget;

namespace pla::fw {

// What the busy animation says it is waiting for.
enum TShowAvi {
    aviConnecting = 0, // "Conectando ao servidor..."
    aviWorking = 1,    // "Processando..."
};

// Shows a small animated window centred over mainForm (or over the active
// window when mainForm is null) while the caller waits on the server. The
// window never takes the focus or the activation, so the dialog underneath
// gets no focus events. The animation runs on timers, so it moves while a
// server call spins its local event loop.
//
// Calls do not nest: the last ActiveShowAvi wins (a second call only changes
// the caption) and one DeactiveShowAvi hides it. Callers pair them on every
// way out; a count would leave the window up for good after one missed hide.
PLA_FW_EXPORT void ActiveShowAvi(QWidget *mainForm, int kind);

// Hides the animation; harmless when none shows.
PLA_FW_EXPORT void DeactiveShowAvi();

PLA_FW_EXPORT bool isBusyIndicatorVisible();
// The caption shown, empty when hidden.
PLA_FW_EXPORT QString busyIndicatorCaption();

} // namespace pla::fw
