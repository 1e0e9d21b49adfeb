#pragma once

#include <framework/export.h>

#include <QString>
#include <functional>

class QWidget;

namespace pla::fw {

// Every handler that a widget event or signal runs goes through here.
//
// A CheckFailure (raised by MensErro, already shown) ends the handler
// silently. Any other exception (database, server, platform, programming)
// is reported once, in an error box modal to the active dialog. Nothing
// reaches Qt's event loop. Returns false when the handler raised.
PLA_FW_EXPORT bool runHandler(const std::function<void()> &handler);

// Reports an exception that escaped a handler, as runHandler does; exposed
// for code that must catch, clean up and then report.
PLA_FW_EXPORT void reportCurrentException();

// How errors are shown: an error box by default. Tests may replace it to
// record what would be shown (the previous sink is returned).
using ErrorSink = std::function<void(const QString &message)>;
PLA_FW_EXPORT ErrorSink setErrorSink(ErrorSink sink);

} // namespace pla::fw
