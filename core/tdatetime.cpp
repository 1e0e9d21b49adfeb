#include <core/tdatetime.h>

#include "digits.h"

#include <cmath>
#include <optional>

// Conventions of the day count:
// - Day 0 is 30 December 1899, so that 1 January 1900 is day 2 and
//   1 January 2026 is day 46023. Because the value 0 means "no date",
//   30 December 1899 at midnight cannot be held as a date; no menu is that old.
// - The whole part is taken with floor(), so the fraction is always the time of
//   day and adding n days keeps it, before 1899 as well as after.
// - Values are read at millisecond precision: a value a hair below midnight
//   (left by floating-point arithmetic) is the next day at 00:00.
// - Only the years 1 to 9999 are dates; other values (and NaN, infinities)
//   convert to an invalid QDate, like the null date.

namespace pla {

namespace {

constexpr qint64 kMsecsPerDay = 86'400'000;
constexpr qint64 kSecsPerDay = 86'400;

QDate epoch() {
    return QDate(1899, 12, 30);
}

// The day count and the time of day, in units of 1/unitsPerDay day.
struct SplitValue {
    qint64 day = 0;
    qint64 units = 0;
};

bool splitValue(double value, qint64 unitsPerDay, SplitValue *out) {
    static const double minDay = double(epoch().daysTo(QDate(1, 1, 1)));
    static const double maxDay = double(epoch().daysTo(QDate(9999, 12, 31))) + 1.0;
    if (!std::isfinite(value) || value < minDay || value >= maxDay) {
        return false;
    }
    const auto total = static_cast<qint64>(std::llround(value * double(unitsPerDay)));
    qint64 day = total / unitsPerDay;
    qint64 units = total % unitsPerDay;
    if (units < 0) {
        units += unitsPerDay;
        --day;
    }
    out->day = day;
    out->units = units;
    return true;
}

// The wire format: exactly YYYY-MM-DD, optionally followed by THH:MM:SS.
// Fields not yet checked against the calendar; nothing if text is not in it.
struct IsoFields {
    int year = 0, month = 0, day = 0;
    bool hasTime = false;
    int hour = 0, minute = 0, second = 0;
};

std::optional<IsoFields> isoFields(QStringView text) {
    if ((text.size() != 10 && text.size() != 19) || text.at(4) != u'-' || text.at(7) != u'-') {
        return std::nullopt;
    }
    const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2),
               day = digitsAt(text, 8, 2);
    if (!year || !month || !day) {
        return std::nullopt;
    }
    IsoFields fields{*year, *month, *day};
    if (text.size() == 10) {
        return fields;
    }
    if (text.at(10) != u'T' || text.at(13) != u':' || text.at(16) != u':') {
        return std::nullopt;
    }
    const auto hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2),
               second = digitsAt(text, 17, 2);
    if (!hour || !minute || !second) {
        return std::nullopt;
    }
    fields.hasTime = true;
    fields.hour = *hour;
    fields.minute = *minute;
    fields.second = *second;
    return fields;
}

bool inSupportedRange(QDate date) {
    return date.isValid() && date.year() >= 1 && date.year() <= 9999;
}

} // namespace

TDateTime TDateTime::fromDate(QDate date) {
    if (!inSupportedRange(date)) {
        return {};
    }
    return TDateTime(double(epoch().daysTo(date)));
}

TDateTime TDateTime::fromDateTime(const QDateTime &dateTime) {
    if (!dateTime.isValid() || !inSupportedRange(dateTime.date())) {
        return {};
    }
    // date() and time() are the wall-clock values of the QDateTime's own
    // time zone kind; no conversion to another zone happens.
    const double day = double(epoch().daysTo(dateTime.date()));
    return TDateTime(day + double(dateTime.time().msecsSinceStartOfDay()) / double(kMsecsPerDay));
}

TDateTime TDateTime::fromYmd(int year, int month, int day) {
    return fromDate(QDate(year, month, day));
}

QDate TDateTime::toDate() const {
    SplitValue split;
    if (isNull() || !splitValue(m_days, kMsecsPerDay, &split)) {
        return {};
    }
    return epoch().addDays(split.day);
}

QDateTime TDateTime::toDateTime() const {
    SplitValue split;
    if (isNull() || !splitValue(m_days, kMsecsPerDay, &split)) {
        return {};
    }
    const QDate date = epoch().addDays(split.day);
    const QTime time = QTime::fromMSecsSinceStartOfDay(int(split.units));
    QDateTime local(date, time, Qt::LocalTime);
    if (local.isValid()) {
        return local;
    }
    // A wall-clock time that the local zone skips (a daylight-saving gap, at
    // midnight in some zones): keep the date and time exactly rather than
    // moving them to the next hour that exists.
    return QDateTime(date, time, Qt::UTC);
}

TDateTime TDateTime::dateOnly() const {
    SplitValue split;
    if (isNull() || !splitValue(m_days, kMsecsPerDay, &split)) {
        return {};
    }
    return TDateTime(double(split.day));
}

double TDateTime::timeOfDay() const {
    SplitValue split;
    if (!splitValue(m_days, kMsecsPerDay, &split)) {
        return 0.0;
    }
    return double(split.units) / double(kMsecsPerDay);
}

QString TDateTime::toIsoString() const {
    SplitValue split;
    if (isNull() || !splitValue(m_days, kSecsPerDay, &split)) {
        return {};
    }
    const QDate date = epoch().addDays(split.day);
    if (!inSupportedRange(date)) {
        return {}; // rounding the seconds moved 31/12/9999 23:59:59.6 out of range
    }
    const QString dateText = date.toString(QStringLiteral("yyyy-MM-dd"));
    if (split.units == 0) {
        return dateText;
    }
    return dateText + QLatin1Char('T') +
           QTime::fromMSecsSinceStartOfDay(int(split.units * 1000))
               .toString(QStringLiteral("HH:mm:ss"));
}

TDateTime TDateTime::fromIsoString(const QString &text, bool *ok) {
    const auto result = [ok](TDateTime value, bool valid) {
        if (ok) {
            *ok = valid;
        }
        return value;
    };
    // The text of the null date.
    if (text.isEmpty()) {
        return result({}, true);
    }
    const std::optional<IsoFields> fields = isoFields(text);
    if (!fields) {
        return result({}, false);
    }
    const QDate date(fields->year, fields->month, fields->day);
    if (!date.isValid()) {
        return result({}, false);
    }
    QTime time(0, 0);
    if (fields->hasTime) {
        time = QTime(fields->hour, fields->minute, fields->second);
        if (!time.isValid()) {
            return result({}, false);
        }
    }
    const double day = double(epoch().daysTo(date));
    const TDateTime value(day + double(time.msecsSinceStartOfDay()) / double(kMsecsPerDay));
    // 1899-12-30 at midnight would read back as "no date": refuse it.
    return result(value, !value.isNull());
}

TDateTime PriDiaMes(TDateTime date) {
    const QDate day = date.toDate();
    if (!day.isValid()) {
        return {};
    }
    return TDateTime::fromYmd(day.year(), day.month(), 1);
}

TDateTime UltimoDiaMes(TDateTime date) {
    const QDate day = date.toDate();
    if (!day.isValid()) {
        return {};
    }
    return TDateTime::fromYmd(day.year(), day.month(), day.daysInMonth());
}

TDateTime SomaMes(TDateTime date, int months) {
    const QDate day = date.toDate();
    if (!day.isValid()) {
        return {};
    }
    // QDate::addMonths moves a day that the target month lacks to its last day.
    const QDate moved = day.addMonths(months);
    if (!inSupportedRange(moved)) {
        return {};
    }
    // Shifting by whole days keeps the time of day bit for bit.
    return date + double(day.daysTo(moved));
}

} // namespace pla
