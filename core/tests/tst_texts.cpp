/*
 * Checks the text helpers EmptyString, Ajusta and Format, both for the values they return and for
 * the exceptions they throw on input they refuse. Each slot ending in _data fills a table, and the
 * slot of the same name without that ending runs once per row and fetches the columns by name. The
 * cases do not build on one another. The one setting made outside a test's own variables is the
 * host locale, which the emptiness test fixes before it calls the helper.
 */
#include <core/dateformat.h>
#include <core/exceptions.h>
#include <core/texts.h>

#include <QTest>

using namespace Qt::StringLiterals;

class TestTexts : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void emptyString_data();
    void emptyString();
    void ajusta_data();
    void ajusta();
    void ajustaRefusesLongText_data();
    void ajustaRefusesLongText();
    void ajustaRefusesBadWidth();
    void format_data();
    void format();
    void formatRefusesMismatchedArguments();
};

void TestTexts::emptyString_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("empty");
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("one blank") << u" "_s << true;
    QTest::newRow("blanks and a tab") << u"  \t "_s << true;
    QTest::newRow("letter") << u"a"_s << false;
    QTest::newRow("letter among blanks") << u"  a  "_s << false;
    QTest::newRow("zero") << u"0"_s << false;
    QTest::newRow("date text") << u"05/02/2026"_s << false;
    // The slashes stop the plain blank check, so this row and the next reach the mask check:
    // without "/" nothing is left here, and eight underscores are left there.
    QTest::newRow("cleared date mask") << u"//"_s << true;
    QTest::newRow("cleared date mask with blanks") << u"__/__/____"_s << true;
    // One typed digit survives the removal of "/" and is neither blank nor underscore, so a partly
    // filled mask counts as text.
    QTest::newRow("half-typed date") << u"1_/__/____"_s << false;
    QTest::newRow("a lone underscore among letters") << u"a_"_s << false;
}

void TestTexts::emptyString() {
    // The mask rows are written with "/", so the locale is fixed first; the result must not hang
    // on the machine that runs the test.
    pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
    QFETCH(QString, text);
    QFETCH(bool, empty);
    QCOMPARE(pla::EmptyString(text), empty);
}

void TestTexts::ajusta_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("expected");
    QTest::newRow("digit") << u"1"_s << 4 << u"0001"_s;
    // The blanks go before padding: four characters come in, two digits remain, and two zeros fill
    // the width.
    QTest::newRow("digits, blanks around") << u" 12 "_s << 4 << u"0012"_s;
    QTest::newRow("digits, full width") << u"1234"_s << 4 << u"1234"_s;
    QTest::newRow("already padded") << u"0001"_s << 4 << u"0001"_s;
    QTest::newRow("service code") << u"1"_s << 5 << u"00001"_s;
    QTest::newRow("letters") << u"AB"_s << 4 << u"AB  "_s;
    QTest::newRow("letters keep case") << u" ab "_s << 5 << u"ab   "_s;
    QTest::newRow("letter and digit") << u"A1"_s << 4 << u"A1  "_s;
    QTest::newRow("digits then letter") << u"12A"_s << 4 << u"12A "_s;
    QTest::newRow("inner blank kept") << u"A B"_s << 4 << u"A B "_s;
    // "-" lies outside '0' to '9', so the text is padded on the right like letters.
    QTest::newRow("sign is no digit") << u"-1"_s << 4 << u"-1  "_s;
    // These are Arabic-Indic digits, which QChar::isDigit would accept; zeros are added to ASCII
    // digits only.
    QTest::newRow("non-ASCII digits") << u"\u0661\u0662"_s << 4 << u"\u0661\u0662  "_s;
    QTest::newRow("empty") << QString() << 4 << QString();
    QTest::newRow("blanks only") << u"    "_s << 4 << QString();
    // Trimming comes before the length check, so surplus blanks give an empty result and no
    // DataError.
    QTest::newRow("blanks wider than width") << u"       "_s << 4 << QString();
}

void TestTexts::ajusta() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, expected);
    QCOMPARE(pla::Ajusta(text, width), expected);
}

void TestTexts::ajustaRefusesLongText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("width");
    QTest::addColumn<QString>("message");
    QTest::newRow("number") << u"12345"_s << 4 << u"O código \"12345\" excede 4 caracteres."_s;
    QTest::newRow("letters") << u"ABCDEF"_s << 5 << u"O código \"ABCDEF\" excede 5 caracteres."_s;
    QTest::newRow("blanks do not count, letters do")
        << u" 12345 "_s << 4 << u"O código \"12345\" excede 4 caracteres."_s;
    QTest::newRow("width 1") << u"12"_s << 1 << u"O código \"12\" excede 1 caractere."_s;
    // The quoted code itself looks like markers of QString::arg and must reach the message
    // unchanged.
    QTest::newRow("percent signs in the text")
        << u"%2%3"_s << 1 << u"O código \"%2%3\" excede 1 caractere."_s;
}

void TestTexts::ajustaRefusesLongText() {
    QFETCH(QString, text);
    QFETCH(int, width);
    QFETCH(QString, message);
    // Caught by hand because the message is compared too; reaching QFAIL means that Ajusta
    // returned.
    try {
        pla::Ajusta(text, width);
        QFAIL("Ajusta cut or kept a text longer than its width");
    } catch (const pla::DataError &error) {
        QCOMPARE(error.message(), message);
    }
}

void TestTexts::ajustaRefusesBadWidth() {
    QVERIFY_THROWS_EXCEPTION(pla::ProgrammingError, pla::Ajusta(u"1"_s, 0));
    // The width is checked before the text, so even an empty text is refused with a bad width.
    QVERIFY_THROWS_EXCEPTION(pla::ProgrammingError, pla::Ajusta(QString(), -1));
}

void TestTexts::format_data() {
    QTest::addColumn<QString>("pattern");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("expected");

    QTest::newRow("two dates")
        << u"Data informada fora do período permitido (%s a %s)."_s
        << QStringList{u"01/02/2024"_s, u"29/02/2024"_s}
        << u"Data informada fora do período permitido (01/02/2024 a 29/02/2024)."_s;
    QTest::newRow("no placeholder")
        << u"Serviço não cadastrado."_s << QStringList{} << u"Serviço não cadastrado."_s;
    QTest::newRow("percent sign") << u"%s%% pronto"_s << QStringList{u"50"_s} << u"50% pronto"_s;
    // An argument holding "%s" or "%1" is copied, never expanded again.
    QTest::newRow("argument with markers")
        << u"(%s) (%s)"_s << QStringList{u"%s"_s, u"%1"_s} << u"(%s) (%1)"_s;
}

void TestTexts::format() {
    QFETCH(QString, pattern);
    QFETCH(QStringList, args);
    QFETCH(QString, expected);
    QCOMPARE(pla::Format(pattern, args), expected);
}

void TestTexts::formatRefusesMismatchedArguments() {
    // Too few values fail at the second "%s"; too many, on the next line, are noticed only after
    // the whole pattern is read.
    QVERIFY_THROWS_EXCEPTION(pla::ProgrammingError, pla::Format(u"%s a %s"_s, {u"1"_s}));
    QVERIFY_THROWS_EXCEPTION(pla::ProgrammingError, pla::Format(u"%s"_s, {u"1"_s, u"2"_s}));
}

QTEST_GUILESS_MAIN(TestTexts)
#include "tst_texts.moc"
