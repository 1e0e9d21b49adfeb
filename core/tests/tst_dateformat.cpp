#include <core/dateformat.h>

#include <QTest>

#include <thread>

using namespace Qt::StringLiterals;
using pla::TDateTime;

namespace {

TDateTime ymd(int year, int month, int day) {
    return TDateTime::fromYmd(year, month, day);
}

} // namespace

class TestDateFormat : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void formatDateTime_data();
    void formatDateTime();
    void nullDateFormatsEmpty();

    void shortFormat_data();
    void shortFormat();

    void strToDate_data();
    void strToDate();
    void strToDateRefuses_data();
    void strToDateRefuses();

    void hostLocaleIsProcessWide();
};

void TestDateFormat::formatDateTime_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<TDateTime>("date");
    QTest::addColumn<QString>("expected");
    const TDateTime sunday = ymd(2026, 2, 1);
    const TDateTime feb5 = ymd(2026, 2, 5) + 0.75;

    QTest::newRow("pt mmmm") << u"pt_BR"_s << u"mmmm"_s << feb5 << u"fevereiro"_s;
    QTest::newRow("pt MMMM") << u"pt_BR"_s << u"MMMM"_s << feb5 << u"fevereiro"_s;
    QTest::newRow("pt ddd, no dot") << u"pt_BR"_s << u"ddd"_s << sunday << u"dom"_s;
    QTest::newRow("pt DDD") << u"pt_BR"_s << u"DDD"_s << sunday << u"dom"_s;
    QTest::newRow("pt dddd") << u"pt_BR"_s << u"dddd"_s << sunday << u"domingo"_s;
    QTest::newRow("pt mmm, no dot") << u"pt_BR"_s << u"mmm"_s << feb5 << u"fev"_s;
    QTest::newRow("pt MMM/YYYY") << u"pt_BR"_s << u"MMM/YYYY"_s << feb5 << u"fev/2026"_s;
    QTest::newRow("pt YYYY/MMM") << u"pt_BR"_s << u"YYYY/MMM"_s << feb5 << u"2026/fev"_s;
    QTest::newRow("pt mm/yyyy") << u"pt_BR"_s << u"mm/yyyy"_s << feb5 << u"02/2026"_s;
    QTest::newRow("pt MM") << u"pt_BR"_s << u"MM"_s << feb5 << u"02"_s;
    QTest::newRow("pt mm, December") << u"pt_BR"_s << u"mm"_s << ymd(2025, 12, 9) << u"12"_s;
    QTest::newRow("pt d/m/yy") << u"pt_BR"_s << u"d/m/yy"_s << feb5 << u"5/2/26"_s;
    QTest::newRow("pt yy of 2005") << u"pt_BR"_s << u"yy"_s << ymd(2005, 7, 1) << u"05"_s;
    QTest::newRow("pt dd/mm/yyyy") << u"pt_BR"_s << u"dd/mm/yyyy"_s << feb5 << u"05/02/2026"_s;
    QTest::newRow("pt quoted text")
        << u"pt_BR"_s << u"'dia' d \"de\" mmmm"_s << feb5 << u"dia 5 de fevereiro"_s;
    QTest::newRow("pt other text kept") << u"pt_BR"_s << u"[mm]-yyyy"_s << feb5 << u"[02]-2026"_s;

    QTest::newRow("de separator") << u"de_DE"_s << u"dd/mm/yyyy"_s << feb5 << u"05.02.2026"_s;
    QTest::newRow("de mmm, no dot") << u"de_DE"_s << u"mmm"_s << feb5 << u"Feb"_s;
    QTest::newRow("de ddd, no dot") << u"de_DE"_s << u"ddd"_s << sunday << u"So"_s;

    QTest::newRow("en long") << u"en_US"_s << u"dddd, mmmm d, yyyy"_s << sunday
                             << u"Sunday, February 1, 2026"_s;
    QTest::newRow("en ddd") << u"en_US"_s << u"ddd"_s << sunday << u"Sun"_s;
    QTest::newRow("sv separator") << u"sv_SE"_s << u"yyyy/mm"_s << feb5 << u"2026-02"_s;

    // A month name without a day number takes its standalone form.
    QTest::newRow("ru mmmm alone") << u"ru_RU"_s << u"mmmm"_s << feb5 << u"февраль"_s;
    QTest::newRow("ru d mmmm") << u"ru_RU"_s << u"d mmmm"_s << feb5 << u"5 февраля"_s;
}

void TestDateFormat::formatDateTime() {
    QFETCH(QString, locale);
    QFETCH(QString, pattern);
    QFETCH(TDateTime, date);
    QFETCH(QString, expected);
    QCOMPARE(pla::FormatDateTime(pattern, date, QLocale(locale)), expected);
}

void TestDateFormat::nullDateFormatsEmpty() {
    const QLocale ptBR(u"pt_BR"_s);
    QCOMPARE(pla::FormatDateTime(u"dd/mm/yyyy"_s, TDateTime(), ptBR), QString());
    QCOMPARE(pla::FormatDateTime(u"'x'"_s, TDateTime(), ptBR), QString());
    QCOMPARE(pla::DateToStr(TDateTime(), ptBR), QString());
}

void TestDateFormat::shortFormat_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("format");
    QTest::addColumn<QString>("separator");
    QTest::addColumn<QString>("feb5");
    QTest::newRow("pt_BR") << u"pt_BR"_s << u"dd/MM/yyyy"_s << u"/"_s << u"05/02/2026"_s;
    QTest::newRow("en_US, widened") << u"en_US"_s << u"MM/dd/yyyy"_s << u"/"_s << u"02/05/2026"_s;
    QTest::newRow("de_DE, widened") << u"de_DE"_s << u"dd.MM.yyyy"_s << u"."_s << u"05.02.2026"_s;
    QTest::newRow("ja_JP, year first")
        << u"ja_JP"_s << u"yyyy/MM/dd"_s << u"/"_s << u"2026/02/05"_s;
    QTest::newRow("sv_SE, year first")
        << u"sv_SE"_s << u"yyyy-MM-dd"_s << u"-"_s << u"2026-02-05"_s;
    QTest::newRow("ko_KR, two-character separator")
        << u"ko_KR"_s << u"yyyy. MM. dd."_s << u". "_s << u"2026. 02. 05."_s;
}

void TestDateFormat::shortFormat() {
    QFETCH(QString, locale);
    QFETCH(QString, format);
    QFETCH(QString, separator);
    QFETCH(QString, feb5);
    const QLocale qlocale(locale);
    QCOMPARE(pla::shortDateFormat(qlocale), format);
    QCOMPARE(pla::dateSeparator(qlocale), separator);
    QCOMPARE(pla::DateToStr(ymd(2026, 2, 5) + 0.5, qlocale), feb5);

    // What DateToStr writes, StrToDate reads back, across the whole range.
    const QList<TDateTime> dates = {ymd(2026, 2, 5),   ymd(2024, 2, 29),  ymd(1950, 1, 1),
                                    ymd(2049, 12, 31), ymd(1899, 12, 31), ymd(999, 6, 15),
                                    ymd(9999, 12, 31)};
    for (const TDateTime date : dates) {
        const QString text = pla::DateToStr(date, qlocale);
        bool ok = false;
        QCOMPARE(pla::StrToDate(text, &ok, qlocale), date);
        QVERIFY2(ok, qPrintable(text));
    }
}

void TestDateFormat::strToDate_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDate>("expected");
    const QDate feb5(2026, 2, 5);
    QTest::newRow("pt full") << u"pt_BR"_s << u"05/02/2026"_s << feb5;
    QTest::newRow("pt one digit") << u"pt_BR"_s << u"5/2/2026"_s << feb5;
    QTest::newRow("pt blanks around") << u"pt_BR"_s << u" 05/02/2026 "_s << feb5;
    QTest::newRow("pt yy 26") << u"pt_BR"_s << u"05/02/26"_s << feb5;
    QTest::newRow("pt yy 49") << u"pt_BR"_s << u"05/02/49"_s << QDate(2049, 2, 5);
    QTest::newRow("pt yy 50") << u"pt_BR"_s << u"05/02/50"_s << QDate(1950, 2, 5);
    QTest::newRow("pt yy 00") << u"pt_BR"_s << u"29/02/00"_s << QDate(2000, 2, 29);
    QTest::newRow("pt leap day") << u"pt_BR"_s << u"29/02/2024"_s << QDate(2024, 2, 29);
    QTest::newRow("en edit format") << u"en_US"_s << u"02/05/2026"_s << feb5;
    QTest::newRow("en own format") << u"en_US"_s << u"2/5/26"_s << feb5;
    QTest::newRow("de edit format") << u"de_DE"_s << u"05.02.2026"_s << feb5;
    QTest::newRow("de own format") << u"de_DE"_s << u"05.02.26"_s << feb5;
    QTest::newRow("ja") << u"ja_JP"_s << u"2026/02/05"_s << feb5;
    QTest::newRow("sv") << u"sv_SE"_s << u"2026-02-05"_s << feb5;
    QTest::newRow("C own format, month name") << u"C"_s << u"5 Feb 2026"_s << feb5;
    QTest::newRow("C edit format") << u"C"_s << u"05 02 2026"_s << feb5;
}

void TestDateFormat::strToDate() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    QFETCH(QDate, expected);
    bool ok = false;
    const TDateTime date = pla::StrToDate(text, &ok, QLocale(locale));
    QVERIFY(ok);
    QCOMPARE(date.toDate(), expected);
    QCOMPARE(date.timeOfDay(), 0.0);
}

void TestDateFormat::strToDateRefuses_data() {
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("text");
    QTest::newRow("31/02") << u"pt_BR"_s << u"31/02/2026"_s;
    QTest::newRow("29/02 of a common year") << u"pt_BR"_s << u"29/02/2025"_s;
    QTest::newRow("99/99/9999") << u"pt_BR"_s << u"99/99/9999"_s;
    QTest::newRow("day 0") << u"pt_BR"_s << u"00/01/2026"_s;
    QTest::newRow("empty") << u"pt_BR"_s << QString();
    QTest::newRow("blanks") << u"pt_BR"_s << u"   "_s;
    QTest::newRow("cleared mask") << u"pt_BR"_s << u"//"_s;
    QTest::newRow("cleared mask, blanks") << u"pt_BR"_s << u"  /  /    "_s;
    QTest::newRow("no year") << u"pt_BR"_s << u"1/2"_s;
    QTest::newRow("three-digit year") << u"pt_BR"_s << u"05/02/026"_s;
    QTest::newRow("three-digit day") << u"pt_BR"_s << u"005/02/2026"_s;
    QTest::newRow("wrong separator") << u"pt_BR"_s << u"05-02-2026"_s;
    QTest::newRow("trailing text") << u"pt_BR"_s << u"05/02/2026x"_s;
    QTest::newRow("digits other than ASCII") << u"pt_BR"_s << u"٠٥/٠٢/٢٠٢٦"_s;
    QTest::newRow("separator only partly there") << u"ko_KR"_s << u"2026.02.05"_s;
    QTest::newRow("ISO text") << u"pt_BR"_s << u"2026-02-05"_s;
    QTest::newRow("words") << u"pt_BR"_s << u"hoje"_s;
    QTest::newRow("day 0 of the count") << u"pt_BR"_s << u"30/12/1899"_s;
    QTest::newRow("en month 13") << u"en_US"_s << u"13/05/2026"_s;
    QTest::newRow("de slash") << u"de_DE"_s << u"05/02/2026"_s;
}

void TestDateFormat::strToDateRefuses() {
    QFETCH(QString, locale);
    QFETCH(QString, text);
    bool ok = true;
    QVERIFY(pla::StrToDate(text, &ok, QLocale(locale)).isNull());
    QVERIFY(!ok);
}

void TestDateFormat::hostLocaleIsProcessWide() {
    QCOMPARE(pla::hostLocale(), QLocale::system());

    pla::setHostLocale(QLocale(u"de_DE"_s));
    QLocale seenByThread;
    std::thread([&seenByThread] { seenByThread = pla::hostLocale(); }).join();
    QCOMPARE(seenByThread, QLocale(u"de_DE"_s));
    // The default arguments follow it.
    QCOMPARE(pla::DateToStr(ymd(2026, 2, 5)), u"05.02.2026"_s);
    QCOMPARE(pla::FormatDateTime(u"mmm/yyyy"_s, ymd(2026, 2, 5)), u"Feb.2026"_s);
    bool ok = false;
    QCOMPARE(pla::StrToDate(u"5.2.2026"_s, &ok), ymd(2026, 2, 5));
    QVERIFY(ok);

    pla::setHostLocale(QLocale(u"pt_BR"_s));
    QCOMPARE(pla::shortDateFormat(), u"dd/MM/yyyy"_s);
}

QTEST_GUILESS_MAIN(TestDateFormat)
#include "tst_dateformat.moc"
