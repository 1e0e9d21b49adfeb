/*
 * Decides whether a text counts as empty, pads codes to a fixed width and fills message patterns.
 * The functions keep no state and return new strings, leaving their arguments unchanged. Text that
 * cannot fit raises DataError, while a wrong call, such as a bad width or argument count, raises
 * ProgrammingError.
 */
#include <core/texts.h>

#include <core/dateformat.h>
#include <core/exceptions.h>

#include <algorithm>

namespace pla {

namespace {

// Also true for an empty text, so Ajusta deals with that case before it asks.
bool isAsciiDigits(const QString &text) {
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

bool EmptyString(const QString &text) {
    // all_of is true for an empty range, so null and empty texts end here.
    if (std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isSpace(); }))
        return true;
    // What a cleared date mask reads: its separators, perhaps its blanks.
    const QString separator = dateSeparator();
    QString rest = text;
    rest.remove(separator);
    return std::all_of(rest.cbegin(), rest.cend(),
                       [](QChar c) { return c.isSpace() || c == u'_'; });
}

QString Ajusta(const QString &text, int width) {
    if (width <= 0) {
        throw ProgrammingError(
            QStringLiteral("Ajusta chamado com largura inválida: %1.").arg(width));
    }
    const QString value = text.trimmed();
    if (value.isEmpty()) {
        return {};
    }
    if (value.size() > width) {
        // Cutting would silently turn the code into another one.
        const QString unit =
            width == 1 ? QStringLiteral("caractere") : QStringLiteral("caracteres");
        // The three values go in through one arg call, so a "%2" inside the code is not replaced
        // in turn.
        throw DataError(QStringLiteral("O código \"%1\" excede %2 %3.")
                            .arg(value, QString::number(width), unit));
    }
    if (isAsciiDigits(value)) {
        return value.rightJustified(width, u'0');
    }
    return value.leftJustified(width, u' ');
}

QString Format(const QString &pattern, const QStringList &args) {
    QString result;
    result.reserve(pattern.size() + 16 * args.size());
    // Index of the next value to insert, and at the end the count of values used.
    qsizetype used = 0;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        // A "%" in last place has no successor to look at and is copied as it is.
        if (c != u'%' || i + 1 >= pattern.size()) {
            result.append(c);
            continue;
        }
        const QChar next = pattern.at(i + 1);
        if (next == u'%') {
            result.append(u'%');
            ++i;
        } else if (next == u's') {
            if (used >= args.size()) {
                throw ProgrammingError(
                    QStringLiteral("Texto com mais marcadores %s que valores: \"%1\".")
                        .arg(pattern));
            }
            result.append(args.at(used++));
            ++i;
        } else {
            // Only the "%" is copied; the next round handles the character after it, so "%d" stays
            // "%d".
            result.append(c);
        }
    }
    if (used != args.size()) {
        throw ProgrammingError(
            QStringLiteral("Texto com menos marcadores %s que valores: \"%1\".").arg(pattern));
    }
    return result;
}

} // namespace pla
