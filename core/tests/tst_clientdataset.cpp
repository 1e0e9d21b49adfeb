/*
 * Exercises the in-memory dataset TClientDataSet: loading packets, index order, filtering,
 * editing, navigation, calculated fields, text conversion and change signals. Most tests define
 * the same nine fields with defineCardOrigem, load rows built by cardPacket and then compare what
 * walk and shown read back; the tests of key kinds, the log index, calculated fields and text
 * conversion set up small datasets of their own. SignalLog records the signals as short texts, so
 * their order can be compared as well as their number. Each test builds its own datasets; what the
 * tests share is the host locale, set once before the first of them.
 */
#include <core/clientdataset.h>
#include <core/dateformat.h>
#include <core/exceptions.h>

#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <utility>

using namespace Qt::StringLiterals;
using pla::DataError;
using pla::DataPacket;
using pla::FieldDef;
using pla::FieldType;
using pla::PacketField;
using pla::ProgrammingError;
using pla::TClientDataSet;
using pla::TDateTime;
using pla::TField;

namespace {

// One dish-type column of an origin menu, as the menu server sends it.
struct Card {
    // One character, "S" for a ticked row and "N" for an unticked one; the filter tests select on
    // it.
    QString marcado;
    QString code;
    QString name;
    QString option;
    qint64 sequence;
    // The value the dataset sorts by. It is a QVariant because a null has its own place in the
    // order, before the numbers.
    QVariant order; // NRORDCNFMES; null allowed
};

// The origin menu's fields in the order the dialog defines them.
void defineCardOrigem(TClientDataSet &cds) {
    // The name shows up in error messages: closedDataSetRefuses expects "cdsCardOrigem" in the
    // text.
    cds.setObjectName(u"cdsCardOrigem"_s);
    // The order of the addField calls fixes the column numbers. This one is column 0, which
    // editPostAndCancel reads as valueAt(1, 0) and dataGivesAllRowsInIndexOrder expects first in
    // Data().
    cds.addField({.name = u"IDMARCADO"_s,
                  .type = FieldType::FixedString,
                  .size = 1,
                  .displayLabel = u"4"_s});
    cds.addField(
        {.name = u"CDTIPOPRAT"_s, .size = 2, .displayLabel = u"Código"_s, .displayWidth = 5});
    cds.addField(
        {.name = u"NMTIPOPRAT"_s, .size = 15, .displayLabel = u"Nome"_s, .displayWidth = 20});
    cds.addField({.name = u"IDOPCCNFMES"_s, .size = 1, .displayLabel = u"Opção"_s});
    cds.addField({.name = u"CDFILIAL"_s, .size = 4, .visible = false});
    cds.addField({.name = u"CDSERVFILI"_s, .size = 5, .visible = false});
    cds.addField({.name = u"DTREFECNFMES"_s, .type = FieldType::DateTime, .visible = false});
    cds.addField({.name = u"NRSEQCNFMES"_s, .type = FieldType::Float, .visible = false});
    // The ninth field, hence column 8 of the packet that Data() returns.
    cds.addField({.name = u"NRORDCNFMES"_s, .type = FieldType::Float, .visible = false});
    // Set while the dataset is still closed; the order takes effect when SetData brings the rows.
    cds.SetIndexFieldNames(u"NRORDCNFMES"_s);
}

// The server's packet: other field order, other letter case, integers for
// the sequence, and a field the dataset does not define.
DataPacket cardPacket(const QList<Card> &cards) {
    // Fields are matched by name without regard to letter case: "nrordcnfmes" and "IdMarcado" must
    // still find their dataset fields, and EXTRA must be dropped.
    DataPacket packet({{u"nrordcnfmes"_s, FieldType::Float, 0},
                       {u"EXTRA"_s, FieldType::String, 3},
                       {u"IdMarcado"_s, FieldType::FixedString, 1},
                       {u"CDTIPOPRAT"_s, FieldType::String, 2},
                       {u"NMTIPOPRAT"_s, FieldType::String, 15},
                       {u"IDOPCCNFMES"_s, FieldType::FixedString, 1},
                       {u"CDFILIAL"_s, FieldType::String, 4},
                       {u"CDSERVFILI"_s, FieldType::String, 5},
                       {u"DTREFECNFMES"_s, FieldType::DateTime, 0},
                       {u"NRSEQCNFMES"_s, FieldType::Integer, 0}});
    // appendRow takes the values by position, so this list has to follow the packet's field order
    // above, not the dataset's. A field added to the packet needs a value at the same place here.
    for (const Card &card : cards)
        packet.appendRow({card.order, u"x"_s, card.marcado, card.code, card.name, card.option,
                          u"0001"_s, u"01"_s, QVariant::fromValue(TDateTime::fromYmd(2026, 2, 1)),
                          QVariant::fromValue(card.sequence)});
    return packet;
}

// Six dish types whose display order differs from the packet's order.
QList<Card> sixCards() {
    // The order value is ten times the code, so the presented order is 01 to 06 and a row's
    // position is its code minus 1. Ticked are 03, 04 and 05; the option is S for 01 and 05 and
    // empty for 06. Many expected values in the tests rest on these rows, so a change here reaches
    // far.
    return {{u"S"_s, u"03"_s, u"Salada"_s, u"N"_s, 4, 30.0},
            {u"N"_s, u"01"_s, u"Sopa"_s, u"S"_s, 1, 10.0},
            {u"S"_s, u"05"_s, u"Sobremesa"_s, u"S"_s, 12, 50.0},
            {u"N"_s, u"02"_s, u"Prato it's"_s, u"N"_s, 2, 20.0},
            {u"N"_s, u"06"_s, u"Suco"_s, u""_s, 6, 60.0},
            {u"S"_s, u"04"_s, u"Guarnição"_s, u"N"_s, 9, 40.0}};
}

// A field's text row by row, walking the dataset as the dialog does.
QStringList walk(TClientDataSet &cds, const QString &field) {
    // Moves the current row as it goes and leaves the dataset at its end; callers that care about
    // the position must set it again. Next() onto the last row must not yet raise Eof, or that row
    // would be left out of the list.
    QStringList texts;
    cds.First();
    while (!cds.Eof()) {
        texts.append(cds.FieldByName(field)->AsString());
        cds.Next();
    }
    return texts;
}

// What a grid shows in one column.
QStringList shown(const TClientDataSet &cds, const QString &field) {
    // Asks for each text by position and column, so neither the current row nor the dataset's
    // state changes; the parameter can therefore be const.
    QStringList texts;
    const int column = cds.FieldByName(field)->Index();
    for (int position = 0; position < cds.RecordCount(); ++position)
        texts.append(cds.displayTextAt(position, column));
    return texts;
}

// Runs the action and returns the message of the pla::Exception it raises, or an empty text when
// it raises none. Callers look for a non-empty fragment in the result, so an action that wrongly
// succeeds fails the test too.
QString refusal(const std::function<void()> &action) {
    try {
        action();
    } catch (const pla::Exception &error) {
        return error.message();
    }
    return {};
}

// Signals of a dataset, in the order they came.
class SignalLog : public QObject {
public:
    // Signals are logged from construction on, so a test creates the log after the setup it
    // doesn't want to see. Using this as the context object ends the connections with the log.
    explicit SignalLog(TClientDataSet &cds) {
        connect(&cds, &TClientDataSet::activeChanged, this,
                [this](bool active) { events.append(u"active %1"_s.arg(int(active))); });
        connect(&cds, &TClientDataSet::rowsReplaced, this,
                [this] { events.append(u"replaced"_s); });
        connect(&cds, &TClientDataSet::rowChanged, this,
                [this](int position) { events.append(u"row %1"_s.arg(position)); });
        connect(&cds, &TClientDataSet::currentRowChanged, this,
                [this](int position) { events.append(u"current %1"_s.arg(position)); });
    }
    // Hands over the events and empties the log in one step, so each comparison covers only what
    // came since the previous take().
    QStringList take() { return std::exchange(events, {}); }
    QStringList events;
};

} // namespace

// Qt Test runs the private slots in the order declared here, initTestCase first. A slot ending in
// _data fills the table for the slot of the same name, which then runs once per row.
class TestClientDataSet : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void initTestCase();
    void presentsRowsInIndexOrder_data();
    void presentsRowsInIndexOrder();
    void indexComparesByKind_data();
    void indexComparesByKind();
    void multiFieldLogIndex();
    void loadsCompatiblePacketsByName();
    void refusedPacketLeavesDataSetAsItWas_data();
    void refusedPacketLeavesDataSetAsItWas();
    void filterSelectsRows_data();
    void filterSelectsRows();
    void badFilterIsRefused_data();
    void badFilterIsRefused();
    void filterKeepsVisibleCurrentRow();
    void selectionPassUnderDisabledControls();
    void editPostAndCancel();
    void postRepositionsChangedKey();
    void navigationFlags();
    void closedDataSetRefuses_data();
    void closedDataSetRefuses();
    void calculatedFieldAndGetText();
    void textConversions_data();
    void textConversions();
    void signalsWhileControlsFollow();
    void dataGivesAllRowsInIndexOrder();
};

void TestClientDataSet::initTestCase() {
    // Texts such as "1,5" and "05/02/2026" depend on the locale; fixing it makes the expected
    // values hold on a machine set to another language.
    pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
}

// Each row pairs the order values, in packet order, with the codes expected after sorting.
void TestClientDataSet::presentsRowsInIndexOrder_data() {
    QTest::addColumn<QList<QVariant>>("orders");
    QTest::addColumn<QStringList>("codes");

    // The code of a card is its rank in the packet.
    QTest::newRow("ascending") << QList<QVariant>{1.0, 2.0, 3.0}
                               << QStringList{u"00"_s, u"01"_s, u"02"_s};
    QTest::newRow("descending") << QList<QVariant>{3.0, 2.0, 1.0}
                                << QStringList{u"02"_s, u"01"_s, u"00"_s};
    // By value the order is 2.5, 9, 10, 100, so codes 03, 01, 00, 02. Compared as text, "10" and
    // "100" would come before "2.5" and "9".
    QTest::newRow("numbers, not texts") << QList<QVariant>{10.0, 9.0, 100.0, 2.5}
                                        << QStringList{u"03"_s, u"01"_s, u"00"_s, u"02"_s};
    // Enough rows for a sort that is not stable to show it.
    QList<QVariant> fewKeys;
    QStringList byKey[3];
    // As 7 leaves remainder 1 when divided by 3, the key is i % 3: rows 0, 3, 6... get key 0, rows
    // 1, 4, 7... key 1, and so on, twenty rows each. byKey collects the codes per key in packet
    // order, which is the order a stable sort must keep.
    for (int i = 0; i < 60; ++i) {
        const int key = (i * 7) % 3;
        fewKeys.append(double(key));
        byKey[key].append(u"%1"_s.arg(i, 2, 10, QLatin1Char('0')));
    }
    QTest::newRow("many equal keys keep packet order") << fewKeys << byKey[0] + byKey[1] + byKey[2];
    // The nulls, rows 01 and 03, precede even the negative number and keep their packet order
    // between them; then come -1 (02) and 5 (00).
    QTest::newRow("nulls first") << QList<QVariant>{5.0, QVariant(), -1.0, QVariant()}
                                 << QStringList{u"01"_s, u"03"_s, u"02"_s, u"00"_s};
    QTest::newRow("empty packet") << QList<QVariant>{} << QStringList{};
}

void TestClientDataSet::presentsRowsInIndexOrder() {
    QFETCH(QList<QVariant>, orders);
    QFETCH(QStringList, codes);
    QList<Card> cards;
    // The code is the packet rank padded to two digits, which lets the expected list name rows by
    // where they stood in the packet.
    for (int i = 0; i < orders.size(); ++i)
        cards.append(
            {u"N"_s, u"%1"_s.arg(i, 2, 10, QLatin1Char('0')), u"x"_s, u"N"_s, i, orders.at(i)});

    TClientDataSet cds;
    defineCardOrigem(cds);
    cds.SetData(cardPacket(cards));
    // The same order must be seen by moving the current row and by reading positions directly, as
    // the two go through different methods.
    QCOMPARE(walk(cds, u"CDTIPOPRAT"_s), codes);
    QCOMPARE(shown(cds, u"CDTIPOPRAT"_s), codes);
    QCOMPARE(cds.IsEmpty(), codes.isEmpty());
}

void TestClientDataSet::indexComparesByKind_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariantList>("values");
    QTest::addColumn<QList<int>>("expected"); // packet rows in presented order

    // Upper case sorts before lower case, so B comes first, then a, ab and b: rows 1, 2, 3, 0.
    QTest::newRow("strings, case-sensitive")
        << int(FieldType::String) << QVariantList{u"b"_s, u"B"_s, u"a"_s, u"ab"_s}
        << QList<int>{1, 2, 3, 0};
    // Adding 0.75 gives 18:00 on 31 December, which must follow midnight of the same day. As
    // day-first text, 10/02/2026 would wrongly precede 31/01/2026.
    QTest::newRow("dates by day, not by text")
        << int(FieldType::DateTime)
        << QVariantList{QVariant::fromValue(TDateTime::fromYmd(2026, 2, 10)),
                        QVariant::fromValue(TDateTime::fromYmd(2026, 1, 31)),
                        QVariant::fromValue(TDateTime::fromYmd(2025, 12, 31) + 0.75),
                        QVariant::fromValue(TDateTime::fromYmd(2025, 12, 31))}
        << QList<int>{3, 2, 1, 0};
    // The null in row 3 comes first, then -2, 9 and 10; as text, 10 would precede 9.
    QTest::newRow("integers") << int(FieldType::Integer)
                              << QVariantList{qint64(-2), qint64(10), qint64(9), QVariant()}
                              << QList<int>{3, 0, 2, 1};
}

void TestClientDataSet::indexComparesByKind() {
    QFETCH(int, type);
    QFETCH(QVariantList, values);
    QFETCH(QList<int>, expected);
    const FieldType kind = FieldType(type);
    // Only string kinds carry a size; 5 is enough for the keys in the table.
    const int size = pla::isStringType(kind) ? 5 : 0;

    DataPacket packet({{u"KEY"_s, kind, size}, {u"ROW"_s, FieldType::Integer, 0}});
    // ROW holds the packet rank, so the presented order can be read back whatever kind the key
    // has.
    for (int i = 0; i < values.size(); ++i)
        packet.appendRow({values.at(i), i});
    TClientDataSet cds;
    cds.addField({.name = u"KEY"_s, .type = kind, .size = size});
    cds.addField({.name = u"ROW"_s, .type = FieldType::Integer});
    cds.SetData(packet);
    // The index is set after the rows are loaded, so this also covers sorting a dataset that is
    // already open.
    cds.SetIndexFieldNames(u"KEY"_s);

    QList<int> order;
    for (int position = 0; position < cds.RecordCount(); ++position)
        order.append(cds.valueAt(position, 1).toInt());
    // ROW was added second, so it is column 1 in the valueAt calls above.
    QCOMPARE(order, expected);
}

void TestClientDataSet::multiFieldLogIndex() {
    // The integration log: error code, destination branch, service, date, dish.
    TClientDataSet cds;
    for (const char *name : {"IDNUMERRO", "CDFILDESTLOG", "CDSERDESTLOG"})
        cds.addField({.name = QString::fromLatin1(name), .size = 5});
    cds.addField({.name = u"DTCARDESTLOG"_s, .type = FieldType::DateTime});
    cds.addField({.name = u"CDPRATLOG"_s, .size = 10});
    // Keys are separated by semicolons and compared from left to right; a later key counts only
    // when all before it are equal. The packet below lists its fields in the reverse order, so the
    // sort can't lean on packet columns.
    cds.SetIndexFieldNames(u"IDNUMERRO;CDFILDESTLOG;CDSERDESTLOG;DTCARDESTLOG;CDPRATLOG"_s);

    DataPacket packet({{u"CDPRATLOG"_s, FieldType::String, 10},
                       {u"DTCARDESTLOG"_s, FieldType::DateTime, 0},
                       {u"CDSERDESTLOG"_s, FieldType::String, 5},
                       {u"CDFILDESTLOG"_s, FieldType::String, 5},
                       {u"IDNUMERRO"_s, FieldType::String, 5}});
    const auto day = [](int d) { return QVariant::fromValue(TDateTime::fromYmd(2026, 3, d)); };
    // Each key decides somewhere against the keys after it: were it left
    // out, the rows it orders would change places.
    packet.appendRow({u"P2"_s, day(10), u"01"_s, u"0001"_s, u"2"_s}); // 6
    // The number after each row is its place in the presented order, from 0. This row has a later
    // date than P3 below, yet precedes it: service 01 against 02 is decided before the date.
    packet.appendRow({u"P0"_s, day(2), u"01"_s, u"0001"_s, u"1"_s});  // 2
    packet.appendRow({u"P1"_s, day(10), u"01"_s, u"0001"_s, u"2"_s}); // 5
    // Equal to the P3 row in error code, service and date, but branch 0002 sorts after 0001, so it
    // comes after P3 although dish P0 is the lower one.
    packet.appendRow({u"P0"_s, day(1), u"02"_s, u"0002"_s, u"1"_s});  // 4
    packet.appendRow({u"P1"_s, day(1), u"01"_s, u"0001"_s, u"1"_s});  // 0
    packet.appendRow({u"P3"_s, day(1), u"02"_s, u"0001"_s, u"1"_s});  // 3
    packet.appendRow({u"P2"_s, day(1), u"01"_s, u"0001"_s, u"1"_s});  // 1
    cds.SetData(packet);

    QCOMPARE(walk(cds, u"CDPRATLOG"_s),
             (QStringList{u"P1"_s, u"P2"_s, u"P0"_s, u"P3"_s, u"P0"_s, u"P1"_s, u"P2"_s}));
    // The codes alone can't tell the two P1 rows or the two P2 rows apart; the error numbers
    // confirm that those with error 2 come last.
    QCOMPARE(walk(cds, u"IDNUMERRO"_s),
             (QStringList{u"1"_s, u"1"_s, u"1"_s, u"1"_s, u"1"_s, u"2"_s, u"2"_s}));
}

void TestClientDataSet::loadsCompatiblePacketsByName() {
    TClientDataSet cds;
    defineCardOrigem(cds);
    cds.SetData(cardPacket(sixCards()));
    QCOMPARE(cds.RecordCount(), 6);
    cds.First();
    // Integer sequence numbers arrive as floats; fixed strings into strings.
    const QVariant sequence = cds.FieldByName(u"NRSEQCNFMES"_s)->Value();
    // The packet declares the sequence as Integer and the dataset as Float. The dataset's type
    // wins: the first row, code 01, holds 1 as a double.
    QCOMPARE(sequence.typeId(), int(QMetaType::Double));
    QCOMPARE(sequence.toDouble(), 1.0);
    // FieldByName also ignores letter case. The packet's FixedString goes into a field defined
    // with the default type.
    QCOMPARE(cds.FieldByName(u"idopccnfmes"_s)->AsString(), u"S"_s);
    QCOMPARE(cds.FieldByName(u"IDMARCADO"_s)->AsString(), u"N"_s);
    // FindField is the lookup that reports an unknown name through a null result.
    QVERIFY(!cds.FindField(u"EXTRA"_s));
    QCOMPARE(cds.Data().fieldIndex(u"EXTRA"_s), -1);
}

// The second column is a fragment of the expected message, which must name the field at fault and,
// for a bad value, its row as well.
void TestClientDataSet::refusedPacketLeavesDataSetAsItWas_data() {
    QTest::addColumn<DataPacket>("packet");
    QTest::addColumn<QString>("expected");

    // Of the nine defined fields only IDMARCADO is there; the message must name CDTIPOPRAT, the
    // next one in definition order.
    DataPacket missing({{u"IDMARCADO"_s, FieldType::FixedString, 1}});
    missing.appendRow({u"S"_s});
    QTest::newRow("field missing") << missing << u"CDTIPOPRAT"_s;

    // Builds the six-card packet again with one field declared differently and one value in that
    // column of every row. The other columns stay loadable, so a refusal can come only from the
    // replaced one.
    const auto replacing = [](const QString &name, PacketField replacement, QVariant value) {
        DataPacket source = cardPacket(sixCards());
        QList<PacketField> fields = source.fields();
        const int column = source.fieldIndex(name);
        fields[column] = replacement;
        DataPacket packet(fields);
        // The row is taken by value, because its column is overwritten before it goes into the new
        // packet.
        for (QVariantList row : source.rows()) {
            row[column] = value;
            packet.appendRow(row);
        }
        return packet;
    };
    // The values are null here, so it is the declared type alone that gets the packet refused.
    QTest::newRow("date for a string")
        << replacing(u"NMTIPOPRAT"_s, {u"NMTIPOPRAT"_s, FieldType::DateTime, 0}, QVariant())
        << u"Campo NMTIPOPRAT: tipo date no pacote, string no conjunto de dados"_s;
    QTest::newRow("string for a date")
        << replacing(u"DTREFECNFMES"_s, {u"DTREFECNFMES"_s, FieldType::String, 10}, u"2026-02-01"_s)
        << u"Campo DTREFECNFMES: tipo string no pacote, date"_s;
    QTest::newRow("boolean for a float")
        << replacing(u"NRORDCNFMES"_s, {u"NRORDCNFMES"_s, FieldType::Boolean, 0}, true)
        << u"Campo NRORDCNFMES: tipo boolean"_s;
    // The packet declares size 10, which leaves room for the four characters; the dataset's own
    // size of 2 is what they exceed. The message counts rows from 1.
    QTest::newRow("text longer than the field")
        << replacing(u"CDTIPOPRAT"_s, {u"CDTIPOPRAT"_s, FieldType::String, 10}, u"0123"_s)
        << u"linha 1, campo CDTIPOPRAT: texto com 4 caracteres excede o tamanho 2"_s;
}

void TestClientDataSet::refusedPacketLeavesDataSetAsItWas() {
    QFETCH(DataPacket, packet);
    QFETCH(QString, expected);

    TClientDataSet closed;
    defineCardOrigem(closed);
    // A refused first load must not leave the dataset half open.
    QVERIFY_THROWS_EXCEPTION(DataError, closed.SetData(packet));
    QVERIFY(!closed.Active());

    TClientDataSet cds;
    defineCardOrigem(cds);
    cds.SetData(cardPacket(sixCards()));
    // Position 2, an open edit and a written field give the failed load below something to
    // disturb.
    cds.MoveTo(2);
    cds.Edit();
    cds.FieldByName(u"IDMARCADO"_s)->SetAsString(u"S"_s);
    const DataPacket before = cds.Data();
    // Created after the move and the edit, so it has to stay empty: a refused packet sends no
    // signal.
    SignalLog log(cds);

    const QString message = refusal([&] { cds.SetData(packet); });
    QVERIFY2(message.contains(expected), qPrintable(message));
    QVERIFY(log.events.isEmpty());
    // The packet has to be checked in full before anything is replaced. A SetData that posted,
    // cancelled or closed first would fail one of these checks.
    QVERIFY(cds.Active());
    QVERIFY(cds.Editing());
    QCOMPARE(cds.RecNo(), 2);
    QCOMPARE(cds.FieldByName(u"IDMARCADO"_s)->AsString(), u"S"_s); // the edit buffer survives
    QVERIFY(cds.Data() == before);
}

// Expected codes are listed in index order, as the filter selects rows but doesn't reorder them.
void TestClientDataSet::filterSelectsRows_data() {
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QStringList>("codes");

    QTest::newRow("the import's own filter")
        << u"IDMARCADO  = 'S'"_s << QStringList{u"03"_s, u"04"_s, u"05"_s};
    QTest::newRow("no blanks") << u"IDMARCADO='S'"_s << QStringList{u"03"_s, u"04"_s, u"05"_s};
    QTest::newRow("not equal, empty text included")
        << u"IDOPCCNFMES <> 'S'"_s << QStringList{u"02"_s, u"03"_s, u"04"_s, u"06"_s};
    QTest::newRow("texts compare exactly") << u"IDMARCADO = 's'"_s << QStringList{};
    QTest::newRow("and, lower-case keyword and field")
        << u"idmarcado = 'S' and IDOPCCNFMES = 'S'"_s << QStringList{u"05"_s};
    // AND first: 01 and 05 pass by their option, 03 by the second half. Were OR to bind first,
    // only 03 would be left.
    QTest::newRow("and binds tighter than or")
        << u"IDOPCCNFMES = 'S' OR IDMARCADO = 'S' AND CDTIPOPRAT = '03'"_s
        << QStringList{u"01"_s, u"03"_s, u"05"_s};
    // The parentheses select 01, 03, 04 and 05, from which the second condition takes 03.
    QTest::newRow("parentheses")
        << u"(IDOPCCNFMES = 'S' OR IDMARCADO = 'S') AND CDTIPOPRAT <> '03'"_s
        << QStringList{u"01"_s, u"04"_s, u"05"_s};
    // Inside a quoted text two single quotes stand for one, so this matches the name Prato it's.
    QTest::newRow("doubled quote") << u"NMTIPOPRAT = 'Prato it''s'"_s << QStringList{u"02"_s};
    // The field is compared through its text: the sequence 12.0 reads as "12", without decimals.
    QTest::newRow("float field by its text") << u"NRSEQCNFMES = '12'"_s << QStringList{u"05"_s};
    // Every card has the date 1 February 2026, so the date condition alone would keep all six; the
    // code narrows it to one.
    QTest::newRow("date field by its text")
        << u"DTREFECNFMES = '01/02/2026' AND CDTIPOPRAT = '06'"_s << QStringList{u"06"_s};
    QTest::newRow("text on the left")
        << u"'N' = IDMARCADO"_s << QStringList{u"01"_s, u"02"_s, u"06"_s};
    QTest::newRow("blank filter") << u"  "_s << QStringList{u"01"_s, u"02"_s, u"03"_s,
                                                            u"04"_s, u"05"_s, u"06"_s};
}

void TestClientDataSet::filterSelectsRows() {
    QFETCH(QString, expression);
    QFETCH(QStringList, codes);
    TClientDataSet cds;
    defineCardOrigem(cds);
    cds.SetData(cardPacket(sixCards()));
    cds.SetFilter(expression);
    // Setting the expression doesn't select rows by itself; SetFiltered switches it on.
    QCOMPARE(cds.RecordCount(), 6); // not yet filtered
    cds.SetFiltered(true);
    QCOMPARE(walk(cds, u"CDTIPOPRAT"_s), codes);
    QCOMPARE(shown(cds, u"CDTIPOPRAT"_s), codes);
    QCOMPARE(cds.Data().rows().size(), 6); // Data ignores the filter
    cds.SetFiltered(false);
    QCOMPARE(cds.RecordCount(), 6);
}

void TestClientDataSet::badFilterIsRefused_data() {
    QTest::addColumn<QString>("expression");
    QTest::newRow("no value") << u"IDMARCADO = "_s;
    QTest::newRow("double equals") << u"IDMARCADO == 'S'"_s;
    QTest::newRow("open text") << u"IDMARCADO = 'S"_s;
    QTest::newRow("open parenthesis") << u"(IDMARCADO = 'S'"_s;
    QTest::newRow("extra parenthesis") << u"IDMARCADO = 'S')"_s;
    QTest::newRow("dangling and") << u"IDMARCADO = 'S' AND"_s;
    QTest::newRow("no operator") << u"IDMARCADO 'S'"_s;
    QTest::newRow("lone text") << u"'S'"_s;
    QTest::newRow("double quotes") << u"IDMARCADO = \"S\""_s;
    // Differs from the real field IDMARCADO only in its last letter; a wrong name must be refused,
    // not treated as a field that never matches.
    QTest::newRow("unknown field") << u"IDMARCADA = 'S'"_s;
    // The parentheses are balanced and the comparison is valid, so only the nesting depth can be
    // the reason for refusing it.
    QTest::newRow("too deep") << QString(200, u'(') + u"IDMARCADO = 'S'"_s + QString(200, u')');
}

void TestClientDataSet::badFilterIsRefused() {
    QFETCH(QString, expression);
    TClientDataSet cds;
    defineCardOrigem(cds);
    cds.SetData(cardPacket(sixCards()));
    // A working filter is in force first, so the test can tell whether a refused expression
    // damages it.
    cds.SetFilter(u"IDMARCADO = 'S'"_s);
    cds.SetFiltered(true);
    try {
        cds.SetFilter(expression);
        QFAIL("expression accepted");
    } catch (const ProgrammingError &error) {
        // The message has to quote the whole expression as it was given, in double quotes.
        QVERIFY2(error.message().contains(u"\"%1\""_s.arg(expression)),
                 qPrintable(error.message()));
    }
    // Both the old expression and its effect stay: the three ticked rows are still the ones shown.
    QCOMPARE(cds.Filter(), u"IDMARCADO = 'S'"_s);
    QCOMPARE(cds.RecordCount(), 3);
}

void TestClientDataSet::filterKeepsVisibleCurrentRow() {
    TClientDataSet cds;
    defineCardOrigem(cds);
    cds.SetData(cardPacket(sixCards()));
    // Reads through the current row, so it shows which record the dataset is on after each change
    // of filter.
    const auto currentCode = [&] { return cds.FieldByName(u"CDTIPOPRAT"_s)->AsString(); };

    cds.MoveTo(3); // "04", ticked
    cds.SetFilter(u"IDMARCADO = 'S'"_s);
    cds.SetFiltered(true);
    // The view is now 03, 04, 05. The current record is kept and its position changes from 3 to 1.
    QCOMPARE(currentCode(), u"04"_s);
    QCOMPARE(cds.RecNo(), 1);

    cds.SetFilter(u"IDOPCCNFMES = 'S'"_s); // re-applied at once; "04" drops out
    QCOMPARE(shown(cds, u"CDTIPOPRAT"_s), (QStringList{u"01"_s, u"05"_s}));
    QCOMPARE(cds.RecNo(), 0);
    QVERIFY(cds.Bof());

    cds.Next(); // "05"
    // With all six rows back, 05 stays current and its position goes from 1 to 4. The expression
    // is kept although it's no longer applied.
    cds.SetFiltered(false);
    QCOMPARE(currentCode(), u"05"_s);
    QCOMPARE(cds.RecNo(), 4);
    QCOMPARE(cds.Filter(), u"IDOPCCNFMES = 'S'"_s);

    // No card has code 99. An empty view has position -1, and reading a field then gives an empty
    // text instead of raising an error.
    cds.SetFilter(u"CDTIPOPRAT = '99'"_s);
    cds.SetFiltered(true);
    QVERIFY(cds.IsEmpty());
    QVERIFY(cds.Eof());
    QCOMPARE(cds.RecNo(), -1);
    QCOMPARE(currentCode(), QString());
}

void TestClientDataSet::selectionPassUnderDisabledControls() {
    // The import's pass over the ticked rows, as the dialog runs it.
    TClientDataSet cds;
    defineCardOrigem(cds);
    cds.SetData(cardPacket(sixCards()));
    // Starts the pass away from the first row; the log created next doesn't see this move.
    cds.MoveTo(4);
    SignalLog log(cds);

    QString list;
    cds.DisableControls();
    cds.SetFilter(u"IDMARCADO  = 'S'"_s);
    // Filtering acts at once even with controls disabled; only the signals are held back.
    cds.SetFiltered(true);
    QVERIFY(!cds.IsEmpty());
    cds.First();
    while (!cds.Eof()) {
        // The ticked rows 03, 04 and 05 have the sequences 4, 9 and 12, which gives "4_9_12_".
        list += cds.FieldByName(u"NRSEQCNFMES"_s)->AsString() + u'_';
        cds.Next();
    }
    cds.SetFiltered(false);
    cds.First();
    QVERIFY(log.events.isEmpty());
    cds.EnableControls();

    QCOMPARE(list, u"4_9_12_"_s); // in NRORDCNFMES order, whole numbers without decimals
    // Two filter changes and all the moves come down to one redraw and the final position.
    QCOMPARE(log.take(), (QStringList{u"replaced"_s, u"current 0"_s}));
    QCOMPARE(cds.RecordCount(), 6);
    QCOMPARE(cds.Filter(), u"IDMARCADO  = 'S'"_s);
    QVERIFY(!cds.Filtered());
}

void TestClientDataSet::editPostAndCancel() {
    TClientDataSet cds;
    defineCardOrigem(cds);
    cds.SetData(cardPacket(sixCards()));
    // The field object belongs to the dataset, not to a row: the same pointer reads and writes
    // whichever row is current, so it stays usable through all the moves below.
    TField *marcado = cds.FieldByName(u"IDMARCADO"_s);
    SignalLog log(cds);

    const QString message = refusal([&] { marcado->SetAsString(u"S"_s); });
    QVERIFY2(message.contains(u"Dataset não está em modo de edição"_s), qPrintable(message));
    // Without an open edit, Post and Cancel do nothing and send no signal.
    cds.Post(); // browsing: nothing to post
    cds.Cancel();
    QVERIFY(log.events.isEmpty());

    cds.MoveTo(1);
    log.take();
    cds.Edit();
    marcado->SetAsString(u"S"_s);
    QCOMPARE(marcado->AsString(), u"S"_s);          // the edit buffer
    QCOMPARE(cds.valueAt(1, 0).toString(), u"N"_s); // grids show what is posted
    cds.Post();
    QVERIFY(!cds.Editing());
    QCOMPARE(cds.valueAt(1, 0).toString(), u"S"_s);
    // IDMARCADO is neither an index key nor filtered on, so the row keeps its place and only that
    // row is reported, without a full "replaced".
    QCOMPARE(log.take(), QStringList{u"row 1"_s});

    cds.Edit();
    marcado->SetAsString(u"N"_s);
    // Cancel drops the buffer and goes back to the last posted value, S, not to the N the row was
    // loaded with.
    cds.Cancel();
    QCOMPARE(marcado->AsString(), u"S"_s);

    // Moving posts the edit first.
    cds.Edit();
    marcado->SetValue(u"N"_s);
    cds.Next();
    QVERIFY(!cds.Editing());
    QCOMPARE(cds.valueAt(1, 0).toString(), u"N"_s);
    // The order matters to listeners: the change to row 1 is reported before the move to row 2.
    // The cancelled edit before it left no event.
    QCOMPARE(log.take(), (QStringList{u"row 1"_s, u"current 2"_s}));

    cds.Edit();
    QVERIFY_THROWS_EXCEPTION(DataError, marcado->SetAsString(u"SN"_s)); // longer than the field
    QVERIFY_THROWS_EXCEPTION(DataError, cds.FieldByName(u"NRORDCNFMES"_s)->SetAsString(u"abc"_s));
    cds.Cancel();

    // Open but without rows: there is no current record to edit, which is refused with a different
    // exception than a bad value.
    TClientDataSet empty;
    defineCardOrigem(empty);
    empty.SetData(cardPacket({}));
    QVERIFY_THROWS_EXCEPTION(ProgrammingError, empty.Edit());
}

void TestClientDataSet::postRepositionsChangedKey() {
    TClientDataSet cds;
    defineCardOrigem(cds);
    cds.SetData(cardPacket(sixCards()));
    SignalLog log(cds);
    cds.MoveTo(1); // "02", order 20
    log.take();

    cds.Edit();
    // 45 falls between 04 (40) and 05 (50), so the row moves from position 1 to position 3.
    cds.FieldByName(u"NRORDCNFMES"_s)->SetAsString(u"45"_s);
    cds.Post();
    QCOMPARE(shown(cds, u"CDTIPOPRAT"_s),
             (QStringList{u"01"_s, u"03"_s, u"04"_s, u"02"_s, u"05"_s, u"06"_s}));
    QCOMPARE(cds.RecNo(), 3);
    QCOMPARE(cds.FieldByName(u"CDTIPOPRAT"_s)->AsString(), u"02"_s);
    // A changed key can shift several rows, so the whole view is reported instead of a single row,
    // followed by the new position of the record, which stays current.
    QCOMPARE(log.take(), (QStringList{u"replaced"_s, u"current 3"_s}));

    // Ticks edited under a filter on the tick: the row leaves the view and
    // the one after it takes its place.
    cds.SetFilter(u"IDMARCADO = 'S'"_s);
    cds.SetFiltered(true);
    cds.First(); // "03"
    cds.Edit();
    cds.FieldByName(u"IDMARCADO"_s)->SetAsString(u"N"_s);
    // Unticking 03 removes it from the view of 03, 04, 05. Position 0 then belongs to 04, which
    // becomes current.
    cds.Post();
    QCOMPARE(shown(cds, u"CDTIPOPRAT"_s), (QStringList{u"04"_s, u"05"_s}));
    QCOMPARE(cds.FieldByName(u"CDTIPOPRAT"_s)->AsString(), u"04"_s);
}

void TestClientDataSet::navigationFlags() {
    TClientDataSet cds;
    defineCardOrigem(cds);
    cds.SetData(cardPacket({}));
    QVERIFY(cds.Eof());
    QVERIFY(cds.Bof());
    // On an open dataset without rows all four moves are allowed and change nothing; both flags
    // stay true.
    cds.First();
    cds.Next();
    cds.Last();
    cds.Prior();
    QVERIFY(cds.Eof() && cds.Bof());
    QCOMPARE(cds.RecNo(), -1);

    cds.SetData(cardPacket(sixCards()));
    QVERIFY(cds.Bof());
    QVERIFY(!cds.Eof());
    // Prior on the first row stays there and keeps Bof true.
    cds.Prior();
    QVERIFY(cds.Bof());
    QCOMPARE(cds.RecNo(), 0);
    cds.Next();
    QVERIFY(!cds.Bof() && !cds.Eof());
    // Last raises Eof at once, whereas Next raises it only when it's called on the last row.
    // Position 5 alone therefore doesn't tell whether Eof is true.
    cds.Last();
    QVERIFY(cds.Eof());
    QCOMPARE(cds.RecNo(), 5);

    // Ticking every row: the pass ends on the last row.
    cds.First();
    // Editing inside the loop is sound because IDMARCADO is not part of the index and no filter is
    // on: Post leaves the row where it is and Next goes on to the following one. With a key field,
    // rows could be skipped or met twice.
    while (!cds.Eof()) {
        cds.Edit();
        cds.FieldByName(u"IDMARCADO"_s)->SetValue(u"S"_s);
        cds.Post();
        cds.Next();
    }
    QCOMPARE(cds.RecNo(), 5);
    QVERIFY(cds.Eof());
    QCOMPARE(cds.FieldByName(u"CDTIPOPRAT"_s)->AsString(), u"06"_s);
    QCOMPARE(walk(cds, u"IDMARCADO"_s), QStringList(6, u"S"_s));

    // Six rows have positions 0 to 5; a position past the end is refused, not moved to the nearest
    // row.
    QVERIFY_THROWS_EXCEPTION(ProgrammingError, cds.MoveTo(6));
}

void TestClientDataSet::closedDataSetRefuses_data() {
    QTest::addColumn<QString>("operation");
    // Each name is used three times: as the row's tag, as the key of the operation table, and as
    // the text expected in parentheses in the message. All three must agree.
    for (const char *name :
         {"IsEmpty", "First", "Next", "Prior", "Last", "Eof", "Bof", "RecordCount", "RecNo", "Edit",
          "Post", "Cancel", "AsString", "SetAsString", "Data"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestClientDataSet::closedDataSetRefuses() {
    QFETCH(QString, operation);
    TClientDataSet cds;
    defineCardOrigem(cds);
    cds.SetData(cardPacket(sixCards()));
    cds.Close();
    cds.Close(); // closing twice is fine
    // Looking up a field works on a closed dataset; it's using the field's value that is refused.
    TField *field = cds.FieldByName(u"IDMARCADO"_s);

    const QHash<QString, std::function<void()>> operations{
        {u"IsEmpty"_s, [&] { cds.IsEmpty(); }},
        {u"First"_s, [&] { cds.First(); }},
        {u"Next"_s, [&] { cds.Next(); }},
        {u"Prior"_s, [&] { cds.Prior(); }},
        {u"Last"_s, [&] { cds.Last(); }},
        {u"Eof"_s, [&] { cds.Eof(); }},
        {u"Bof"_s, [&] { cds.Bof(); }},
        {u"RecordCount"_s, [&] { cds.RecordCount(); }},
        {u"RecNo"_s, [&] { cds.RecNo(); }},
        {u"Edit"_s, [&] { cds.Edit(); }},
        {u"Post"_s, [&] { cds.Post(); }},
        {u"Cancel"_s, [&] { cds.Cancel(); }},
        {u"AsString"_s, [&] { field->AsString(); }},
        {u"SetAsString"_s, [&] { field->SetAsString(u"S"_s); }},
        {u"Data"_s, [&] { cds.Data(); }},
    };
    // A name without an entry would make value() return an empty function, whose call throws
    // something other than ProgrammingError; this check gives a clear failure instead.
    QVERIFY(operations.contains(operation));
    try {
        operations.value(operation)();
        QFAIL("allowed on a closed dataset");
    } catch (const ProgrammingError &error) {
        // The comparison is on the whole message, with the object name set by defineCardOrigem and
        // the name of the refused operation.
        QCOMPARE(
            error.message(),
            u"Operação não permitida: o conjunto de dados cdsCardOrigem está fechado (%1)"_s.arg(
                operation));
    }
}

void TestClientDataSet::calculatedFieldAndGetText() {
    TClientDataSet cds;
    cds.addField({.name = u"CDFILIAL"_s, .size = 4, .visible = false});
    cds.addField({.name = u"DTREFECNFMES"_s, .type = FieldType::DateTime, .visible = false});
    cds.addField({.name = u"DTMES"_s, .size = 8, .displayLabel = u"Mês"_s});
    // A calculated field isn't looked for in the packet; its value comes from OnCalcFields.
    // addField returns the field, whose own handler is set below.
    TField *format = cds.addField({.name = u"DTFORMAT"_s,
                                   .type = FieldType::DateTime,
                                   .displayLabel = u" "_s,
                                   .calculated = true,
                                   .displayFormat = u"mmm/yyyy"_s});
    cds.SetIndexFieldNames(u"DTREFECNFMES"_s);
    int calculations = 0;
    // Runs once per row with that row's values within reach through self. The counter makes the
    // number of runs visible to the test.
    cds.OnCalcFields = [&calculations](TClientDataSet &self) {
        ++calculations;
        self.FieldByName(u"DTFORMAT"_s)->SetValue(self.FieldByName(u"DTREFECNFMES"_s)->Value());
    };
    // Replaces the field's display text. AsString still gives the plain value, so the angle
    // brackets show that the text went through this handler.
    format->OnGetText = [&cds](TField &field, QString &text, bool) {
        text = cds.IsEmpty() ? QString() : u"<"_s + field.AsString() + u">"_s;
    };
    QCOMPARE(format->DisplayLabel(), u" "_s);

    DataPacket packet({{u"CDFILIAL"_s, FieldType::String, 4},
                       {u"CDSERVFILI"_s, FieldType::String, 5},
                       {u"DTREFECNFMES"_s, FieldType::DateTime, 0},
                       {u"DTMES"_s, FieldType::String, 8}});
    for (int month : {3, 1, 2})
        packet.appendRow({u"0001"_s, u"01"_s,
                          QVariant::fromValue(TDateTime::fromYmd(2026, month, 1)), QVariant()});
    cds.SetData(packet);
    // One run for each of the three rows on loading.
    QCOMPARE(calculations, 3);
    // Each row's text comes from that row, not from the current one.
    QCOMPARE(shown(cds, u"DTFORMAT"_s),
             (QStringList{u"<01/01/2026>"_s, u"<01/02/2026>"_s, u"<01/03/2026>"_s}));

    // The month picker's pass over the rows; every post recalculates.
    cds.First();
    while (!cds.Eof()) {
        cds.Edit();
        // From "01/02/2026", mid(3) drops the day and its slash and leaves "02/2026".
        cds.FieldByName(u"DTMES"_s)
            ->SetAsString(cds.FieldByName(u"DTREFECNFMES"_s)->AsString().mid(3));
        cds.Post();
        cds.Next();
    }
    // Three runs from the load and one for each of the three posts; reading the texts adds none.
    QCOMPARE(calculations, 6);
    QCOMPARE(shown(cds, u"DTMES"_s), (QStringList{u"01/2026"_s, u"02/2026"_s, u"03/2026"_s}));

    cds.Last();
    cds.Edit();
    // An open edit isn't enough: a calculated field can be written only from within OnCalcFields.
    QVERIFY_THROWS_EXCEPTION(ProgrammingError, format->SetValue(QVariant::fromValue(TDateTime())));
    cds.FieldByName(u"DTREFECNFMES"_s)->SetAsString(u"15/12/2025"_s);
    cds.Post();
    // The date was 1 March 2026, the last row. 15 December 2025 precedes January, so the post
    // moves the row to position 0, and the calculated field already follows the new date.
    QCOMPARE(cds.RecNo(), 0);
    QCOMPARE(format->DisplayText(), u"<15/12/2025>"_s);

    // Without the handler the display format applies; Data() leaves the
    // calculated field out.
    format->OnGetText = nullptr;
    QCOMPARE(format->DisplayText(),
             pla::FormatDateTime(u"mmm/yyyy"_s, TDateTime::fromYmd(2025, 12, 15)));
    const DataPacket data = cds.Data();
    // Three data fields are left: the packet's CDSERVFILI was never defined, and DTFORMAT is
    // calculated.
    QCOMPARE(data.fields().size(), 3);
    QCOMPARE(data.fieldIndex(u"DTFORMAT"_s), -1);

    // A handler that writes a data field is a mistake the dataset reports.
    cds.OnCalcFields = [](TClientDataSet &self) {
        self.FieldByName(u"DTMES"_s)->SetAsString(u"x"_s);
    };
    // The handler fails while the new rows are being prepared, so the load is refused as a whole.
    QVERIFY_THROWS_EXCEPTION(ProgrammingError, cds.SetData(packet));
    QCOMPARE(cds.RecordCount(), 3);
    // The current row is still the one moved to December. Only its date was changed, so its month
    // text remains "03/2026", which shows that neither the packet's null nor the handler's "x" got
    // in.
    QCOMPARE(cds.FieldByName(u"DTMES"_s)->AsString(), u"03/2026"_s);

    cds.Close();
    // The handler installed last raises an error on each load, so it has to go before the next
    // SetData.
    cds.OnCalcFields = nullptr;
    cds.SetData(packet);
    cds.SetData(DataPacket(packet.fields())); // no rows
    // OnGetText was cleared above, so the empty text comes from DisplayText itself when there is
    // no current row.
    QCOMPARE(format->DisplayText(), QString());
}

void TestClientDataSet::textConversions_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");

    QTest::newRow("whole float") << int(FieldType::Float) << QVariant(12.0) << u"12"_s;
    // The comma comes from the Brazilian locale set in initTestCase.
    QTest::newRow("fraction, locale separator")
        << int(FieldType::Float) << QVariant(1.5) << u"1,5"_s;
    QTest::newRow("large float without grouping")
        << int(FieldType::Float) << QVariant(1234567.0) << u"1234567"_s;
    QTest::newRow("negative integer")
        << int(FieldType::Integer) << QVariant::fromValue(qint64(-40)) << u"-40"_s;
    QTest::newRow("date") << int(FieldType::DateTime)
                          << QVariant::fromValue(TDateTime::fromYmd(2026, 2, 5)) << u"05/02/2026"_s;
    // Null reads as an empty text and, in the other direction, an empty text written to the field
    // must give null again, not zero.
    QTest::newRow("null float") << int(FieldType::Float) << QVariant() << QString();
    QTest::newRow("null date") << int(FieldType::DateTime) << QVariant() << QString();
}

void TestClientDataSet::textConversions() {
    QFETCH(int, type);
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    const FieldType kind = FieldType(type);
    DataPacket packet({{u"V"_s, kind, 0}});
    packet.appendRow({value});
    TClientDataSet cds;
    TField *field = cds.addField({.name = u"V"_s, .type = kind});
    cds.SetData(packet);
    QCOMPARE(field->AsString(), text);

    // Writing the text back gives the value again.
    cds.Edit();
    // Clearing the buffer first makes sure that the value compared at the end comes from the text
    // and isn't left over from the load.
    field->SetValue(QVariant());
    field->SetAsString(text);
    // Read from the edit buffer; the edit is not posted.
    QCOMPARE(field->Value(), value);
}

void TestClientDataSet::signalsWhileControlsFollow() {
    TClientDataSet cds;
    defineCardOrigem(cds);
    // Connected before the first load, so the opening itself is recorded.
    SignalLog log(cds);

    cds.SetData(cardPacket(sixCards()));
    // Opening is announced first, then the rows, then the position, so a listener can already read
    // the rows when it learns the position.
    QCOMPARE(log.take(), (QStringList{u"active 1"_s, u"replaced"_s, u"current 0"_s}));
    cds.Next();
    cds.Next();
    cds.Prior();
    QCOMPARE(log.take(), (QStringList{u"current 1"_s, u"current 2"_s, u"current 1"_s}));
    cds.First();
    cds.First(); // no move, no signal
    QCOMPARE(log.take(), QStringList{u"current 0"_s});
    // Codes and order values sort these cards alike, so no row changes place; a new index is
    // reported all the same.
    cds.SetIndexFieldNames(u"CDTIPOPRAT"_s);
    QCOMPARE(log.take(), (QStringList{u"replaced"_s, u"current 0"_s}));

    // Nested: only the outermost EnableControls speaks, once.
    cds.DisableControls();
    // Calls are counted, so two DisableControls need two EnableControls.
    cds.DisableControls();
    cds.Last();
    cds.Edit();
    cds.FieldByName(u"IDMARCADO"_s)->SetAsString(u"N"_s);
    cds.Post();
    cds.SetData(cardPacket(sixCards()));
    cds.EnableControls();
    // One level is still open, so the move, the post and the reload remain unreported.
    QVERIFY(log.events.isEmpty());
    QVERIFY(cds.ControlsDisabled());
    cds.EnableControls();
    // The reload replaced the rows but the dataset was open before and after, so no "active" event
    // appears.
    QCOMPARE(log.take(), (QStringList{u"replaced"_s, u"current 0"_s}));
    cds.EnableControls(); // unmatched: ignored
    QVERIFY(log.events.isEmpty());

    // Moves alone: no rows to redraw, only the position.
    cds.DisableControls();
    cds.Next();
    cds.Next();
    cds.EnableControls();
    // Two moves give one signal with the final position. It also shows that the unmatched
    // EnableControls above did not upset the count for this pair.
    QCOMPARE(log.take(), QStringList{u"current 2"_s});

    cds.DisableControls();
    cds.Close();
    cds.EnableControls();
    // Closing under disabled controls is reported afterwards in the same order as opening; -1
    // stands for no current row.
    QCOMPARE(log.take(), (QStringList{u"active 0"_s, u"replaced"_s, u"current -1"_s}));
}

void TestClientDataSet::dataGivesAllRowsInIndexOrder() {
    TClientDataSet cds;
    defineCardOrigem(cds);
    cds.SetData(cardPacket(sixCards()));
    // The filter leaves three rows in the view, while Data() below must still return all six.
    cds.SetFilter(u"IDMARCADO = 'S'"_s);
    cds.SetFiltered(true);

    const DataPacket data = cds.Data();
    // Fields come in definition order, hidden ones included and the packet's EXTRA left out.
    QCOMPARE(data.fields().size(), 9);
    QCOMPARE(data.fields().at(0), (PacketField{u"IDMARCADO"_s, FieldType::FixedString, 1}));
    QCOMPARE(data.fields().at(8), (PacketField{u"NRORDCNFMES"_s, FieldType::Float, 0}));
    QCOMPARE(data.rows().size(), 6);
    const int code = data.fieldIndex(u"CDTIPOPRAT"_s);
    QStringList codes;
    for (const QVariantList &row : data.rows())
        codes.append(row.at(code).toString());
    QCOMPARE(codes, (QStringList{u"01"_s, u"02"_s, u"03"_s, u"04"_s, u"05"_s, u"06"_s}));

    // Another dataset of the same kind takes the packet whole, over the wire too.
    TClientDataSet copy;
    defineCardOrigem(copy);
    // The packet goes to JSON text and back before loading, so equality at the end also covers
    // dates, floats and accented names on the way through.
    copy.SetData(DataPacket::fromJsonText(data.toJsonText()));
    QVERIFY(copy.Data() == data);
}

// Runs the tests with a QCoreApplication, without a GUI. The .moc include below is needed because
// a class with Q_OBJECT is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestClientDataSet)
#include "tst_clientdataset.moc"
