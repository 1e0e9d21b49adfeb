// The log viewer as the import screen opens it: the parameter array, the
// grid over a real log from the menu server, the counts, the filter, the
// CSV file, the header and the keyboard.

#include "entry/cli_pla06100.h"
#include "logfixture.h"

#include <framework/dbconnection.h>
#include <framework/hostservices.h>
#include <framework/moduleloader.h>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QJsonArray>
#include <QJsonObject>
#include <QLibrary>
#include <QLineEdit>
#include <QScrollBar>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QVBoxLayout>

#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;
using namespace pla06100::test;

namespace {

const QString kTitle = u"Log da Integração de Cardápios"_s;
const QString kMissingText = u"Prato não cadastrado no destino, dia deixado vazio"_s;
const QString kRenamedText = u"Prato com outro nome no destino, copiado"_s;

pla06100::LogParameters parameters(const pla::DataPacket &log, const QString &origin = u"0001"_s,
                                   const QString &destination = u"0002"_s,
                                   bool justImported = true) {
    return {log, origin, destination, justImported};
}

QVariant arrayOf(const pla::DataPacket &log) {
    return QVariantList{QVariant::fromValue(log), u"0001"_s, u"0002"_s, true};
}

int column(const pla::DataPacket &log, const QString &field) {
    return log.fieldIndex(field);
}

QString text(const pla::DataPacket &log, const QVariantList &row, const QString &field) {
    return row.at(column(log, field)).toString().trimmed();
}

// The same packet with its rows changed by edit.
template <typename Edit> pla::DataPacket changedRows(const pla::DataPacket &log, Edit edit) {
    pla::DataPacket changed(log.fields());
    QList<QVariantList> rows = log.rows();
    edit(rows);
    for (const QVariantList &row : std::as_const(rows)) {
        changed.appendRow(row);
    }
    return changed;
}

pla::DataPacket reversed(const pla::DataPacket &log) {
    return changedRows(log,
                       [](QList<QVariantList> &rows) { std::reverse(rows.begin(), rows.end()); });
}

pla::DataPacket withBranchNames(const pla::DataPacket &log, const QString &origin,
                                const QString &destination) {
    const int originName = column(log, u"NMFILORIG"_s);
    const int destinationName = column(log, u"NMFILDEST"_s);
    return changedRows(log, [&](QList<QVariantList> &rows) {
        for (QVariantList &row : rows) {
            row[originName] = origin.isEmpty() ? QVariant() : QVariant(origin);
            row[destinationName] = destination.isEmpty() ? QVariant() : QVariant(destination);
        }
    });
}

// The packet without one of its fields.
pla::DataPacket withoutField(const pla::DataPacket &log, const QString &field) {
    const int dropped = column(log, field);
    QList<pla::PacketField> fields = log.fields();
    fields.removeAt(dropped);
    pla::DataPacket changed(fields);
    for (QVariantList row : log.rows()) {
        row.removeAt(dropped);
        changed.appendRow(row);
    }
    return changed;
}

// The packet with its destination day sent as text.
pla::DataPacket withDayAsText(const pla::DataPacket &log) {
    const int day = column(log, u"DTCARDESTLOG"_s);
    QList<pla::PacketField> fields = log.fields();
    fields[day] = {u"DTCARDESTLOG"_s, pla::FieldType::String, 10};
    pla::DataPacket changed(fields);
    for (QVariantList row : log.rows()) {
        row[day] = row.at(day).value<pla::TDateTime>().toDate().toString(Qt::ISODate);
        changed.appendRow(row);
    }
    return changed;
}

// What the grid must show for a log: its rows by code, destination branch,
// service, day and dish, each as observation, dd/MM/yyyy, dish, names.
QList<QStringList> expectedGrid(const pla::DataPacket &log) {
    QList<QVariantList> rows = log.rows();
    const int day = column(log, u"DTCARDESTLOG"_s);
    const auto key = [&](const QVariantList &row) {
        return std::make_tuple(text(log, row, u"IDNUMERRO"_s), text(log, row, u"CDFILDESTLOG"_s),
                               text(log, row, u"CDSERDESTLOG"_s),
                               row.at(day).value<pla::TDateTime>().value(),
                               text(log, row, u"CDPRATLOG"_s));
    };
    std::stable_sort(rows.begin(), rows.end(),
                     [&](const QVariantList &a, const QVariantList &b) { return key(a) < key(b); });
    QList<QStringList> grid;
    for (const QVariantList &row : std::as_const(rows)) {
        const QString code = text(log, row, u"IDNUMERRO"_s);
        grid << QStringList{code == u"1"_s ? kMissingText : kRenamedText,
                            row.at(day).value<pla::TDateTime>().toDate().toString(u"dd/MM/yyyy"_s),
                            text(log, row, u"CDPRATLOG"_s), text(log, row, u"NMPRATORIG"_s),
                            text(log, row, u"NMPRATDEST"_s)};
    }
    return grid;
}

int rowsOfKind(const pla::DataPacket &log, const QString &code) {
    return int(std::count_if(log.rows().cbegin(), log.rows().cend(), [&](const QVariantList &row) {
        return text(log, row, u"IDNUMERRO"_s) == code;
    }));
}

int dishesOfKind(const pla::DataPacket &log, const QString &code) {
    QSet<QString> dishes;
    for (const QVariantList &row : log.rows()) {
        if (text(log, row, u"IDNUMERRO"_s) == code) {
            dishes.insert(text(log, row, u"CDPRATLOG"_s));
        }
    }
    return int(dishes.size());
}

bool anyDialogVisible() {
    const QWidgetList windows = QApplication::topLevelWidgets();
    return std::any_of(windows.cbegin(), windows.cend(), [](const QWidget *window) {
        return qobject_cast<const QDialog *>(window) != nullptr && window->isVisible();
    });
}

// Reads CSV as the file is meant to be read: ';' between fields, CR LF
// after every record, quoted fields with doubled quotes. A stray quote or a
// bare line break outside quotes fails the test.
QList<QStringList> parseCsv(const QString &text) {
    QList<QStringList> records;
    QStringList record;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (quoted) {
            if (c == u'"' && i + 1 < text.size() && text.at(i + 1) == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.isEmpty()) {
            quoted = true;
        } else if (c == u';') {
            record << field;
            field.clear();
        } else if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            record << field;
            field.clear();
            records << record;
            record.clear();
            ++i;
        } else if (c == u'"' || c == u'\r' || c == u'\n') {
            qWarning("unexpected character at %lld", qlonglong(i));
            return {};
        } else {
            field += c;
        }
    }
    if (!record.isEmpty() || !field.isEmpty() || quoted) {
        qWarning("the last record does not end with CR LF");
        return {};
    }
    return records;
}

QByteArray readFile(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

const QByteArray kBom("\xEF\xBB\xBF", 3);

} // namespace

class TestLogViewer : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanup();

    // The entry.
    void badParameterArraysAreRefusedBeforeAnyDialog_data();
    void badParameterArraysAreRefusedBeforeAnyDialog();
    void packetFormsAreAccepted_data();
    void packetFormsAreAccepted();
    void callerGetsItsFocusBack();
    void hostLoaderFindsTheEntryPoints();

    // The grid, counts and filter.
    void gridShowsTheLogInIndexOrder_data();
    void gridShowsTheLogInIndexOrder();
    void countsPerKind_data();
    void countsPerKind();
    void filterByKind_data();
    void filterByKind();

    // The CSV file.
    void csvHoldsEveryRowWhateverTheFilter();
    void csvCellsASpreadsheetWouldRunAreText_data();
    void csvCellsASpreadsheetWouldRunAreText();
    void csvWriteFailureNamesTheFile_data();
    void csvWriteFailureNamesTheFile();
    void saveButtonAsksForTheFile();

    // The header.
    void headerNamesTheBranches_data();
    void headerNamesTheBranches();
    void headerTellsWhereTheLogComesFrom_data();
    void headerTellsWhereTheLogComesFrom();

    // Keyboard and looks.
    void tabReachesEveryControl();
    void mnemonics_data();
    void mnemonics();
    void enterAndEscape_data();
    void enterAndEscape();
    void f1ShowsHowTheCsvFileIsWritten();
    void realLogFitsTheDialog();
};

void TestLogViewer::initTestCase() {
    // A log with both kinds of rows is what the rest relies on.
    QVERIFY(rowsOfKind(realLog(), u"1"_s) > 1);
    QVERIFY(rowsOfKind(realLog(), u"2"_s) > 1);
    QCOMPARE(rowsOfKind(realLog(), u"1"_s) + rowsOfKind(realLog(), u"2"_s),
             int(realLog().rows().size()));
}

void TestLogViewer::cleanup() {
    if (!pla::fw::dtmDBGeral().isOpen()) {
        DemoEnvironment::instance().openDatabase();
    }
}

// ------------------------------------------------------------- the entry

void TestLogViewer::badParameterArraysAreRefusedBeforeAnyDialog_data() {
    QTest::addColumn<QVariant>("params");
    QTest::addColumn<QString>("fragment");

    const QVariant log = QVariant::fromValue(realLog());
    const QJsonObject json = realLog().toJson();
    QJsonObject badType = json;
    QJsonArray fields = badType.value(u"fields"_s).toArray();
    QJsonObject first = fields.at(0).toObject();
    first[u"type"_s] = u"texto"_s;
    fields[0] = first;
    badType[u"fields"_s] = fields;

    QTest::newRow("nothing") << QVariant() << u"lista de quatro valores."_s;
    QTest::newRow("a text") << QVariant(u"0001"_s) << u"lista de quatro valores."_s;
    QTest::newRow("three values") << QVariant(QVariantList{log, u"0001"_s, u"0002"_s})
                                  << u"quatro valores, vieram 3"_s;
    QTest::newRow("five values") << QVariant(QVariantList{log, u"0001"_s, u"0002"_s, true, true})
                                 << u"quatro valores, vieram 5"_s;
    QTest::newRow("log is a text") << QVariant(QVariantList{u"log"_s, u"0001"_s, u"0002"_s, true})
                                   << u"o log (posição 0) não é um pacote de dados."_s;
    QTest::newRow("log is another object")
        << QVariant(QVariantList{QJsonObject{{u"rows"_s, 1}}, u"0001"_s, u"0002"_s, true})
        << u"o log (posição 0) não é um pacote de dados (faltam"_s;
    QTest::newRow("log with an unknown field type")
        << QVariant(QVariantList{badType, u"0001"_s, u"0002"_s, true})
        << u"o log (posição 0) está mal formado: Pacote de dados inválido"_s;
    QTest::newRow("log without NMPRATDEST") << arrayOf(withoutField(realLog(), u"NMPRATDEST"_s))
                                            << u"o log (posição 0) não tem o campo NMPRATDEST."_s;
    QTest::newRow("JSON log without IDNUMERRO")
        << QVariant(QVariantList{withoutField(realLog(), u"IDNUMERRO"_s).toJson(), u"0001"_s,
                                 u"0002"_s, true})
        << u"o log (posição 0) não tem o campo IDNUMERRO."_s;
    QTest::newRow("log with the day as text")
        << arrayOf(withDayAsText(realLog()))
        << u"o log (posição 0) não serve: Campo DTCARDESTLOG"_s;
    QTest::newRow("empty origin") << QVariant(QVariantList{log, QString(), u"0002"_s, true})
                                  << u"a filial de origem (posição 1)"_s;
    QTest::newRow("origin as a number")
        << QVariant(QVariantList{log, 1, u"0002"_s, true}) << u"a filial de origem (posição 1)"_s;
    QTest::newRow("blank destination") << QVariant(QVariantList{log, u"0001"_s, u"   "_s, true})
                                       << u"a filial de destino (posição 2)"_s;
    QTest::newRow("flag as \"S\"") << QVariant(QVariantList{log, u"0001"_s, u"0002"_s, u"S"_s})
                                   << u"(posição 3) deve ser verdadeiro ou falso."_s;
    QTest::newRow("flag as 1") << QVariant(QVariantList{log, u"0001"_s, u"0002"_s, 1})
                               << u"(posição 3) deve ser verdadeiro ou falso."_s;
}

void TestLogViewer::badParameterArraysAreRefusedBeforeAnyDialog() {
    QFETCH(QVariant, params);
    QFETCH(QString, fragment);
    // Should a dialog open after all, it is closed and the test fails.
    ModalWatch watch([](QWidget *modal) { modal->close(); });
    try {
        IniProc(params);
        QFAIL("a bad parameter array was accepted");
    } catch (const pla::DataError &error) {
        QVERIFY2(error.message().startsWith(u"PLA06100: parâmetros inválidos: "_s),
                 qPrintable(error.message()));
        QVERIFY2(error.message().contains(fragment), qPrintable(error.message()));
    }
    QVERIFY(!watch.shown());
    QVERIFY(!anyDialogVisible());
    QVERIFY(frmLogIntCard.isNull());
}

void TestLogViewer::packetFormsAreAccepted_data() {
    QTest::addColumn<QVariant>("log");
    QTest::newRow("packet") << QVariant::fromValue(realLog());
    QTest::newRow("JSON object") << QVariant(realLog().toJson());
    QTest::newRow("JSON value") << QVariant(QJsonValue(realLog().toJson()));
}

void TestLogViewer::packetFormsAreAccepted() {
    QFETCH(QVariant, log);
    QString title;
    int rows = -1;
    ModalWatch watch([&](QWidget *modal) {
        if (auto *form = qobject_cast<TfrmLogIntCard *>(modal)) {
            title = form->windowTitle();
            rows = int(gridTexts(*form).size());
        }
        pressKey(modal, Qt::Key_Escape);
    });
    IniProc(QVariantList{log, u"0001"_s, u"0002"_s, true});
    QVERIFY(watch.shown());
    QCOMPARE(title, kTitle);
    QCOMPARE(rows, int(realLog().rows().size()));
    QVERIFY(frmLogIntCard.isNull()); // released once closed
}

void TestLogViewer::callerGetsItsFocusBack() {
    // The import screen is modal itself; Qt leaves no focus anywhere when a
    // modal window closes.
    QDialog caller;
    auto *first = new QLineEdit(&caller);
    auto *second = new QLineEdit(&caller);
    auto *layout = new QVBoxLayout(&caller);
    layout->addWidget(first);
    layout->addWidget(second);
    caller.show();
    caller.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&caller));
    second->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), second);

    QWidget *logParent = nullptr;
    ModalWatch watch([&](QWidget *modal) {
        logParent = modal->parentWidget();
        pressKey(modal, Qt::Key_Escape);
    });
    IniProc(arrayOf(realLog()));
    QVERIFY(watch.shown());
    QCOMPARE(logParent, &caller);
    QTRY_COMPARE(QApplication::focusWidget(), second);
    QCOMPARE(QApplication::activeWindow(), &caller);
}

void TestLogViewer::hostLoaderFindsTheEntryPoints() {
    QLibrary library(pla::fw::modulePath(u"PLA06100"_s));
    QVERIFY2(library.load(), qPrintable(library.errorString()));
    for (const char *entry : {"IniProc", "Initialize", "Finalize"}) {
        QVERIFY2(library.resolve(entry) != nullptr, entry);
    }

    ModalWatch watch([](QWidget *modal) { pressKey(modal, Qt::Key_Escape); });
    pla::fw::LoadBPL(u"PLA06100"_s, arrayOf(realLog()));
    QVERIFY(watch.shown());
}

// -------------------------------------------------- grid, counts, filter

void TestLogViewer::gridShowsTheLogInIndexOrder_data() {
    QTest::addColumn<pla::DataPacket>("log");
    QTest::addColumn<QList<QStringList>>("expected");
    QTest::newRow("as the server sent it") << realLog() << expectedGrid(realLog());
    QTest::newRow("rows reversed") << reversed(realLog()) << expectedGrid(realLog());
    // By destination branch and service before the day: 0002's 5th comes
    // before 0003's 1st, and within 0003 service 00001's 9th before 00002's 3rd.
    const auto row = [](const QString &branch, const QString &service, const QString &day,
                        const QString &dish) {
        return QStringList{
            u"1"_s, u"0001"_s, u"Filial Centro"_s, branch,   QString(), service, QString(),
            day,    dish,      u"Prato "_s + dish, QString()};
    };
    const QString missing = kMissingText;
    QTest::newRow("two destinations, two services")
        << logPacket({row(u"0003"_s, u"00002"_s, u"2024-04-03"_s, u"A"_s),
                      row(u"0003"_s, u"00001"_s, u"2024-04-09"_s, u"B"_s),
                      row(u"0003"_s, u"00001"_s, u"2024-04-01"_s, u"C"_s),
                      row(u"0002"_s, u"00001"_s, u"2024-04-05"_s, u"D"_s)})
        << QList<QStringList>{{missing, u"05/04/2024"_s, u"D"_s, u"Prato D"_s, QString()},
                              {missing, u"01/04/2024"_s, u"C"_s, u"Prato C"_s, QString()},
                              {missing, u"09/04/2024"_s, u"B"_s, u"Prato B"_s, QString()},
                              {missing, u"03/04/2024"_s, u"A"_s, u"Prato A"_s, QString()}};
}

void TestLogViewer::gridShowsTheLogInIndexOrder() {
    QFETCH(pla::DataPacket, log);
    QFETCH(QList<QStringList>, expected);
    auto form = openDialog(parameters(log));
    QStringList titles;
    const QAbstractItemModel *model = form->dbgLog->model();
    for (int i = 0; i < model->columnCount(); ++i) {
        titles << model->headerData(i, Qt::Horizontal).toString();
    }
    QCOMPARE(titles, (QStringList{u"Observação"_s, u"Data no destino"_s, u"Prato"_s,
                                  u"Nome na origem"_s, u"Nome no destino"_s}));
    QCOMPARE(gridTexts(*form), expected);
}

void TestLogViewer::countsPerKind_data() {
    QTest::addColumn<pla::DataPacket>("log");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("renamed");

    QTest::newRow("real log") << realLog()
                              << u"Pratos não cadastrados no destino: %1 pratos, %2 ocorrências"_s
                                     .arg(dishesOfKind(realLog(), u"1"_s))
                                     .arg(rowsOfKind(realLog(), u"1"_s))
                              << u"Pratos com outro nome no destino: %1 pratos, %2 ocorrências"_s
                                     .arg(dishesOfKind(realLog(), u"2"_s))
                                     .arg(rowsOfKind(realLog(), u"2"_s));
    QTest::newRow("one renamed dish on one day")
        << logPacket({{u"2"_s, u"0001"_s, u"Filial Centro"_s, u"0002"_s, u"Restaurante São José"_s,
                       u"00001"_s, u"Almoço"_s, u"2024-04-02"_s, u"ARR02"_s, u"Arroz à grega"_s,
                       u"Arroz à grega com passas"_s}})
        << u"Pratos não cadastrados no destino: nenhum"_s
        << u"Pratos com outro nome no destino: 1 prato, 1 ocorrência"_s;
    QTest::newRow("one missing dish on two days")
        << logPacket({{u"1"_s, u"0001"_s, u"Filial Centro"_s, u"0002"_s, u"Restaurante São José"_s,
                       u"00001"_s, u"Almoço"_s, u"2024-04-02"_s, u"PRI06"_s,
                       u"Lasanha à bolonhesa"_s, QString()},
                      {u"1"_s, u"0001"_s, u"Filial Centro"_s, u"0002"_s, u"Restaurante São José"_s,
                       u"00001"_s, u"Almoço"_s, u"2024-04-09"_s, u"PRI06"_s,
                       u"Lasanha à bolonhesa"_s, QString()}})
        << u"Pratos não cadastrados no destino: 1 prato, 2 ocorrências"_s
        << u"Pratos com outro nome no destino: nenhum"_s;
}

void TestLogViewer::countsPerKind() {
    QFETCH(pla::DataPacket, log);
    QFETCH(QString, missing);
    QFETCH(QString, renamed);
    auto form = openDialog(parameters(log));
    QCOMPARE(form->lblQtdeNaoCadastrados->text(), missing);
    QCOMPARE(form->lblQtdeOutroNome->text(), renamed);
}

void TestLogViewer::filterByKind_data() {
    QTest::addColumn<int>("downs");
    QTest::addColumn<QString>("code"); // empty: every row
    QTest::newRow("all") << 0 << QString();
    QTest::newRow("only code 1") << 1 << u"1"_s;
    QTest::newRow("only code 2") << 2 << u"2"_s;
}

void TestLogViewer::filterByKind() {
    QFETCH(int, downs);
    QFETCH(QString, code);
    auto form = openDialog(parameters(realLog()));
    const QString missingCount = form->lblQtdeNaoCadastrados->text();
    const QString renamedCount = form->lblQtdeOutroNome->text();
    const int total = int(realLog().rows().size());

    QCOMPARE(pressKey(form.get(), Qt::Key_M, Qt::AltModifier), form->cbxFiltro);
    for (int i = 0; i < downs; ++i) {
        pressKey(form.get(), Qt::Key_Down);
    }

    QList<QStringList> expected = expectedGrid(realLog());
    if (!code.isEmpty()) {
        const QString sentence = code == u"1"_s ? kMissingText : kRenamedText;
        expected.removeIf([&](const QStringList &row) { return row.first() != sentence; });
    }
    QCOMPARE(gridTexts(*form), expected);
    QCOMPARE(form->lblExibindo->text(),
             code.isEmpty()
                 ? u"%1 observações"_s.arg(total)
                 : u"Exibindo %1 de %2 observações"_s.arg(rowsOfKind(realLog(), code)).arg(total));
    // The counts are the whole log's.
    QCOMPARE(form->lblQtdeNaoCadastrados->text(), missingCount);
    QCOMPARE(form->lblQtdeOutroNome->text(), renamedCount);

    // Back to every row.
    pressKey(form.get(), Qt::Key_Home);
    QCOMPARE(gridTexts(*form), expectedGrid(realLog()));
}

// ---------------------------------------------------------- the CSV file

void TestLogViewer::csvHoldsEveryRowWhateverTheFilter() {
    // Out of index order, names with a semicolon, quotes and a line break,
    // one row without the branch names (the header has found them).
    const pla::DataPacket log = logPacket({
        {u"2"_s, u"0001"_s, QString(), u"0002"_s, QString(), u"00001"_s, u"Almoço"_s,
         u"2024-04-03"_s, u"SAL03"_s, u"Salada de repolho; com cenoura"_s, u"Salada \"da casa\""_s},
        {u"1"_s, u"0001"_s, u"Filial Centro"_s, u"0002"_s, u"Restaurante São José"_s, u"00001"_s,
         u"Almoço"_s, u"2024-04-02"_s, u"PRI06"_s, u"Lasanha à bolonhesa"_s, QString()},
        {u"2"_s, u"0001"_s, u"Filial Centro"_s, u"0002"_s, u"Restaurante São José"_s, u"00001"_s,
         u"Almoço"_s, u"2024-04-01"_s, u"ARR02"_s, u"Arroz à grega"_s,
         u"Arroz à grega\ncom passas"_s},
    });
    auto form = openDialog(parameters(log));
    form->cbxFiltro->setCurrentIndex(TfrmLogIntCard::FiltroOutroNome);
    QCOMPARE(form->dbgLog->model()->rowCount(), 2);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"log.csv"_s);
    Boxes boxes;
    QVERIFY(form->SalvaCsv(path));

    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.startsWith(kBom));
    const QString content = QString::fromUtf8(bytes.mid(kBom.size()));
    const QStringList place{u"0001"_s,  u"Filial Centro"_s, u"0002"_s, u"Restaurante São José"_s,
                            u"00001"_s, u"Almoço"_s};
    QCOMPARE(parseCsv(content),
             (QList<QStringList>{
                 {u"Observação"_s, u"Filial de origem"_s, u"Nome da filial de origem"_s,
                  u"Filial de destino"_s, u"Nome da filial de destino"_s, u"Serviço de destino"_s,
                  u"Nome do serviço"_s, u"Data no destino"_s, u"Prato"_s, u"Nome na origem"_s,
                  u"Nome no destino"_s},
                 QStringList{kMissingText} + place +
                     QStringList{u"02/04/2024"_s, u"PRI06"_s, u"Lasanha à bolonhesa"_s, QString()},
                 QStringList{kRenamedText} + place +
                     QStringList{u"01/04/2024"_s, u"ARR02"_s, u"Arroz à grega"_s,
                                 u"Arroz à grega\ncom passas"_s},
                 QStringList{kRenamedText} + place +
                     QStringList{u"03/04/2024"_s, u"SAL03"_s, u"Salada de repolho; com cenoura"_s,
                                 u"Salada \"da casa\""_s},
             }));
    // Only the fields that need them are quoted.
    QVERIFY(content.contains(u";02/04/2024;PRI06;Lasanha à bolonhesa;\r\n"_s));
    QVERIFY(
        content.contains(u";\"Salada de repolho; com cenoura\";\"Salada \"\"da casa\"\"\"\r\n"_s));

    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().type, pla::fw::MsgDlgType::Information);
    QCOMPARE(boxes.shown.first().text, u"Log salvo em \"%1\"."_s.arg(path));
}

void TestLogViewer::csvCellsASpreadsheetWouldRunAreText_data() {
    QTest::addColumn<QString>("name");  // the dish's name at the origin
    QTest::addColumn<QString>("field"); // as the file holds it
    QTest::newRow("=1+1") << u"=1+1"_s << u"'=1+1"_s;
    QTest::newRow("a link, quoted as well")
        << u"=HYPERLINK(\"http://exemplo\";\"Cardápio\")"_s
        << u"\"'=HYPERLINK(\"\"http://exemplo\"\";\"\"Cardápio\"\")\""_s;
    QTest::newRow("+") << u"+5521999"_s << u"'+5521999"_s;
    QTest::newRow("-") << u"-10% de sal"_s << u"'-10% de sal"_s;
    QTest::newRow("@") << u"@SOMA(A1)"_s << u"'@SOMA(A1)"_s;
    QTest::newRow("blanks before it are dropped first") << u"  =1+1"_s << u"'=1+1"_s;
    QTest::newRow("a minus inside: as it is") << u"Arroz-doce"_s << u"Arroz-doce"_s;
    QTest::newRow("a carriage return inside: quoted")
        << u"Arroz\rcom passas"_s << u"\"Arroz\rcom passas\""_s;
}

void TestLogViewer::csvCellsASpreadsheetWouldRunAreText() {
    QFETCH(QString, name);
    QFETCH(QString, field);
    const pla::DataPacket log =
        logPacket({{u"2"_s, u"0001"_s, u"Filial Centro"_s, u"0002"_s, u"Restaurante São José"_s,
                    u"00001"_s, u"Almoço"_s, u"2024-04-02"_s, u"ARR02"_s, name, u"Arroz"_s}});
    auto form = openDialog(parameters(log));
    QTemporaryDir dir;
    const QString path = dir.filePath(u"log.csv"_s);
    Boxes boxes;
    QVERIFY(form->SalvaCsv(path));

    // Everything else as it is: the codes with their zeros, the date.
    const QString content = QString::fromUtf8(readFile(path).mid(kBom.size()));
    const QString record = content.section(u"\r\n"_s, 1);
    QCOMPARE(record, kRenamedText +
                         u";0001;Filial Centro;0002;Restaurante São José;00001;Almoço;"
                         "02/04/2024;ARR02;"_s +
                         field + u";Arroz\r\n"_s);
}

void TestLogViewer::csvWriteFailureNamesTheFile_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("makeFolder");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << u"nao-existe/log.csv"_s << false << u"não existe."_s;
    QTest::newRow("a folder of that name")
        << u"log.csv"_s << true << u"já existe uma pasta com esse nome."_s;
}

void TestLogViewer::csvWriteFailureNamesTheFile() {
    QFETCH(QString, name);
    QFETCH(bool, makeFolder);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    const QString path = dir.filePath(name);
    if (makeFolder) {
        QVERIFY(QDir().mkpath(path));
    }
    auto form = openDialog(parameters(realLog()));
    Boxes boxes;
    QVERIFY(!form->SalvaCsv(path));
    QCOMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().type, pla::fw::MsgDlgType::Error);
    const QString message = boxes.shown.first().text;
    QVERIFY2(message.startsWith(u"Não foi possível salvar o log em \"%1\": "_s.arg(path)),
             qPrintable(message));
    QVERIFY2(message.endsWith(reason), qPrintable(message));
    QCOMPARE(QFileInfo(path).isFile(), false);
}

void TestLogViewer::saveButtonAsksForTheFile() {
    // A home of its own, with a documents folder for the dialog to start in.
    QTemporaryDir home;
    const QByteArray savedHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(home.path()));
    const QString documents = home.filePath(u"Documents"_s);
    QVERIFY(QDir().mkpath(documents));
    const QString path = documents + u"/saida.csv"_s;

    auto form = openDialog(parameters(realLog()));
    Boxes boxes;
    QString proposed;
    QString folder;
    bool fileDialog = false;
    ModalWatch watch([&](QWidget *modal) {
        auto *dialog = qobject_cast<QFileDialog *>(modal);
        auto *edit = modal->findChild<QLineEdit *>(u"fileNameEdit"_s);
        if (dialog == nullptr || edit == nullptr) {
            modal->close();
            return;
        }
        fileDialog = true;
        proposed = edit->text();
        folder = dialog->directory().path();
        modal->activateWindow();
        if (!QTest::qWaitForWindowActive(modal->windowHandle())) {
            modal->close();
            return;
        }
        // The user replaces the proposed name and presses Enter (given to
        // the window, as the keyboard gives it).
        edit->selectAll();
        QTest::keyClicks(edit, u"saida.csv"_s);
        QTest::keyClick(modal->windowHandle(), Qt::Key_Return);
    });
    pressKey(form.get(), Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(watch.shown());
    qputenv("HOME", savedHome);
    QVERIFY(fileDialog);
    QCOMPARE(proposed, u"log-integracao-0001-0002-%1.csv"_s.arg(
                           QDate::currentDate().toString(u"yyyyMMdd"_s)));
    QCOMPARE(folder, documents);

    QTRY_COMPARE(boxes.shown.size(), 1);
    QCOMPARE(boxes.shown.first().text, u"Log salvo em \"%1\"."_s.arg(path));
    const QByteArray bytes = readFile(path);
    QVERIFY(bytes.startsWith(kBom));
    QCOMPARE(parseCsv(QString::fromUtf8(bytes.mid(kBom.size()))).size(),
             realLog().rows().size() + 1);
    // The dialog is active again, the focus where it was.
    QTRY_COMPARE(QApplication::activeWindow(), form.get());
    QCOMPARE(QApplication::focusWidget(), form->dbgLog);
}

// ------------------------------------------------------------ the header

void TestLogViewer::headerNamesTheBranches_data() {
    QTest::addColumn<pla::DataPacket>("log");
    QTest::addColumn<QString>("origin");
    QTest::addColumn<bool>("database");
    QTest::addColumn<QString>("originText");
    QTest::addColumn<QString>("destinationText");

    const pla::DataPacket nameless = withBranchNames(realLog(), QString(), QString());
    QTest::newRow("names in the log") << realLog() << u"0001"_s << true << u"0001 - Filial Centro"_s
                                      << u"0002 - Restaurante São José"_s;
    QTest::newRow("the log's names come first")
        << withBranchNames(realLog(), u"Centro (log)"_s, u"São José (log)"_s) << u"0001"_s << true
        << u"0001 - Centro (log)"_s << u"0002 - São José (log)"_s;
    QTest::newRow("names from the database")
        << nameless << u"0001"_s << true << u"0001 - Filial Centro"_s
        << u"0002 - Restaurante São José"_s;
    QTest::newRow("codes alone without the database")
        << nameless << u"0001"_s << false << u"0001"_s << u"0002"_s;
    QTest::newRow("branch the database lacks")
        << realLog() << u"0099"_s << true << u"0099"_s << u"0002 - Restaurante São José"_s;
}

void TestLogViewer::headerNamesTheBranches() {
    QFETCH(pla::DataPacket, log);
    QFETCH(QString, origin);
    QFETCH(bool, database);
    QFETCH(QString, originText);
    QFETCH(QString, destinationText);
    if (!database) {
        DemoEnvironment::instance().closeDatabase();
    }
    auto form = openDialog(parameters(log, origin));
    QCOMPARE(form->lblOrigem->text(), originText);
    QCOMPARE(form->lblDestino->text(), destinationText);
    QCOMPARE(form->lblServico->text(), u"00001 - Almoço"_s);
}

void TestLogViewer::headerTellsWhereTheLogComesFrom_data() {
    QTest::addColumn<pla::DataPacket>("log");
    QTest::addColumn<bool>("justImported");
    QTest::addColumn<QString>("situation");
    QTest::addColumn<QString>("shown");

    const QString observations = u"%1 observações"_s.arg(realLog().rows().size());
    QTest::newRow("import just made")
        << realLog() << true << u"Importação concluída agora, com observações."_s << observations;
    QTest::newRow("log looked at later")
        << realLog() << false << u"Consulta do log de uma importação já realizada."_s
        << observations;
    QTest::newRow("import just made, empty log")
        << pla::DataPacket(realLog().fields()) << true
        << u"Importação concluída agora, sem observações."_s << u"Nenhuma observação no log."_s;
}

void TestLogViewer::headerTellsWhereTheLogComesFrom() {
    QFETCH(pla::DataPacket, log);
    QFETCH(bool, justImported);
    QFETCH(QString, situation);
    QFETCH(QString, shown);
    auto form = openDialog(parameters(log, u"0001"_s, u"0002"_s, justImported));
    QCOMPARE(form->windowTitle(), kTitle);
    QVERIFY(form->lblSituacao->isVisible());
    QCOMPARE(form->lblSituacao->text(), situation);
    QCOMPARE(form->lblExibindo->text(), shown);
}

// -------------------------------------------------- keyboard and looks

void TestLogViewer::tabReachesEveryControl() {
    auto form = openDialog(parameters(realLog()));
    QCOMPARE(QApplication::focusWidget(), form->dbgLog);

    QStringList forwards;
    for (int i = 0; i < 4; ++i) {
        QWidget *focus = pressKey(form.get(), Qt::Key_Tab);
        forwards << (focus != nullptr ? focus->objectName() : u"(none)"_s);
    }
    QCOMPARE(forwards, (QStringList{u"btnSalvar"_s, u"btnFechar"_s, u"cbxFiltro"_s, u"dbgLog"_s}));

    QStringList backwards;
    for (int i = 0; i < 4; ++i) {
        QWidget *focus = pressKey(form.get(), Qt::Key_Backtab, Qt::ShiftModifier);
        backwards << (focus != nullptr ? focus->objectName() : u"(none)"_s);
    }
    QCOMPARE(backwards, (QStringList{u"cbxFiltro"_s, u"btnFechar"_s, u"btnSalvar"_s, u"dbgLog"_s}));
}

void TestLogViewer::mnemonics_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to"); // empty: the dialog closes
    QTest::newRow("Alt+M: filter") << int(Qt::Key_M) << u"dbgLog"_s << u"cbxFiltro"_s;
    QTest::newRow("Alt+O: grid") << int(Qt::Key_O) << u"btnFechar"_s << u"dbgLog"_s;
    QTest::newRow("Alt+F: close") << int(Qt::Key_F) << u"cbxFiltro"_s << QString();
}

void TestLogViewer::mnemonics() {
    QFETCH(int, key);
    QFETCH(QString, from);
    QFETCH(QString, to);
    auto form = openDialog(parameters(realLog()));
    auto *start = form->findChild<QWidget *>(from);
    QVERIFY(start != nullptr);
    start->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), start);
    pressKey(form.get(), key, Qt::AltModifier);
    if (to.isEmpty()) {
        QTRY_VERIFY(!form->isVisible());
        QCOMPARE(form->result(), int(QDialog::Rejected));
    } else {
        QCOMPARE(QApplication::focusWidget(), form->findChild<QWidget *>(to));
        QVERIFY(form->isVisible());
    }
}

void TestLogViewer::enterAndEscape_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Enter in the grid") << u"dbgLog"_s << int(Qt::Key_Return) << false;
    QTest::newRow("keypad Enter in the grid") << u"dbgLog"_s << int(Qt::Key_Enter) << false;
    QTest::newRow("Enter on the filter") << u"cbxFiltro"_s << int(Qt::Key_Return) << false;
    QTest::newRow("Enter on Fechar") << u"btnFechar"_s << int(Qt::Key_Return) << true;
    QTest::newRow("Esc in the grid") << u"dbgLog"_s << int(Qt::Key_Escape) << true;
    QTest::newRow("Esc on the filter") << u"cbxFiltro"_s << int(Qt::Key_Escape) << true;
}

void TestLogViewer::enterAndEscape() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, closes);
    auto form = openDialog(parameters(realLog()));
    auto *control = form->findChild<QWidget *>(focus);
    QVERIFY(control != nullptr);
    control->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), control);
    ModalWatch anotherWindow([](QWidget *modal) { modal->close(); });

    pressKey(form.get(), key);
    QTest::qWait(50);
    QCOMPARE(form->isVisible(), !closes);
    QVERIFY(!anotherWindow.shown()); // no file dialog either
    if (closes) {
        QCOMPARE(form->result(), int(QDialog::Rejected));
    }
}

void TestLogViewer::f1ShowsHowTheCsvFileIsWritten() {
    auto form = openDialog(parameters(realLog()));
    QString shown;
    ModalWatch help([&shown](QWidget *modal) {
        if (const auto *browser = modal->findChild<QTextBrowser *>(u"helpBrowser"_s)) {
            shown = browser->toPlainText();
        }
        modal->close();
    });
    pressKey(form.get(), Qt::Key_F1);
    QVERIFY(help.shown());
    QVERIFY2(shown.contains(u"apóstrofo"_s), qPrintable(shown));
    QVERIFY2(shown.contains(u"zeros à esquerda"_s), qPrintable(shown));
    QVERIFY(form->isVisible());
}

void TestLogViewer::realLogFitsTheDialog() {
    auto form = openDialog(parameters(realLog()));
    QTest::qWait(20);
    // Every column shows its widest text whole, and all of them fit across.
    const pla::fw::TDBGrid *grid = form->dbgLog;
    const QFontMetrics metrics(grid->font());
    const QList<QStringList> texts = gridTexts(*form);
    for (int c = 0; c < grid->model()->columnCount(); ++c) {
        int widest = 0;
        for (const QStringList &row : texts) {
            widest = std::max(widest, metrics.horizontalAdvance(row.at(c)));
        }
        QVERIFY2(widest + 8 <= grid->columnWidth(c), qPrintable(u"column %1"_s.arg(c)));
    }
    QCOMPARE(grid->horizontalScrollBar()->maximum(), 0);
    // No caption is cut short, whatever the filter shows.
    for (int choice : {TfrmLogIntCard::FiltroNaoCadastrados, TfrmLogIntCard::FiltroOutroNome,
                       TfrmLogIntCard::FiltroTodos}) {
        form->cbxFiltro->setCurrentIndex(choice);
        QTest::qWait(20);
        for (const QWidget *widget : form->findChildren<QWidget *>()) {
            if (qobject_cast<const QLabel *>(widget) || qobject_cast<const QPushButton *>(widget) ||
                qobject_cast<const QComboBox *>(widget)) {
                QVERIFY2(widget->width() >= widget->sizeHint().width(),
                         qPrintable(widget->objectName()));
            }
        }
    }
    const QString shot = qEnvironmentVariable("PLA06100_SCREENSHOT");
    if (!shot.isEmpty()) {
        QVERIFY(form->grab().save(shot));
    }
}

QTEST_MAIN(TestLogViewer)
#include "tst_pla06100.moc"
