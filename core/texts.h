#pragma once

#include <core/export.h>

#include <QString>
#include <QStringList>

namespace pla {

// True for an empty text, one of blanks only, and what a cleared date mask
// reads back: nothing but the host locale's date separators, blanks and the
// mask blank "_" ("//", "__/__/____").
PLA_CORE_EXPORT bool EmptyString(const QString &text);

// The stored form of a code or number in exactly width characters:
// surrounding blanks are removed; a text of digits only is left-padded with
// zeros ("1" -> "0001"); any other text is right-padded with blanks
// ("AB" -> "AB  "). A blank text stays empty: there is nothing to fit.
// A text longer than width is refused with DataError, never cut.
PLA_CORE_EXPORT QString Ajusta(const QString &text, int width);

// Fills the "%s" placeholders of a catalogue text with args, in order; "%%"
// stands for "%". A count of args that differs from the placeholders is a
// ProgrammingError: a message would otherwise reach the user half filled.
PLA_CORE_EXPORT QString Format(const QString &pattern, const QStringList &args);

} // namespace pla
