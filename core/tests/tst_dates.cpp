#include <core/tdatetime.h>

#include <QTest>

#include <cmath>
#include <ctime>
#include <limits>

using namespace Qt::StringLiterals;
using pla::TDateTime;

namespace {

TDateTime ymd(int year, int month, int day) {
    return TDateTime::fromYmd(year, month, day);
}

} // namespace

class TestDates : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();

    void dayCount_data();
    void dayCount();
    void timeOfDay_data();
    void timeOfDay();
    void notADate_data();
    void notADate();
    void wallClockNotShifted();

    void isoText_data();
    void isoText();
    void isoRefused_data();
    void isoRefused();

    void monthEnds_data();
    void monthEnds();
    void somaMes_data();
    void somaMes();
    void nullStaysNull();
};

void TestDates::initTestCase() {
    // A zone whose daylight saving began at midnight: local 00:00 of
    // 4 November 2018 never happened there.
    qputenv("TZ", "America/Sao_Paulo");
    tzset();
}

void TestDates::dayCount_data() {
    QTest::addColumn<QDate>("date");
    QTest::addColumn<double>("days");
    QTest::newRow("1899-12-29") << QDate(1899, 12, 29) << -1.0;
    QTest::newRow("1899-12-31") << QDate(1899, 12, 31) << 1.0;
    QTest::newRow("1900-01-01") << QDate(1900, 1, 1) << 2.0;
    QTest::newRow("1900-03-01, 1900 not leap") << QDate(1900, 3, 1) << 61.0;
    QTest::newRow("2000-02-29") << QDate(2000, 2, 29) << 36585.0;
    QTest::newRow("2026-01-01") << QDate(2026, 1, 1) << 46023.0;
    QTest::newRow("0001-01-01") << QDate(1, 1, 1) << -693593.0;
    QTest::newRow("9999-12-31") << QDate(9999, 12, 31) << 2958465.0;
}

void TestDates::dayCount() {
    QFETCH(QDate, date);
    QFETCH(double, days);
    QCOMPARE(TDateTime::fromDate(date).value(), days);
    QCOMPARE(ymd(date.year(), date.month(), date.day()).value(), days);
    QCOMPARE(TDateTime(days).toDate(), date);
    QCOMPARE(TDateTime(days + 0.75).toDate(), date);
    QCOMPARE(TDateTime(days + 0.75).dateOnly().value(), days);
}

void TestDates::timeOfDay_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QDateTime>("wallClock");
    const QDate jan1(2026, 1, 1);
    QTest::newRow("midnight") << 46023.0 << QDateTime(jan1, QTime(0, 0));
    QTest::newRow("06:00") << 46023.25 << QDateTime(jan1, QTime(6, 0));
    QTest::newRow("12:00") << 46023.5 << QDateTime(jan1, QTime(12, 0));
    QTest::newRow("18:00") << 46023.75 << QDateTime(jan1, QTime(18, 0));
    // Before day 0 the fraction is still the time of day.
    QTest::newRow("1899-12-29 18:00") << -0.25 << QDateTime(QDate(1899, 12, 29), QTime(18, 0));
    QTest::newRow("1899-12-30 06:00") << 0.25 << QDateTime(QDate(1899, 12, 30), QTime(6, 0));
}

void TestDates::timeOfDay() {
    QFETCH(double, value);
    QFETCH(QDateTime, wallClock);
    const TDateTime date(value);
    QCOMPARE(date.toDateTime(), wallClock);
    QCOMPARE(TDateTime::fromDateTime(wallClock).value(), value);
    QCOMPARE(date.timeOfDay(), value - std::floor(value));
    QCOMPARE(date.toDate(), wallClock.date());
}

void TestDates::notADate_data() {
    QTest::addColumn<double>("value");
    QTest::newRow("null") << 0.0;
    QTest::newRow("NaN") << std::numeric_limits<double>::quiet_NaN();
    QTest::newRow("infinity") << std::numeric_limits<double>::infinity();
    QTest::newRow("after 9999") << 2958466.0;
    QTest::newRow("before year 1") << -693594.0;
}

void TestDates::notADate() {
    QFETCH(double, value);
    const TDateTime date(value);
    QVERIFY(!date.toDate().isValid());
    QVERIFY(!date.toDateTime().isValid());
    QCOMPARE(date.toIsoString(), QString());
    QVERIFY(date.dateOnly().isNull());
    QVERIFY(pla::PriDiaMes(date).isNull());
}

void TestDates::wallClockNotShifted() {
    // A value of another time zone kind is read as its own wall clock, not converted to local time.
    const QDateTime utc(QDate(2026, 1, 1), QTime(23, 30), Qt::UTC);
    QCOMPARE(TDateTime::fromDateTime(utc).toDate(), QDate(2026, 1, 1));
    QCOMPARE(TDateTime::fromDateTime(utc).toDateTime().time(), QTime(23, 30));
    QCOMPARE(TDateTime::fromDateTime(QDateTime()), TDateTime());

    // Local midnight that the zone skipped still converts to that day at 00:00.
    if (QDateTime(QDate(2018, 11, 4), QTime(0, 0)).isValid()) {
        QSKIP("No zone data for America/Sao_Paulo: the daylight-saving gap is not there");
    }
    const TDateTime gapDay = ymd(2018, 11, 4);
    const QDateTime converted = gapDay.toDateTime();
    QVERIFY(converted.isValid());
    QCOMPARE(converted.date(), QDate(2018, 11, 4));
    QCOMPARE(converted.time(), QTime(0, 0));
    QCOMPARE(TDateTime::fromDateTime(converted), gapDay);
}

void TestDates::isoText_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    QTest::newRow("date only") << 46023.0 << u"2026-01-01"_s;
    QTest::newRow("noon") << 46023.5 << u"2026-01-01T12:00:00"_s;
    QTest::newRow("13:05:07") << 46023.0 + (13 * 3600 + 5 * 60 + 7) / 86400.0
                              << u"2026-01-01T13:05:07"_s;
    QTest::newRow("23:59:59") << 46023.0 + 86399 / 86400.0 << u"2026-01-01T23:59:59"_s;
    QTest::newRow("leap day") << 36585.0 << u"2000-02-29"_s;
    QTest::newRow("day 0 with a time") << 0.5 << u"1899-12-30T12:00:00"_s;
    QTest::newRow("year 1") << -693593.0 << u"0001-01-01"_s;
}

void TestDates::isoText() {
    QFETCH(double, value);
    QFETCH(QString, text);
    QCOMPARE(TDateTime(value).toIsoString(), text);
    bool ok = false;
    const TDateTime parsed = TDateTime::fromIsoString(text, &ok);
    QVERIFY(ok);
    QCOMPARE(parsed.toIsoString(), text);
    QCOMPARE(parsed.toDate(), TDateTime(value).toDate());
    QVERIFY(std::abs(parsed.value() - value) < 0.5 / 86400.0);
}

void TestDates::isoRefused_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("one-digit month") << u"2026-1-01"_s;
    QTest::newRow("two-digit year") << u"26-01-01"_s;
    QTest::newRow("30 February") << u"2026-02-30"_s;
    QTest::newRow("month 13") << u"2026-13-01"_s;
    QTest::newRow("year 0") << u"0000-01-01"_s;
    QTest::newRow("hour 24") << u"2026-01-01T24:00:00"_s;
    QTest::newRow("minute 60") << u"2026-01-01T12:60:00"_s;
    QTest::newRow("no seconds") << u"2026-01-01T12:00"_s;
    QTest::newRow("blank for T") << u"2026-01-01 12:00:00"_s;
    QTest::newRow("zone suffix") << u"2026-01-01T12:00:00Z"_s;
    QTest::newRow("leading blank") << u" 2026-01-01"_s;
    QTest::newRow("trailing text") << u"2026-01-01x"_s;
    QTest::newRow("trailing newline") << u"2026-01-01\n"_s;
    QTest::newRow("trailing newline after the time") << u"2026-01-01T12:00:00\n"_s;
    QTest::newRow("digits other than ASCII") << u"٢٠٢٦-01-01"_s;
    QTest::newRow("sign in the day") << u"2026-01-+1"_s;
    QTest::newRow("words") << u"ontem"_s;
    QTest::newRow("day 0 is no date") << u"1899-12-30"_s;
}

void TestDates::isoRefused() {
    QFETCH(QString, text);
    bool ok = true;
    QVERIFY(TDateTime::fromIsoString(text, &ok).isNull());
    QVERIFY(!ok);
}

void TestDates::monthEnds_data() {
    QTest::addColumn<TDateTime>("date");
    QTest::addColumn<TDateTime>("first");
    QTest::addColumn<TDateTime>("last");
    QTest::newRow("leap February, with time")
        << ymd(2024, 2, 15) + 0.4375 << ymd(2024, 2, 1) << ymd(2024, 2, 29);
    QTest::newRow("plain February") << ymd(2026, 2, 28) << ymd(2026, 2, 1) << ymd(2026, 2, 28);
    QTest::newRow("1900 not leap") << ymd(1900, 2, 10) << ymd(1900, 2, 1) << ymd(1900, 2, 28);
    QTest::newRow("2000 leap") << ymd(2000, 2, 10) << ymd(2000, 2, 1) << ymd(2000, 2, 29);
    QTest::newRow("December, late evening")
        << ymd(2026, 12, 31) + 0.999 << ymd(2026, 12, 1) << ymd(2026, 12, 31);
    QTest::newRow("30-day month") << ymd(2026, 4, 1) << ymd(2026, 4, 1) << ymd(2026, 4, 30);
}

void TestDates::monthEnds() {
    QFETCH(TDateTime, date);
    QFETCH(TDateTime, first);
    QFETCH(TDateTime, last);
    // Whole values: both fall at midnight.
    QCOMPARE(pla::PriDiaMes(date).value(), first.value());
    QCOMPARE(pla::UltimoDiaMes(date).value(), last.value());
}

void TestDates::somaMes_data() {
    QTest::addColumn<TDateTime>("date");
    QTest::addColumn<int>("months");
    QTest::addColumn<TDateTime>("expected");
    QTest::newRow("31 Mar - 1") << ymd(2026, 3, 31) << -1 << ymd(2026, 2, 28);
    QTest::newRow("31 Mar - 1, leap") << ymd(2024, 3, 31) << -1 << ymd(2024, 2, 29);
    QTest::newRow("31 Jan + 1") << ymd(2026, 1, 31) << 1 << ymd(2026, 2, 28);
    QTest::newRow("31 Jan + 1, leap") << ymd(2024, 1, 31) << 1 << ymd(2024, 2, 29);
    QTest::newRow("31 Aug + 1") << ymd(2026, 8, 31) << 1 << ymd(2026, 9, 30);
    QTest::newRow("January - 1") << ymd(2026, 1, 15) << -1 << ymd(2025, 12, 15);
    QTest::newRow("December + 1") << ymd(2025, 12, 15) << 1 << ymd(2026, 1, 15);
    QTest::newRow("+12") << ymd(2026, 5, 31) << 12 << ymd(2027, 5, 31);
    QTest::newRow("29 Feb + 12") << ymd(2024, 2, 29) << 12 << ymd(2025, 2, 28);
    QTest::newRow("-12") << ymd(2026, 5, 31) << -12 << ymd(2025, 5, 31);
    QTest::newRow("+13") << ymd(2026, 3, 15) << 13 << ymd(2027, 4, 15);
    QTest::newRow("-13 from 31 Jan") << ymd(2026, 1, 31) << -13 << ymd(2024, 12, 31);
    QTest::newRow("+1200") << ymd(2026, 1, 15) << 1200 << ymd(2126, 1, 15);
    QTest::newRow("-1200") << ymd(2026, 1, 15) << -1200 << ymd(1926, 1, 15);
    QTest::newRow("0") << ymd(2026, 1, 31) << 0 << ymd(2026, 1, 31);
}

void TestDates::somaMes() {
    QFETCH(TDateTime, date);
    QFETCH(int, months);
    QFETCH(TDateTime, expected);
    QCOMPARE(pla::SomaMes(date, months).value(), expected.value());
    // The time of day comes along.
    QCOMPARE(pla::SomaMes(date + 0.75, months).value(), expected.value() + 0.75);
    QCOMPARE(pla::SomaMes(date + 0.5, months).toIsoString(),
             expected.toIsoString() + u"T12:00:00"_s);
}

void TestDates::nullStaysNull() {
    QVERIFY(pla::PriDiaMes(TDateTime()).isNull());
    QVERIFY(pla::UltimoDiaMes(TDateTime()).isNull());
    QVERIFY(pla::SomaMes(TDateTime(), -1).isNull());
    QVERIFY(pla::SomaMes(TDateTime(), 1).isNull());
    QVERIFY(TDateTime::fromDate(QDate()).isNull());
    // Day 0 at midnight is the null date, by the convention of the count.
    QVERIFY(TDateTime::fromDate(QDate(1899, 12, 30)).isNull());
    bool ok = false;
    QVERIFY(TDateTime::fromIsoString(QString(), &ok).isNull());
    QVERIFY(ok);
}

QTEST_GUILESS_MAIN(TestDates)
#include "tst_dates.moc"
