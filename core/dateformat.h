#pragma once

#include <core/export.h>
#include <core/tdatetime.h>

#include <QLocale>
#include <QString>

namespace pla {

// The locale that every date text follows: the host's setting, the system's
// locale until the host sets one.
PLA_CORE_EXPORT QLocale hostLocale();
PLA_CORE_EXPORT void setHostLocale(const QLocale &locale);

// The locale's date separator, taken from its short date format ("/" for pt_BR).
PLA_CORE_EXPORT QString dateSeparator(const QLocale &locale = hostLocale());

// Formats a date with a pattern of the menu system's kind. Letters are not
// case-sensitive: d, dd (day), ddd (abbreviated weekday), dddd (weekday),
// m, mm (month), mmm (abbreviated month), mmmm (month name), yy, yyyy (year).
// "/" stands for the locale's date separator; text in quotes is copied.
// Abbreviated names carry no trailing dot ("fev", "dom" in pt_BR), whatever
// the locale data says. A month name with no day number in the pattern takes
// the locale's standalone form. Digits are always ASCII. The null date gives
// an empty text.
PLA_CORE_EXPORT QString FormatDateTime(const QString &pattern, TDateTime date,
                                       const QLocale &locale = hostLocale());

// The date in the locale's short date format, always with a four-digit year
// ("05/02/2026" in pt_BR). The null date gives an empty text.
PLA_CORE_EXPORT QString DateToStr(TDateTime date, const QLocale &locale = hostLocale());

// The short date format the date edits use: the locale's, with the year
// widened to four digits and day and month to two ("dd/MM/yyyy").
PLA_CORE_EXPORT QString shortDateFormat(const QLocale &locale = hostLocale());

// Parses a text in the short date format (two-digit years are read as
// 1950-2049; day and month may have one digit, so the locale's own short
// format reads too). Surrounding blanks are ignored. Returns the null date
// and sets *ok false when it is no date.
PLA_CORE_EXPORT TDateTime StrToDate(const QString &text, bool *ok = nullptr,
                                    const QLocale &locale = hostLocale());

} // namespace pla
