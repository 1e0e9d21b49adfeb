#include <core/csv.h>

#include <QTest>

using namespace Qt::StringLiterals;
using pla::csv::Encoding;

using Rows = QList<QStringList>;

class TestCsv : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void read_data();
    void read();
    void readRefuses_data();
    void readRefuses();
    void recordLines();
    void roundTrip_data();
    void roundTrip();
    void field_data();
    void field();
    void windows1252();
    void columnNames();
    void problemsAreBounded();
};

namespace {

Rows fieldsOf(const pla::csv::Document &document) {
    Rows rows;
    for (const pla::csv::Record &record : document.records)
        rows << record.fields;
    return rows;
}

} // namespace

void TestCsv::read_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QChar>("separator");
    QTest::addColumn<Encoding>("encoding");
    QTest::addColumn<bool>("bom");

    QTest::newRow("semicolon, LF") << "a;b\nc;d\n"_ba << Rows{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}
                                   << QChar(u';') << Encoding::Utf8 << false;
    QTest::newRow("comma, CRLF") << "a,b\r\nc,d\r\n"_ba << Rows{{u"a"_s, u"b"_s}, {u"c"_s, u"d"_s}}
                                 << QChar(u',') << Encoding::Utf8 << false;
    QTest::newRow("semicolon wins over a comma in a name")
        << "0001;Arroz, feijão\n"_ba << Rows{{u"0001"_s, u"Arroz, feijão"_s}} << QChar(u';')
        << Encoding::Utf8 << false;
    QTest::newRow("a quoted semicolon does not make the separator")
        << "\"a;b\",c\n"_ba << Rows{{u"a;b"_s, u"c"_s}} << QChar(u',') << Encoding::Utf8 << false;
    QTest::newRow("UTF-8 with BOM")
        << "\xEF\xBB\xBFNome;Feij\xC3\xA3o\r\n"_ba << Rows{{u"Nome"_s, u"Feijão"_s}} << QChar(u';')
        << Encoding::Utf8 << true;
    QTest::newRow("Windows-1252") << "Nome;Feij\xE3o;\x80\x96\n"_ba
                                  << Rows{{u"Nome"_s, u"Feijão"_s, u"€–"_s}} << QChar(u';')
                                  << Encoding::Windows1252 << false;
    QTest::newRow("quoted: separator, doubled quote, line break")
        << "\"a;b\";\"diz \"\"oi\"\"\";\"linha\r\nnova\"\n"_ba
        << Rows{{u"a;b"_s, u"diz \"oi\""_s, u"linha\r\nnova"_s}} << QChar(u';') << Encoding::Utf8
        << false;
    QTest::newRow("empty fields and a blank row kept")
        << "a;;\n;;\nb;c;d"_ba << Rows{{u"a"_s, {}, {}}, {{}, {}, {}}, {u"b"_s, u"c"_s, u"d"_s}}
        << QChar(u';') << Encoding::Utf8 << false;
    QTest::newRow("formula defence taken off once")
        << "'=SOMA(A1);'-3;''+x;'abc;'\n"_ba
        << Rows{{u"=SOMA(A1)"_s, u"-3"_s, u"'+x"_s, u"'abc"_s, u"'"_s}} << QChar(u';')
        << Encoding::Utf8 << false;
    QTest::newRow("blank first line skipped for the separator")
        << "\n;\na,b\n"_ba << Rows{{QString()}, {{}, {}}, {u"a,b"_s}} << QChar(u';')
        << Encoding::Utf8 << false;
}

void TestCsv::read() {
    QFETCH(QByteArray, bytes);
    QFETCH(Rows, rows);
    QFETCH(QChar, separator);
    QFETCH(Encoding, encoding);
    QFETCH(bool, bom);
    const pla::csv::Document document = pla::csv::read(bytes);
    QCOMPARE(fieldsOf(document), rows);
    QCOMPARE(document.format.separator, separator);
    QCOMPARE(document.format.encoding, encoding);
    QCOMPARE(document.format.byteOrderMark, bom);
}

void TestCsv::readRefuses_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<pla::csv::ReadOptions>("options");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("reason");

    const pla::csv::ReadOptions detect;
    QTest::newRow("UTF-16 with BOM") << "\xFF\xFE"
                                        "a\0;\0b\0"_ba
                                     << detect << 1 << 0 << u"UTF-16"_s;
    QTest::newRow("UTF-16 without BOM") << "a\0;\0b\0"_ba << detect << 1 << 0 << u"UTF-16"_s;
    QTest::newRow("Windows-1252 read as UTF-8")
        << "Nome;Tipo\nFeij\xE3o;02\n"_ba << pla::csv::ReadOptions{{}, Encoding::Utf8} << 2 << 0
        << u"o byte 0xE3 não é UTF-8"_s;
    QTest::newRow("BOM, then a byte that is not UTF-8")
        << "\xEF\xBB\xBFNome\n\nFeij\xE3o\n"_ba << detect << 3 << 0 << u"0xE3"_s;
    QTest::newRow("BOM read as Windows-1252")
        << "\xEF\xBB\xBFNome;Tipo\n"_ba << pla::csv::ReadOptions{{}, Encoding::Windows1252} << 1
        << 0 << u"marca de UTF-8"_s;
    QTest::newRow("no separator of either kind")
        << "\n\nNome\tTipo\n"_ba << detect << 3 << 0 << u"não tem ; nem ,"_s;
    QTest::newRow("quote never closed: a cut file")
        << "a;b\nc;\"Arroz\nbranco"_ba << detect << 2 << 2 << u"não se fecham"_s;
    QTest::newRow("text after the closing quote")
        << "a;b\n\"Arroz\" branco;c\n"_ba << detect << 2 << 1 << u"depois das aspas"_s;
}

void TestCsv::readRefuses() {
    QFETCH(QByteArray, bytes);
    QFETCH(pla::csv::ReadOptions, options);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, reason);
    try {
        pla::csv::read(bytes, options);
        QFAIL("read accepted a broken file");
    } catch (const pla::csv::CsvError &e) {
        QCOMPARE(e.line(), line);
        QCOMPARE(e.column(), column);
        QVERIFY2(e.reason().contains(reason), qPrintable(e.reason()));
    }
}

// A record's line is the physical line it starts on, past line breaks
// inside quotes; the last one without a line break says so.
void TestCsv::recordLines() {
    const pla::csv::Document document =
        pla::csv::read("a;\"um\r\ndois\r\ntrês\"\r\n\r\nb;c\r\nd;e"_ba);
    QList<int> lines;
    QList<bool> unterminated;
    for (const pla::csv::Record &record : document.records) {
        lines << record.line;
        unterminated << record.unterminated;
    }
    QCOMPARE(lines, (QList<int>{1, 4, 5, 6}));
    QCOMPARE(unterminated, (QList<bool>{false, false, false, true}));
    QVERIFY(document.format.crlf);
    QVERIFY(document.records.at(1).isBlank());
}

void TestCsv::roundTrip_data() {
    QTest::addColumn<pla::csv::Format>("format");
    QTest::newRow("semicolon, UTF-8 with BOM, CRLF") << pla::csv::Format{};
    QTest::newRow("comma, UTF-8, LF") << pla::csv::Format{u',', Encoding::Utf8, false, false};
    QTest::newRow("semicolon, Windows-1252, CRLF")
        << pla::csv::Format{u';', Encoding::Windows1252, false, true};
}

// Whatever a cell holds reads back as written, the cells a spreadsheet
// would run as formulas included.
void TestCsv::roundTrip() {
    QFETCH(pla::csv::Format, format);
    const Rows rows{
        {u"=SOMA(A1)"_s, u"+55 11"_s, u"-3"_s, u"@conta"_s, u"\tx"_s, u"\rx"_s},
        {u"'=x"_s, u"''-x"_s, u"'abc"_s, u"'"_s, u"a;b"_s, u"a,b"_s},
        {u"diz \"oi\""_s, u"linha\r\nnova"_s, u"linha\nnova"_s, u"Feijão à grega"_s, {}, u"0001"_s},
    };
    const QByteArray bytes = pla::csv::write(rows, format);
    const pla::csv::Document document = pla::csv::read(bytes);
    QCOMPARE(fieldsOf(document), rows);
    QCOMPARE(document.format.separator, format.separator);
    QCOMPARE(document.format.encoding, format.encoding);
    QCOMPARE(document.format.crlf, format.crlf);
}

void TestCsv::field_data() {
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain") << u"ARR01"_s << u"ARR01"_s;
    QTest::newRow("formula") << u"=1+1"_s << u"'=1+1"_s;
    QTest::newRow("minus") << u"-5"_s << u"'-5"_s;
    QTest::newRow("already quoted formula") << u"'=1"_s << u"''=1"_s;
    QTest::newRow("a quote before text stays") << u"'abc"_s << u"'abc"_s;
    QTest::newRow("separator") << u"a;b"_s << u"\"a;b\""_s;
    QTest::newRow("comma needs no quotes with ;") << u"a,b"_s << u"a,b"_s;
    QTest::newRow("quote") << u"a\"b"_s << u"\"a\"\"b\""_s;
    QTest::newRow("CR formula quoted") << u"\r1"_s << u"\"'\r1\""_s;
}

void TestCsv::field() {
    QFETCH(QString, value);
    QFETCH(QString, written);
    QCOMPARE(pla::csv::field(value, u';'), written);
}

void TestCsv::windows1252() {
    const pla::csv::Format format{u';', Encoding::Windows1252, false, false};
    QCOMPARE(pla::csv::encode(u"Feijão;€"_s, format), "Feij\xE3o;\x80"_ba);
    QVERIFY_THROWS_EXCEPTION(pla::DataError, pla::csv::encode(u"a→b"_s, format));
    QCOMPARE(pla::csv::encode(u"ã"_s, pla::csv::Format{}), "\xEF\xBB\xBF\xC3\xA3"_ba);
}

void TestCsv::columnNames() {
    const QStringList names{pla::csv::columnName(1), pla::csv::columnName(26),
                            pla::csv::columnName(27), pla::csv::columnName(53),
                            pla::csv::columnName(703)};
    QCOMPARE(names, (QStringList{u"A"_s, u"Z"_s, u"AA"_s, u"BA"_s, u"AAA"_s}));
}

void TestCsv::problemsAreBounded() {
    pla::csv::Problems problems(u"pratos.csv"_s, 2);
    problems.add(3, 2, u"um"_s);
    problems.add(0, 0, u"dois"_s);
    problems.add(7, 1, u"três"_s);
    QCOMPARE(problems.total(), 3);
    QCOMPARE(problems.messages(),
             (QStringList{u"pratos.csv, linha 3, coluna B: um"_s, u"pratos.csv: dois"_s,
                          u"pratos.csv: e mais 1 erro não listado."_s}));
}

QTEST_GUILESS_MAIN(TestCsv)
#include "tst_csv.moc"
