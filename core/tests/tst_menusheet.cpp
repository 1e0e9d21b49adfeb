#include <core/menusheet.h>

#include <QFile>
#include <QTest>

using namespace Qt::StringLiterals;
namespace sheet = pla::menusheet;

class TestMenuSheet : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void writesTheDocumentedShape();
    void roundTrip_data();
    void roundTrip();
    void plannersOwnSheet();
    void spreadsheetProgramsFile_data();
    void spreadsheetProgramsFile();
    void badSheets_data();
    void badSheets();
    void everyFaultListedAtOnce();
};

namespace {

sheet::Sheet december() {
    sheet::Sheet s;
    s.branch = u"0001"_s;
    s.branchName = u"Filial Centro"_s;
    s.service = u"00001"_s;
    s.serviceName = u"Almoço; executivo"_s;
    s.month = QDate(2026, 12, 1);
    // Sequence numbers out of display order, as menus that gained and lost
    // columns have them.
    s.columns = {{u"01"_s, 1, false, u"Arroz"_s},
                 {u"03"_s, 8, false, u"Prato principal"_s},
                 {u"03"_s, 2, true, u"Prato principal"_s}};
    s.days = {{QDate(2026, 12, 1), 350, {u"ARR01"_s, u"PRI03"_s, u"PRI05"_s}},
              {QDate(2026, 12, 2), std::nullopt, {u"ARR02"_s, {}, u"PRI01"_s}},
              {QDate(2026, 12, 3), 0, {{}, {}, {}}}};
    return s;
}

sheet::Sheet readText(const QString &text, pla::csv::Problems &problems) {
    return sheet::read(pla::csv::read(text.toUtf8()), problems);
}

// Header of a valid sheet with two columns; bad rows are appended to it.
const QString kHeader = u"Filial;0001\nServiço;00001\nMês;02/2027\nTipo de prato;;01;03\n"
                        "Sequência;;1;2\nOpção;;N;S\nDia;Comensais\n"_s;

} // namespace

// The host exports the month view with this writer: the shape is the
// documented one, row by row.
void TestMenuSheet::writesTheDocumentedShape() {
    const pla::csv::Format format{u';', pla::csv::Encoding::Utf8, false, false};
    QCOMPARE(sheet::text(december(), format), u"Filial;0001;Filial Centro\n"
                                              "Serviço;00001;\"Almoço; executivo\"\n"
                                              "Mês;12/2026\n"
                                              "Tipo de prato;;01;03;03\n"
                                              "Sequência;;1;8;2\n"
                                              "Opção;;N;N;S\n"
                                              "Nome;;Arroz;Prato principal;Prato principal\n"
                                              "Dia;Comensais\n"
                                              "01/12/2026;350;ARR01;PRI03;PRI05\n"
                                              "02/12/2026;;ARR02;;PRI01\n"
                                              "03/12/2026;0;;;\n"_s);
}

void TestMenuSheet::roundTrip_data() {
    QTest::addColumn<pla::csv::Format>("format");
    QTest::newRow("semicolon, UTF-8 with BOM") << pla::csv::Format{};
    QTest::newRow("comma, Windows-1252, LF")
        << pla::csv::Format{u',', pla::csv::Encoding::Windows1252, false, false};
}

void TestMenuSheet::roundTrip() {
    QFETCH(pla::csv::Format, format);
    const sheet::Sheet written = december();
    pla::csv::Problems problems(u"dez.csv"_s);
    const sheet::Sheet read = sheet::read(pla::csv::read(sheet::write(written, format)), problems);
    QCOMPARE(problems.messages(), QStringList());
    QCOMPARE(read.branch, written.branch);
    QCOMPARE(read.branchName, written.branchName);
    QCOMPARE(read.service, written.service);
    QCOMPARE(read.serviceName, written.serviceName);
    QCOMPARE(read.month, written.month);
    QVERIFY(read.sequencesGiven);
    QCOMPARE(read.columns.size(), written.columns.size());
    for (qsizetype i = 0; i < written.columns.size(); ++i) {
        QCOMPARE(read.columns[i].dishType, written.columns[i].dishType);
        QCOMPARE(read.columns[i].sequence, written.columns[i].sequence);
        QCOMPARE(read.columns[i].option, written.columns[i].option);
        QCOMPARE(read.columns[i].title, written.columns[i].title);
    }
    QCOMPARE(read.days.size(), written.days.size());
    for (qsizetype i = 0; i < written.days.size(); ++i) {
        QCOMPARE(read.days[i].date, written.days[i].date);
        QCOMPARE(read.days[i].diners, written.days[i].diners);
        QCOMPARE(read.days[i].dishes, written.days[i].dishes);
    }
    QCOMPARE(read.days[1].line, 10);
}

// A sheet as a planner keeps it: labels typed loosely, codes a spreadsheet
// stripped of their zeros, days by number, no sequence or option row.
void TestMenuSheet::plannersOwnSheet() {
    pla::csv::Problems problems(u"fev.csv"_s);
    const sheet::Sheet s = readText(u"FILIAL:;1;Filial Centro;;\n"
                                    "servico;1;;;\n"
                                    ";;;;\n"
                                    "mês;2027-02;;;\n"
                                    "Tipo;;1;3;12\n"
                                    "1;300;arr01;PRI03;\n"
                                    "28;;;;FRU01\n"_s,
                                    problems);
    QCOMPARE(problems.messages(), QStringList());
    QCOMPARE(s.branch, u"0001"_s);
    QCOMPARE(s.service, u"00001"_s);
    QCOMPARE(s.month, QDate(2027, 2, 1));
    QVERIFY(!s.sequencesGiven);
    QStringList types;
    QList<int> sequences;
    for (const sheet::Column &column : s.columns) {
        types << column.dishType;
        sequences << column.sequence;
        QVERIFY(!column.option);
    }
    QCOMPARE(types, (QStringList{u"01"_s, u"03"_s, u"12"_s}));
    QCOMPARE(sequences, (QList<int>{1, 2, 3}));
    QCOMPARE(s.days.size(), 2);
    QCOMPARE(s.days[0].date, QDate(2027, 2, 1));
    QCOMPARE(s.days[0].dishes, (QStringList{u"ARR01"_s, u"PRI03"_s, {}}));
    QCOMPARE(s.days[1].date, QDate(2027, 2, 28));
    QCOMPARE(s.days[1].diners, std::nullopt);
    QCOMPARE(s.dishTypeLine, 5);
}

void TestMenuSheet::spreadsheetProgramsFile_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<pla::csv::Encoding>("encoding");
    QTest::newRow("UTF-8") << u"cardapio-marco-utf8.csv"_s << pla::csv::Encoding::Utf8;
    QTest::newRow("Windows-1252") << u"cardapio-marco-windows1252.csv"_s
                                  << pla::csv::Encoding::Windows1252;
}

// The same sheet saved by a spreadsheet program in either encoding reads
// the same: names with accents, codes without their zeros, dates as the
// program formats them, the trailing empty cells it writes.
void TestMenuSheet::spreadsheetProgramsFile() {
    QFETCH(QString, file);
    QFETCH(pla::csv::Encoding, encoding);
    QFile input(qEnvironmentVariable("PLA_SOURCE_DIR") + u"/admin/tests/fixtures/libreoffice/"_s +
                file);
    QVERIFY2(input.open(QIODevice::ReadOnly), qPrintable(input.fileName()));
    const pla::csv::Document document = pla::csv::read(input.readAll());
    QCOMPARE(document.format.encoding, encoding);
    pla::csv::Problems problems(file);
    const sheet::Sheet s = sheet::read(document, problems);
    QCOMPARE(problems.messages(), QStringList());
    QCOMPARE(s.branch, u"0002"_s);
    QCOMPARE(s.branchName, u"Restaurante São José"_s);
    QCOMPARE(s.service, u"00001"_s);
    QCOMPARE(s.month, QDate(2031, 3, 1));
    QCOMPARE(s.columns.size(), 5);
    QCOMPARE(s.columns[4].dishType, u"06"_s);
    QCOMPARE(s.columns[4].sequence, 5);
    QVERIFY(s.columns[3].option);
    QCOMPARE(s.columns[1].title, u"Feijão"_s);
    QCOMPARE(s.days.size(), 31);
    QCOMPARE(s.days[2].date, QDate(2031, 3, 3));
    QCOMPARE(s.days[2].diners, 253);
    QCOMPARE(s.days[2].dishes,
             (QStringList{u"ARR02"_s, u"FEI02"_s, u"PRI04"_s, u"PRI08"_s, u"SOB05"_s}));
    QCOMPARE(s.days[0].diners, std::nullopt);
    QCOMPARE(s.days[0].dishes, (QStringList{{}, {}, {}, {}, {}}));
}

void TestMenuSheet::badSheets_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("line");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("reason");

    QTest::newRow("31/02") << kHeader + u"31/02/2027;10;ARR01;PRI01\n"_s << 8 << 1
                           << u"\"31/02/2027\" não é uma data"_s;
    QTest::newRow("day number past the month's end")
        << kHeader + u"29;10;ARR01;PRI01\n"_s << 8 << 1 << u"o mês 02/2027 não tem dia 29"_s;
    QTest::newRow("day of another month")
        << kHeader + u"01/03/2027;10;ARR01;\n"_s << 8 << 1 << u"não é do mês 02/2027"_s;
    QTest::newRow("duplicate day") << kHeader + u"01/02/2027;10;;\n1;12;;\n"_s << 9 << 1
                                   << u"o dia 01/02/2027 já está na linha 8"_s;
    QTest::newRow("negative diner total")
        << kHeader + u"02/02/2027;-5;ARR01;PRI01\n"_s << 8 << 2 << u"não pode ser negativo (-5)"_s;
    QTest::newRow("diner total not a number") << kHeader + u"02/02/2027;muitos;;\n"_s << 8 << 2
                                              << u"\"muitos\" não é um número inteiro"_s;
    QTest::newRow("truncated last line")
        << kHeader + u"01/02/2027;300;ARR0"_s << 8 << 3 << u"o arquivo parece cortado"_s;
    QTest::newRow("dish right of the last column")
        << kHeader + u"01/02/2027;300;ARR01;PRI01;SOB01\n"_s << 8 << 5
        << u"prato \"SOB01\" numa coluna sem tipo de prato"_s;
    QTest::newRow("dish code too long") << kHeader + u"01/02/2027;300;ARROZBRANCO1;\n"_s << 8 << 3
                                        << u"tem mais de 10 caracteres"_s;
    QTest::newRow("unknown label above the dish types")
        << u"Filial;0001\nServiço;00001\nMês;02/2027\nObservação;x\nTipo de prato;;01\n"_s << 4 << 1
        << u"rótulo desconhecido \"Observação\""_s;
    QTest::newRow("no branch row") << u"Serviço;00001\nMês;02/2027\nTipo de prato;;01\n"_s << 1 << 0
                                   << u"falta a linha \"Filial\""_s;
    QTest::newRow("not a month") << u"Filial;1\nServiço;1\nMês;fevereiro\nTipo de prato;;01\n"_s
                                 << 3 << 2 << u"\"fevereiro\" não é um mês"_s;
    QTest::newRow("branch code too long")
        << u"Filial;00012\nServiço;1\nMês;02/2027\nTipo de prato;;01\n"_s << 1 << 2
        << u"o código de filial \"00012\" tem mais de 4 caracteres"_s;
    QTest::newRow("sequence given twice")
        << u"Filial;1\nServiço;1\nMês;02/2027\nTipo de prato;;01;03\nSequência;;4;4\n"_s << 5 << 4
        << u"a sequência 4 já é a da coluna C"_s;
    QTest::newRow("sequence missing for one column")
        << u"Filial;1\nServiço;1\nMês;02/2027\nTipo de prato;;01;03\nSequência;;4;\n"_s << 5 << 4
        << u"falta a sequência"_s;
    QTest::newRow("option neither S nor N")
        << u"Filial;1\nServiço;1\nMês;02/2027\nTipo de prato;;01\nOpção;;X\n"_s << 5 << 3
        << u"a opção \"X\" não é S nem N"_s;
    QTest::newRow("dish-type row given twice")
        << u"Filial;1\nServiço;1\nMês;02/2027\nTipo de prato;;01\nTipo de prato;;02\n"_s << 5 << 1
        << u"repete a da linha 4"_s;
    QTest::newRow("header row below the days")
        << kHeader + u"01/02/2027;300;;\nOpção;;S;S\n"_s << 9 << 1 << u"vem depois dos dias"_s;
}

void TestMenuSheet::badSheets() {
    QFETCH(QString, text);
    QFETCH(int, line);
    QFETCH(int, column);
    QFETCH(QString, reason);
    pla::csv::Problems problems(u"fev.csv"_s);
    readText(text, problems);
    QVERIFY2(problems.total() == 1, qPrintable(problems.messages().join(u'\n')));
    const pla::csv::Problem &problem = problems.kept().first();
    QCOMPARE(problem.line, line);
    QCOMPARE(problem.column, column);
    QVERIFY2(problem.reason.contains(reason), qPrintable(problem.reason));
}

void TestMenuSheet::everyFaultListedAtOnce() {
    pla::csv::Problems problems(u"fev.csv"_s);
    readText(kHeader + u"31/02/2027;10;;\n03/02/2027;-1;;\n03/02/2027;1;;\n"_s, problems);
    QCOMPARE(problems.messages(),
             (QStringList{
                 u"fev.csv, linha 8, coluna A: \"31/02/2027\" não é uma data: escreva dd/mm/aaaa "
                 "(ou só o dia do mês)"_s,
                 u"fev.csv, linha 9, coluna B: o total de comensais não pode ser negativo (-1)"_s,
                 u"fev.csv, linha 10, coluna A: o dia 03/02/2027 já está na linha 9"_s}));
}

QTEST_GUILESS_MAIN(TestMenuSheet)
#include "tst_menusheet.moc"
