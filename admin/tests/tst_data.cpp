// pla-admin import and export, run as the program, on real databases.
#include <appserver/tests/serverfixture.h>
#include <db/demodata.h>
#include <db/schema.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using pla::test::TestDatabase;

namespace {

// Every data table; the import audit and the schema version are the
// server's own.
const QStringList kDataTables{u"FILIAL"_s,    u"SERVICO"_s,   u"OPERADOR"_s,  u"OPERFILI"_s,
                              u"TIPOPRAT"_s,  u"PRATO"_s,     u"PARAMETRO"_s, u"CNFMES"_s,
                              u"COLCNFMES"_s, u"DIACNFMES"_s, u"COMENSDIA"_s};
// The table kinds in load order.
const QStringList kTableKinds{
    u"filiais"_s,     u"servicos"_s, u"operadores"_s, u"operadores-filiais"_s,
    u"tipos-prato"_s, u"pratos"_s,   u"parametro"_s};

QString sourceDir() {
    return qEnvironmentVariable("PLA_SOURCE_DIR");
}

QString targetText(const TestDatabase &database) {
    return database.isPostgres() ? u"postgres:"_s + database.target().pgConninfo
                                 : database.target().sqlitePath;
}

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run admin(const TestDatabase &database, const QStringList &arguments) {
    QProcess process;
    process.start(qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-admin"_s,
                  QStringList{u"--database"_s, targetText(database)} + arguments);
    if (!process.waitForFinished(120000))
        qFatal("pla-admin did not finish");
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()),
            QString::fromUtf8(process.readAllStandardError())};
}

void fillDemo(TestDatabase &database) {
    pla::db::createDemoData(database.connection(), {QDate(2026, 12, 18), true});
}

QByteArray fileBytes(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

void writeFile(const QString &path, const QByteArray &bytes) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
}

// The files of a folder, by name, and their bytes.
QMap<QString, QByteArray> folderFiles(const QString &path) {
    QMap<QString, QByteArray> files;
    const QDir dir(path);
    for (const QString &name : dir.entryList(QDir::Files))
        files.insert(name, fileBytes(dir.filePath(name)));
    return files;
}

// Exports every kind into folder: one file per table kind, menus/ for menus.
void exportAll(const TestDatabase &database, const QString &folder) {
    for (const QString &kind : kTableKinds) {
        const Run run =
            admin(database, {u"export"_s, kind, u"--output"_s, folder + u'/' + kind + u".csv"_s});
        QVERIFY2(run.code == 0, qPrintable(run.err));
    }
    const Run run =
        admin(database, {u"export"_s, u"cardapios"_s, u"--directory"_s, folder + u"/menus"_s});
    QVERIFY2(run.code == 0, qPrintable(run.err));
}

QStringList menuFiles(const QString &folder) {
    QStringList paths;
    for (const QString &name : QDir(folder).entryList({u"*.csv"_s}, QDir::Files))
        paths << folder + u'/' + name;
    return paths;
}

} // namespace

class TestData : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every test on SQLite and on PostgreSQL.
    void initTestCase_data() { pla::test::addBackendRows(); }
    void init();
    void roundTrip();
    void examplesLoadIntoAnEmptyDatabase();
    void badFiles_data();
    void badFiles();
    void spreadsheetProgramsSheet();
    void menuReplacedOnlyWhenAsked();
    void dryRunReportsAndWritesNothing();
    void mistakesOnTheCommandLine_data();
    void mistakesOnTheCommandLine();
};

void TestData::init() {
    QFETCH_GLOBAL(QString, backend);
    if (const QString why = pla::test::unavailableReason(backend); !why.isEmpty())
        QSKIP(qPrintable(why));
}

// Every kind exported from the demo data and loaded into an empty database
// gives the same tables; loading it all again changes nothing, and the
// second database exports the same bytes.
void TestData::roundTrip() {
    QFETCH_GLOBAL(QString, backend);
    TestDatabase source(backend);
    fillDemo(source);
    QTemporaryDir first;
    exportAll(source, first.path());

    TestDatabase target(backend);
    const auto loadAll = [&] {
        for (const QString &kind : kTableKinds) {
            const Run run = admin(target, {u"import"_s, kind, first.filePath(kind + u".csv"_s)});
            QVERIFY2(run.code == 0, qPrintable(run.err));
        }
        const Run run = admin(target, QStringList{u"import"_s, u"cardapios"_s} +
                                          menuFiles(first.filePath(u"menus"_s)));
        QVERIFY2(run.code == 0, qPrintable(run.err));
    };
    loadAll();
    const QStringList loaded = target.snapshot(kDataTables);
    QCOMPARE(loaded, source.snapshot(kDataTables));

    loadAll();
    QCOMPARE(target.snapshot(kDataTables), loaded);
    const Run again = admin(target, {u"import"_s, u"pratos"_s, first.filePath(u"pratos.csv"_s)});
    QVERIFY2(again.out.contains(u"0 acrescentadas, 0 alteradas, 194 iguais"_s),
             qPrintable(again.out));

    QTemporaryDir second;
    exportAll(target, second.path());
    QCOMPARE(folderFiles(second.path()), folderFiles(first.path()));
    QCOMPARE(folderFiles(second.filePath(u"menus"_s)), folderFiles(first.filePath(u"menus"_s)));
    QCOMPARE(folderFiles(first.filePath(u"menus"_s)).size(), 25);
}

void TestData::examplesLoadIntoAnEmptyDatabase() {
    QFETCH_GLOBAL(QString, backend);
    TestDatabase database(backend);
    const QString examples = sourceDir() + u"/etc/examples/"_s;
    for (const QString &kind : kTableKinds) {
        const Run run = admin(database, {u"import"_s, kind, examples + kind + u".csv"_s});
        QVERIFY2(run.code == 0, qPrintable(kind + u": "_s + run.err));
    }
    const Run run = admin(
        database, {u"import"_s, u"cardapios"_s, examples + u"cardapio-0001-00001-2027-03.csv"_s});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(database
                 .rows(u"SELECT CDFILIAL, CDSERVFILI, NMSERVICO FROM SERVICO "
                       "ORDER BY CDFILIAL, CDSERVFILI"_s)
                 .first(),
             (QVariantList{u"0001"_s, u"00001"_s, u"Almoço"_s}));
    QCOMPARE(database.value(u"SELECT NMPRATO FROM PRATO WHERE CDPRATO = 'PRI02'"_s).toString(),
             u"Bife acebolado; com fritas"_s);
    QCOMPARE(database.rows(u"SELECT NRSEQCNFMES, NRORDCNFMES, IDOPCCNFMES FROM COLCNFMES "
                           "ORDER BY NRORDCNFMES"_s),
             (QList<QVariantList>{
                 {1LL, 1LL, u"N"_s}, {2LL, 2LL, u"N"_s}, {4LL, 3LL, u"N"_s}, {3LL, 4LL, u"S"_s}}));
    QCOMPARE(database.value(u"SELECT COUNT(*) FROM DIACNFMES"_s).toLongLong(), 10LL);
    QCOMPARE(database.value(u"SELECT COUNT(*) FROM COMENSDIA"_s).toLongLong(), 2LL);
}

void TestData::badFiles_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("message");

    const auto bad = [](const QString &name) -> QString {
        return sourceDir() + u"/admin/tests/fixtures/bad/"_s + name;
    };
    const auto row = [&](const char *name, const QString &kind, const QString &file,
                         const QStringList &options, const QString &message) {
        QTest::newRow(name) << QStringList{u"import"_s, kind, bad(file)} + options
                            << bad(file) + message;
    };
    row("tab separated", u"pratos"_s, u"pratos-tab.csv"_s, {},
        u", linha 1: a primeira linha não tem ; nem ,"_s);
    row("separator told wrong", u"pratos"_s, u"pratos-virgula.csv"_s, {u"--separator"_s, u";"_s},
        u", linha 1: a linha de títulos tem uma só coluna"_s);
    row("encoding told wrong", u"pratos"_s, u"pratos-windows1252.csv"_s,
        {u"--encoding"_s, u"utf-8"_s}, u", linha 2: o byte 0xE0 não é UTF-8"_s);
    row("missing column", u"pratos"_s, u"pratos-sem-nome.csv"_s, {},
        u", linha 1: falta a coluna \"Nome\""_s);
    row("duplicate key", u"pratos"_s, u"pratos-chave-repetida.csv"_s, {},
        u", linha 3, coluna A: 0001/ARR09 já está na linha 2 do arquivo"_s);
    row("date that is none", u"filiais"_s, u"filiais-data-invalida.csv"_s, {},
        u", linha 2, coluna C: \"31/02/2026\" não é uma data"_s);
    row("unknown branch", u"servicos"_s, u"servicos-filial-desconhecida.csv"_s, {},
        u", linha 3, coluna A: a filial 0009 não está cadastrada"_s);
    row("dish of another branch", u"cardapios"_s, u"cardapio-prato-de-outra-filial.csv"_s, {},
        u", linha 7, coluna D: o prato PRI08 é da filial 0002, não da filial 0001 do cardápio"_s);
    row("unknown dish type", u"cardapios"_s, u"cardapio-tipo-desconhecido.csv"_s, {},
        u", linha 4, coluna D: o tipo de prato 77 não está cadastrado"_s);
    row("31/02", u"cardapios"_s, u"cardapio-31-02.csv"_s, {},
        u", linha 7, coluna A: \"31/02/2027\" não é uma data"_s);
    row("duplicate day", u"cardapios"_s, u"cardapio-dia-repetido.csv"_s, {},
        u", linha 9, coluna A: o dia 01/02/2027 já está na linha 7"_s);
    row("negative diner total", u"cardapios"_s, u"cardapio-comensais-negativo.csv"_s, {},
        u", linha 7, coluna B: o total de comensais não pode ser negativo (-12)"_s);
    row("truncated last line", u"cardapios"_s, u"cardapio-ultima-linha-cortada.csv"_s, {},
        u", linha 8, coluna C: a última linha termina no campo 3 de 4"_s);
}

// A bad file names its fault with line and column, in Portuguese, and
// leaves the database as it was: the rows of the file that were good
// included.
void TestData::badFiles() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, message);
    QFETCH_GLOBAL(QString, backend);
    TestDatabase database(backend);
    fillDemo(database);
    const QStringList before = database.snapshot(kDataTables);
    const Run run = admin(database, arguments);
    QCOMPARE(run.code, 1);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
    QVERIFY2(run.err.contains(u"nada deste arquivo foi gravado"_s), qPrintable(run.err));
    QCOMPARE(database.snapshot(kDataTables), before);
}

// The month sheet as LibreOffice saved it, in either encoding, loads as a
// menu; the other encoding then finds it loaded already.
void TestData::spreadsheetProgramsSheet() {
    QFETCH_GLOBAL(QString, backend);
    TestDatabase database(backend);
    fillDemo(database);
    const QString folder = sourceDir() + u"/admin/tests/fixtures/libreoffice/"_s;
    const Run first =
        admin(database, {u"import"_s, u"cardapios"_s, folder + u"cardapio-marco-utf8.csv"_s});
    QVERIFY2(first.code == 0, qPrintable(first.err));
    QVERIFY2(first.out.contains(u"cardápio da filial 0002, serviço 00001, 03/2031 acrescentado "
                                "(5 colunas, 105 pratos, 21 totais de comensais)"_s),
             qPrintable(first.out));
    const QStringList loaded = database.snapshot(kDataTables);
    const Run second = admin(
        database, {u"import"_s, u"cardapios"_s, folder + u"cardapio-marco-windows1252.csv"_s});
    QVERIFY2(second.code == 0, qPrintable(second.err));
    QVERIFY2(second.out.contains(u"igual ao do banco; nada muda"_s), qPrintable(second.out));
    QCOMPARE(database.snapshot(kDataTables), loaded);
    QCOMPARE(
        database.rows(u"SELECT NRSEQCNFMES, CDTIPOPRAT, IDOPCCNFMES FROM COLCNFMES WHERE "
                      "CDFILIAL = '0002' AND DTREFECNFMES = '2031-03-01' ORDER BY NRORDCNFMES"_s),
        (QList<QVariantList>{{1LL, u"01"_s, u"N"_s},
                             {2LL, u"02"_s, u"N"_s},
                             {3LL, u"03"_s, u"N"_s},
                             {4LL, u"03"_s, u"S"_s},
                             {5LL, u"06"_s, u"N"_s}}));
    QCOMPARE(database
                 .value(u"SELECT CDPRATO FROM DIACNFMES WHERE CDFILIAL = '0002' AND "
                        "NRSEQCNFMES = 4 AND DTDIA = '2031-03-03'"_s)
                 .toString(),
             u"PRI08"_s);
}

// A menu that differs from the stored one is refused without --replace
// and replaced with it; no other menu changes.
void TestData::menuReplacedOnlyWhenAsked() {
    QFETCH_GLOBAL(QString, backend);
    TestDatabase database(backend);
    fillDemo(database);
    QTemporaryDir folder;
    const Run exported = admin(database, {u"export"_s, u"cardapios"_s, u"--directory"_s,
                                          folder.path(), u"--branch"_s, u"1"_s, u"--service"_s,
                                          u"1"_s, u"--month"_s, u"12/2026"_s});
    QVERIFY2(exported.code == 0, qPrintable(exported.err));
    const QStringList files = menuFiles(folder.path());
    QCOMPARE(files, QStringList{folder.filePath(u"cardapio-0001-00001-2026-12.csv"_s)});
    // One column fewer, a diner total changed.
    QByteArray sheet = fileBytes(files.first());
    sheet.replace("01/12/2026;443;", "01/12/2026;500;");
    writeFile(files.first(), sheet);

    const QString others =
        u"SELECT CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, CDPRATO FROM DIACNFMES "
        "WHERE NOT (CDFILIAL = '0001' AND CDSERVFILI = '00001' AND DTREFECNFMES = '2026-12-01') "
        "ORDER BY 1, 2, 3, 4, 5"_s;
    const QList<QVariantList> otherCells = database.rows(others);
    const QStringList before = database.snapshot(kDataTables);
    const Run refused = admin(database, {u"import"_s, u"cardapios"_s, files.first()});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains(u"já tem 8 colunas e 31 totais de comensais, diferentes dos do "
                                  "arquivo; use --replace"_s),
             qPrintable(refused.err));
    QCOMPARE(database.snapshot(kDataTables), before);

    const Run replaced =
        admin(database, {u"import"_s, u"--replace"_s, u"cardapios"_s, files.first()});
    QVERIFY2(replaced.code == 0, qPrintable(replaced.err));
    QVERIFY2(replaced.out.contains(u"substituído"_s), qPrintable(replaced.out));
    QCOMPARE(database
                 .value(u"SELECT QTCOMENS FROM COMENSDIA WHERE CDFILIAL = '0001' AND "
                        "CDSERVFILI = '00001' AND DTDIA = '2026-12-01'"_s)
                 .toLongLong(),
             500LL);
    QCOMPARE(database.rows(others), otherCells);
}

// --dry-run counts what would change and writes nothing; the same load
// without it writes exactly that.
void TestData::dryRunReportsAndWritesNothing() {
    QFETCH_GLOBAL(QString, backend);
    TestDatabase database(backend);
    fillDemo(database);
    QTemporaryDir folder;
    const QString file = folder.filePath(u"pratos.csv"_s);
    writeFile(file, "Filial;Prato;Nome\n0001;ARR01;Arroz branco\n0001;ARR02;Arroz grego\n"
                    "1;ARR09;Arroz de forno\n");
    const QStringList before = database.snapshot(kDataTables);
    const Run dry = admin(database, {u"import"_s, u"--dry-run"_s, u"pratos"_s, file});
    QVERIFY2(dry.code == 0, qPrintable(dry.err));
    QVERIFY2(
        dry.out.contains(u"(simulação) linhas de pratos: 1 acrescentada, 1 alterada, 1 igual"_s),
        qPrintable(dry.out));
    QVERIFY(dry.out.contains(u"Simulação: nada foi gravado."_s));
    QCOMPARE(database.snapshot(kDataTables), before);

    const Run real = admin(database, {u"import"_s, u"pratos"_s, file});
    QVERIFY2(real.out.contains(u"linhas de pratos: 1 acrescentada, 1 alterada, 1 igual"_s),
             qPrintable(real.out));
    QCOMPARE(
        database.rows(u"SELECT CDPRATO, NMPRATO FROM PRATO WHERE CDFILIAL = '0001' AND "
                      "CDPRATO IN ('ARR02', 'ARR09') ORDER BY CDPRATO"_s),
        (QList<QVariantList>{{u"ARR02"_s, u"Arroz grego"_s}, {u"ARR09"_s, u"Arroz de forno"_s}}));
}

void TestData::mistakesOnTheCommandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("message");
    const QString pratos = sourceDir() + u"/etc/examples/pratos.csv"_s;
    QTest::newRow("unknown kind") << QStringList{u"import"_s, u"receitas"_s, pratos} << 2
                                  << u"tipo desconhecido: receitas"_s;
    QTest::newRow("no file") << QStringList{u"import"_s, u"pratos"_s} << 2
                             << u"informe o tipo e os arquivos"_s;
    QTest::newRow("--replace on a table")
        << QStringList{u"import"_s, u"--replace"_s, u"pratos"_s, pratos} << 2
        << u"--replace vale só para cardápios"_s;
    QTest::newRow("bad separator")
        << QStringList{u"import"_s, u"--separator"_s, u"|"_s, u"pratos"_s, pratos} << 2
        << u"--separator deve ser ; ou ,"_s;
    QTest::newRow("bad encoding") << QStringList{u"import"_s, u"--encoding"_s, u"latin9"_s,
                                                 u"pratos"_s, pratos}
                                  << 2 << u"--encoding deve ser utf-8 ou windows-1252"_s;
    QTest::newRow("unknown option")
        << QStringList{u"import"_s, u"--force"_s, u"pratos"_s, pratos} << 2 << u"'force'"_s;
    QTest::newRow("menus without a folder")
        << QStringList{u"export"_s, u"cardapios"_s} << 2 << u"use --directory PASTA"_s;
    QTest::newRow("menu filter on a table")
        << QStringList{u"export"_s, u"pratos"_s, u"--branch"_s, u"1"_s} << 2
        << u"valem só para cardápios"_s;
    QTest::newRow("file that does not exist")
        << QStringList{u"import"_s, u"pratos"_s, u"/nao/existe.csv"_s} << 1
        << u"/nao/existe.csv: o arquivo não existe"_s;
}

void TestData::mistakesOnTheCommandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(int, code);
    QFETCH(QString, message);
    QFETCH_GLOBAL(QString, backend);
    if (backend != u"sqlite"_s)
        QSKIP("the command line is read before any database: once is enough");
    TestDatabase database(backend);
    fillDemo(database);
    const Run run = admin(database, arguments);
    QCOMPARE(run.code, code);
    QVERIFY2(run.err.contains(message), qPrintable(run.err));
}

QTEST_GUILESS_MAIN(TestData)
#include "tst_data.moc"
