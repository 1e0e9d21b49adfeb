#pragma once

#include <core/export.h>

#include <QDate>
#include <QDateTime>
#include <QMetaType>
#include <compare>

namespace pla {

// A date as the menu system counts it: days since 30 December 1899 with the
// time of day as the fraction; 0 means "no date". Adding n adds n days.
// So 30 December 1899 at midnight cannot be held as a date (it reads as "no
// date"); 1 January 2026 is 46023. Only the years 1 to 9999 are dates.
class PLA_CORE_EXPORT TDateTime {
public:
    constexpr TDateTime() = default;
    constexpr explicit TDateTime(double days)
        : m_days(days) {}

    static TDateTime fromDate(QDate date);
    static TDateTime fromDateTime(const QDateTime &dateTime); // local wall-clock time
    static TDateTime fromYmd(int year, int month, int day);

    constexpr double value() const { return m_days; }
    constexpr bool isNull() const { return m_days == 0.0; }

    // Invalid QDate / QDateTime for the null date.
    QDate toDate() const;
    QDateTime toDateTime() const;

    TDateTime dateOnly() const; // time of day dropped
    double timeOfDay() const;   // fraction of the day, 0 <= f < 1

    // ISO text used on the wire: YYYY-MM-DD, or YYYY-MM-DDTHH:MM:SS when a time
    // of day is present; empty for the null date.
    QString toIsoString() const;
    static TDateTime fromIsoString(const QString &text, bool *ok = nullptr);

    constexpr TDateTime operator+(double days) const { return TDateTime(m_days + days); }
    constexpr TDateTime operator-(double days) const { return TDateTime(m_days - days); }
    constexpr double operator-(TDateTime other) const { return m_days - other.m_days; }
    constexpr auto operator<=>(const TDateTime &) const = default;

private:
    double m_days = 0.0;
};

// First day of the month of date, at midnight. The null date stays null.
PLA_CORE_EXPORT TDateTime PriDiaMes(TDateTime date);
// Last day of the month of date, at midnight. The null date stays null.
PLA_CORE_EXPORT TDateTime UltimoDiaMes(TDateTime date);
// date moved by months; a day that the target month lacks becomes its last
// day (31 March - 1 month = 28/29 February). The time of day is kept.
PLA_CORE_EXPORT TDateTime SomaMes(TDateTime date, int months);

} // namespace pla

Q_DECLARE_METATYPE(pla::TDateTime)
