#pragma once

#include <QString>

namespace pla::host {

// Says why pla-host cannot start: on stderr as "pla-host: <message>", and,
// when the host runs on a real display (not Qt's offscreen or minimal
// platforms), in a message box as well, since a host started from the
// desktop menu has no terminal. Returns exitCode for main() to end with.
int reportStartupFailure(const QString &message, int exitCode);

} // namespace pla::host
