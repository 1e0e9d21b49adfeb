#include <core/dateformat.h>

#include "digits.h"

#include <QList>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <optional>

namespace pla {

namespace {

// ---- host locale -----------------------------------------------------------

QMutex &hostLocaleMutex() {
    static QMutex mutex;
    return mutex;
}

std::optional<QLocale> &hostLocaleSlot() {
    static std::optional<QLocale> locale;
    return locale;
}

// ---- Qt date formats (the locale's short date format) ----------------------

// One piece of a Qt date format: a run of d, M or y, or literal text.
struct QtFormatPart {
    enum Kind { Day, Month, Year, Literal };
    Kind kind = Literal;
    qsizetype count = 0; // letters in the run
    QString text;        // Literal: the text it stands for, quotes removed
    QString source;      // as written in the format
};

QList<QtFormatPart> parseQtFormat(const QString &format) {
    QList<QtFormatPart> parts;
    const auto appendLiteral = [&parts](const QString &text, const QString &source) {
        if (!parts.isEmpty() && parts.last().kind == QtFormatPart::Literal) {
            parts.last().text += text;
            parts.last().source += source;
        } else {
            parts.append({QtFormatPart::Literal, 0, text, source});
        }
    };
    qsizetype i = 0;
    while (i < format.size()) {
        const QChar c = format.at(i);
        if (c == u'd' || c == u'M' || c == u'y') {
            qsizetype end = i;
            while (end < format.size() && format.at(end) == c) {
                ++end;
            }
            const auto kind = c == u'd'   ? QtFormatPart::Day
                              : c == u'M' ? QtFormatPart::Month
                                          : QtFormatPart::Year;
            parts.append({kind, end - i, {}, format.mid(i, end - i)});
            i = end;
        } else if (c == u'\'') {
            // Quoted text; '' inside or outside quotes is one quote.
            qsizetype end = i + 1;
            QString text;
            while (end < format.size()) {
                if (format.at(end) == u'\'') {
                    if (end + 1 < format.size() && format.at(end + 1) == u'\'') {
                        text += u'\'';
                        end += 2;
                        continue;
                    }
                    break;
                }
                text += format.at(end);
                ++end;
            }
            if (end == i + 1 && end < format.size()) {
                text = QStringLiteral("'"); // '' outside quotes
            }
            end = qMin(end + 1, format.size());
            appendLiteral(text, format.mid(i, end - i));
            i = end;
        } else {
            appendLiteral(QString(c), QString(c));
            ++i;
        }
    }
    return parts;
}

// The short date format of the date edits, as parts: two-digit day and
// month, four-digit year, the locale's literals unchanged. Month names
// become numbers: the date edits take digits only.
QList<QtFormatPart> editFormatParts(const QLocale &locale) {
    QList<QtFormatPart> parts = parseQtFormat(locale.dateFormat(QLocale::ShortFormat));
    for (QtFormatPart &part : parts) {
        switch (part.kind) {
        case QtFormatPart::Day:
            part.count = 2;
            part.source = QStringLiteral("dd");
            break;
        case QtFormatPart::Month:
            part.count = 2;
            part.source = QStringLiteral("MM");
            break;
        case QtFormatPart::Year:
            part.count = 4;
            part.source = QStringLiteral("yyyy");
            break;
        case QtFormatPart::Literal:
            break;
        }
    }
    return parts;
}

int twoDigitYear(int yy) {
    return yy < 50 ? 2000 + yy : 1900 + yy;
}

// Matches text from `pos` against parts from `index` on, as a regular
// expression would: day and month with two digits or one, the year with
// four or two, literals as written, nothing left over. Fills the numbers.
bool matchParts(QStringView text, qsizetype pos, const QList<QtFormatPart> &parts, qsizetype index,
                int *day, int *month, int *year) {
    if (index == parts.size()) {
        return pos == text.size();
    }
    const QtFormatPart &part = parts.at(index);
    if (part.kind == QtFormatPart::Literal) {
        return text.mid(pos).startsWith(part.text) &&
               matchParts(text, pos + part.text.size(), parts, index + 1, day, month, year);
    }
    const bool isYear = part.kind == QtFormatPart::Year;
    const qsizetype longer = isYear ? 4 : 2;
    const qsizetype shorter = isYear ? 2 : 1;
    int *field = part.kind == QtFormatPart::Day     ? day
                 : part.kind == QtFormatPart::Month ? month
                                                    : year;
    for (const qsizetype width : {longer, shorter}) {
        const std::optional<int> value = digitsAt(text, pos, width);
        if (value && matchParts(text, pos + width, parts, index + 1, day, month, year)) {
            *field = isYear && width == 2 ? twoDigitYear(*value) : *value;
            return true;
        }
    }
    return false;
}

// Reads a date written in the order and with the literals of parts, day and
// month with one or two digits, the year with two or four.
TDateTime parseNumericDate(const QString &text, const QList<QtFormatPart> &parts) {
    const auto count = [&parts](QtFormatPart::Kind kind) {
        return std::count_if(parts.cbegin(), parts.cend(),
                             [kind](const QtFormatPart &part) { return part.kind == kind; });
    };
    if (count(QtFormatPart::Day) != 1 || count(QtFormatPart::Month) != 1 ||
        count(QtFormatPart::Year) != 1) {
        return {};
    }
    int day = 0, month = 0, year = 0;
    if (!matchParts(text, 0, parts, 0, &day, &month, &year)) {
        return {};
    }
    return TDateTime::fromYmd(year, month, day);
}

// ---- menu-system patterns ---------------------------------------------------

struct PatternToken {
    enum Kind {
        DayNumber,
        DayNumber2,
        WeekdayShort,
        WeekdayLong,
        MonthNumber,
        MonthNumber2,
        MonthShort,
        MonthLong,
        Year2,
        Year4,
        Separator,
        Text
    };
    Kind kind = Text;
    QString text;
};

// Splits a pattern; runs of a letter longer than its longest field repeat
// the fields ("ddddd" is "dddd" then "d").
QList<PatternToken> tokenizePattern(const QString &pattern) {
    QList<PatternToken> tokens;
    const auto appendText = [&tokens](const QString &text) {
        if (!tokens.isEmpty() && tokens.last().kind == PatternToken::Text) {
            tokens.last().text += text;
        } else {
            tokens.append({PatternToken::Text, text});
        }
    };
    qsizetype i = 0;
    while (i < pattern.size()) {
        const QChar c = pattern.at(i);
        const QChar lower = c.toLower();
        if (c == u'\'' || c == u'"') {
            const qsizetype close = pattern.indexOf(c, i + 1);
            const qsizetype end = close < 0 ? pattern.size() : close;
            appendText(pattern.mid(i + 1, end - i - 1));
            i = close < 0 ? pattern.size() : close + 1;
        } else if (c == u'/') {
            tokens.append(PatternToken{PatternToken::Separator, {}});
            ++i;
        } else if (lower == u'd' || lower == u'm' || lower == u'y') {
            qsizetype run = 0;
            while (i + run < pattern.size() && pattern.at(i + run).toLower() == lower) {
                ++run;
            }
            i += run;
            while (run > 0) {
                const qsizetype chunk = qMin<qsizetype>(run, 4);
                run -= chunk;
                PatternToken::Kind kind = PatternToken::Text;
                if (lower == u'd') {
                    static constexpr PatternToken::Kind days[] = {
                        PatternToken::DayNumber, PatternToken::DayNumber2,
                        PatternToken::WeekdayShort, PatternToken::WeekdayLong};
                    kind = days[chunk - 1];
                } else if (lower == u'm') {
                    static constexpr PatternToken::Kind months[] = {
                        PatternToken::MonthNumber, PatternToken::MonthNumber2,
                        PatternToken::MonthShort, PatternToken::MonthLong};
                    kind = months[chunk - 1];
                } else {
                    kind = chunk <= 2 ? PatternToken::Year2 : PatternToken::Year4;
                }
                tokens.append(PatternToken{kind, {}});
            }
        } else {
            appendText(QString(c));
            ++i;
        }
    }
    return tokens;
}

QString withoutTrailingDot(QString name) {
    if (name.endsWith(u'.')) {
        name.chop(1);
    }
    return name;
}

QString zeroPadded(int value, int width) {
    return QStringLiteral("%1").arg(value, width, 10, QLatin1Char('0'));
}

} // namespace

QLocale hostLocale() {
    QMutexLocker lock(&hostLocaleMutex());
    const std::optional<QLocale> &locale = hostLocaleSlot();
    return locale ? *locale : QLocale::system();
}

void setHostLocale(const QLocale &locale) {
    QMutexLocker lock(&hostLocaleMutex());
    hostLocaleSlot() = locale;
}

QString dateSeparator(const QLocale &locale) {
    // The literal between the first two fields of the short date format.
    const QList<QtFormatPart> parts = parseQtFormat(locale.dateFormat(QLocale::ShortFormat));
    for (qsizetype i = 1; i + 1 < parts.size(); ++i) {
        if (parts.at(i).kind == QtFormatPart::Literal &&
            parts.at(i - 1).kind != QtFormatPart::Literal &&
            parts.at(i + 1).kind != QtFormatPart::Literal && !parts.at(i).text.isEmpty()) {
            return parts.at(i).text;
        }
    }
    return QStringLiteral("/");
}

QString FormatDateTime(const QString &pattern, TDateTime date, const QLocale &locale) {
    const QDate day = date.toDate();
    if (!day.isValid()) {
        return {};
    }
    const QList<PatternToken> tokens = tokenizePattern(pattern);
    // A month name that stands without a day number takes its standalone
    // form, which some languages inflect differently ("февраль" against
    // "5 февраля"); in Portuguese both are the same.
    const bool hasDayNumber = std::any_of(tokens.cbegin(), tokens.cend(), [](const auto &token) {
        return token.kind == PatternToken::DayNumber || token.kind == PatternToken::DayNumber2;
    });
    const auto monthName = [&](QLocale::FormatType type) {
        return hasDayNumber ? locale.monthName(day.month(), type)
                            : locale.standaloneMonthName(day.month(), type);
    };

    QString result;
    for (const PatternToken &token : tokens) {
        switch (token.kind) {
        case PatternToken::DayNumber:
            result += QString::number(day.day());
            break;
        case PatternToken::DayNumber2:
            result += zeroPadded(day.day(), 2);
            break;
        case PatternToken::WeekdayShort:
            result += withoutTrailingDot(locale.dayName(day.dayOfWeek(), QLocale::ShortFormat));
            break;
        case PatternToken::WeekdayLong:
            result += locale.dayName(day.dayOfWeek(), QLocale::LongFormat);
            break;
        case PatternToken::MonthNumber:
            result += QString::number(day.month());
            break;
        case PatternToken::MonthNumber2:
            result += zeroPadded(day.month(), 2);
            break;
        case PatternToken::MonthShort:
            result += withoutTrailingDot(monthName(QLocale::ShortFormat));
            break;
        case PatternToken::MonthLong:
            result += monthName(QLocale::LongFormat);
            break;
        case PatternToken::Year2:
            result += zeroPadded(day.year() % 100, 2);
            break;
        case PatternToken::Year4:
            result += zeroPadded(day.year(), 4);
            break;
        case PatternToken::Separator:
            result += dateSeparator(locale);
            break;
        case PatternToken::Text:
            result += token.text;
            break;
        }
    }
    return result;
}

QString DateToStr(TDateTime date, const QLocale &locale) {
    const QDate day = date.toDate();
    if (!day.isValid()) {
        return {};
    }
    QString result;
    for (const QtFormatPart &part : editFormatParts(locale)) {
        switch (part.kind) {
        case QtFormatPart::Day:
            result += zeroPadded(day.day(), 2);
            break;
        case QtFormatPart::Month:
            result += zeroPadded(day.month(), 2);
            break;
        case QtFormatPart::Year:
            result += zeroPadded(day.year(), 4);
            break;
        case QtFormatPart::Literal:
            result += part.text;
            break;
        }
    }
    return result;
}

QString shortDateFormat(const QLocale &locale) {
    QString format;
    for (const QtFormatPart &part : editFormatParts(locale)) {
        format += part.source;
    }
    return format;
}

TDateTime StrToDate(const QString &text, bool *ok, const QLocale &locale) {
    const QString trimmed = text.trimmed();
    TDateTime date = parseNumericDate(trimmed, editFormatParts(locale));
    if (date.isNull() && !trimmed.isEmpty()) {
        // The locale's own short format, for one that writes month names.
        const QString ownFormat = locale.dateFormat(QLocale::ShortFormat);
        QDate own = locale.toDate(trimmed, ownFormat);
        const QList<QtFormatPart> parts = parseQtFormat(ownFormat);
        const bool shortYear = std::any_of(parts.cbegin(), parts.cend(), [](const auto &part) {
            return part.kind == QtFormatPart::Year && part.count <= 2;
        });
        if (own.isValid() && shortYear) {
            own = QDate(twoDigitYear(own.year() % 100), own.month(), own.day());
        }
        date = TDateTime::fromDate(own);
    }
    if (ok) {
        *ok = !date.isNull();
    }
    return date;
}

} // namespace pla
