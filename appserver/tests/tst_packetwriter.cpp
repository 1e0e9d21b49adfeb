// PacketWriter against DataPacket: the same rows written both ways must give
// the same bytes, alone and inside a JSON-RPC reply, and what DataPacket
// refuses the writer refuses.

#include "calllog.h"
#include "jsonrpc.h"
#include "packetwriter.h"

#include <core/exceptions.h>

#include <QDate>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using pla::DataError;
using pla::DataPacket;
using pla::FieldType;
using pla::PacketField;
using pla::TDateTime;
using pla::server::PacketWriter;

namespace {

using Rows = QList<QVariantList>;

// A cell as the server's readers have it: a QString (or, for text that is
// not valid UTF-8, the QByteArray the database gave), a double, a qint64, a
// QDate, or a null QVariant.
void writeCell(PacketWriter &writer, const QVariant &cell) {
    switch (cell.typeId()) {
    // Only a QVariant without a type lands here. An invalid QDate still has the type QDate and
    // goes to addDate.
    case QMetaType::UnknownType:
        writer.addNull();
        break;
    case QMetaType::QString: {
        // The string_view does not own its bytes, so the converted text needs a name that lives
        // until addString returns.
        const QByteArray utf8 = cell.toString().toUtf8();
        writer.addString(std::string_view(utf8.constData(), size_t(utf8.size())));
        break;
    }
    case QMetaType::QByteArray: {
        const QByteArray bytes = cell.toByteArray();
        // The bytes go in as they are, broken UTF-8 included, so that the writer itself has to
        // repair them; packetCell leaves that work to QString::fromUtf8.
        writer.addString(std::string_view(bytes.constData(), size_t(bytes.size())));
        break;
    }
    case QMetaType::Double:
        writer.addNumber(cell.toDouble());
        break;
    // Only a 64-bit integer matches. A plain int has another type id and would end in the default
    // branch, which is why the tables wrap their values with integer().
    case QMetaType::LongLong:
        writer.addInteger(cell.toLongLong());
        break;
    case QMetaType::QDate:
        writer.addDate(cell.toDate());
        break;
    default:
        QFAIL("a cell of a kind the test does not write");
    }
}

// The same cell as today's readers put it into a DataPacket: dates as
// TDateTime::fromDate, database bytes read by QString::fromUtf8.
QVariant packetCell(const QVariant &cell) {
    if (cell.typeId() == QMetaType::QDate)
        return QVariant::fromValue(TDateTime::fromDate(cell.toDate()));
    if (cell.typeId() == QMetaType::QByteArray)
        return QString::fromUtf8(cell.toByteArray());
    return cell;
}

// Goes through the writer's whole cycle: a begin and an end around each row, then finish for the
// text. A DataError from any step, the constructor included, passes through to the caller, and
// refusalOf depends on that.
QByteArray written(const QList<PacketField> &fields, const Rows &rows) {
    PacketWriter writer(fields);
    for (const QVariantList &row : rows) {
        writer.beginRow();
        for (const QVariant &cell : row)
            writeCell(writer, cell);
        writer.endRow();
    }
    // A failing QCOMPARE returns without a value, which a function returning QByteArray does not
    // allow; the lambda gives it a void function to leave. The failure is recorded, but this
    // function still goes on to finish.
    [&] { QCOMPARE(writer.rowCount(), rows.size()); }();
    return writer.finish();
}

// The reference side: the same rows put through DataPacket, whose own refusals also leave as a
// DataError.
DataPacket packetOf(const QList<PacketField> &fields, const Rows &rows) {
    DataPacket packet(fields);
    for (const QVariantList &row : rows) {
        QVariantList cells;
        for (const QVariant &cell : row)
            cells.append(packetCell(cell));
        packet.appendRow(cells);
    }
    return packet;
}

// The message of the DataError that `write` throws; empty if none.
template <typename Write> QString refusalOf(Write write) {
    // Only DataError is turned into text; any other exception escapes and fails the test. The
    // empty result stands for no refusal, so a test that expects one has to check for it.
    try {
        write();
    } catch (const DataError &error) {
        return error.message();
    }
    return {};
}

// Five columns covering fixed string, string, date and float, so one row can try a value or a null
// in each of these kinds. Integer fields have their own table row.
QList<PacketField> originFields() {
    return {{u"IDMARCADO"_s, FieldType::FixedString, 1},
            {u"CDTIPOPRAT"_s, FieldType::String, 2},
            {u"NMTIPOPRAT"_s, FieldType::String, 15},
            {u"DTREFECNFMES"_s, FieldType::DateTime, 0},
            {u"NRORDCNFMES"_s, FieldType::Float, 0}};
}

// A size of 0 suits numbers and dates. A string field needs a real size, since one without it is
// refused.
QList<PacketField> oneField(FieldType type, int size = 0) {
    return {{u"CAMPO"_s, type, size}};
}

// Fixes the type to qint64, so that writeCell takes its LongLong branch.
QVariant integer(qint64 value) {
    return QVariant::fromValue(value);
}

// The methods here touch no database.
class NoDatabase : public pla::server::CallContext {
public:
    // A method that asked for the database would fail with an exception that is not a DataError,
    // so it could not be mistaken for a refused packet.
    pla::db::direct::Connection &database() override { throw std::logic_error("no database in this test"); }
};

} // namespace

// Lets a list of fields be a column of the test tables. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(QList<PacketField>)

class TestPacketWriter : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void sameBytesAsDataPacket_data();
    void sameBytesAsDataPacket();
    void sameReplyAsAPacketResult_data();
    void sameReplyAsAPacketResult();
    void refusesWhatDataPacketRefuses_data();
    void refusesWhatDataPacketRefuses();
    void refusesRowsOfTheWrongLength();
    void refusesCellsOfTheWrongKind();
};

void TestPacketWriter::sameBytesAsDataPacket_data() {
    QTest::addColumn<QList<PacketField>>("fields");
    QTest::addColumn<Rows>("rows");

    QTest::newRow("no rows") << originFields() << Rows{};
    // Two rows without cells: they must still be counted and written as rows although nothing is
    // added between beginRow and endRow.
    QTest::newRow("no fields") << QList<PacketField>{} << Rows{QVariantList{}, QVariantList{}};
    QTest::newRow("origin columns")
        << originFields()
        << Rows{{u"N"_s, u"01"_s, u"Prato principal"_s, QDate(2025, 1, 1), 1.0},
                {u"S"_s, u"02"_s, u"Sobremesa"_s, QDate(2025, 1, 1), 2.0}};
    QTest::newRow("nulls in every kind")
        << originFields() << Rows{{QVariant(), QVariant(), QVariant(), QVariant(), QVariant()}};
    // The size of 40 leaves ample room, so escaping alone decides the result. The last cell is an
    // empty string, which is not a null.
    QTest::newRow("quotes and backslashes")
        << oneField(FieldType::String, 40)
        << Rows{{u"\"aspas\" e \\barra\\"_s}, {u"/"_s}, {u"\\\\\"\""_s}, {u""_s}};
    // JSON has short escapes for the five characters of the first cell, but none for NUL, 0x01 and
    // 0x1f, while 0x7f may stand unescaped. The writer has to make the same choice as DataPacket
    // for each.
    QTest::newRow("control characters")
        << oneField(FieldType::String, 40)
        << Rows{{u"\b\f\n\r\t"_s},
                {QString(QString(QChar(u'\0')) + u"\x01\x1f\x7f"_s)},
                {u"linha 1\nlinha 2"_s}};
    // The size counts characters, not bytes: the ten accented letters of the second cell take 20
    // bytes in UTF-8 and still fit in 15.
    QTest::newRow("non-ASCII") << oneField(FieldType::String, 15)
                               << Rows{{u"Feijão à moda"_s},
                                       {u"ÇÃÕÉÍÓÚçãõ"_s},
                                       {u"€ ™ ‰ \u00a0"_s},
                                       {u"\ufeffBOM"_s},
                                       {u"\uffff\ufdd0"_s}};
    // Nor does the size count UTF-16 units: the emoji between two letters makes 3 characters but 4
    // units, and it fits in a field of 3.
    QTest::newRow("4-byte UTF-8") << oneField(FieldType::String, 3)
                                  << Rows{{u"😀"_s}, {u"a😀b"_s}, {u"\U0010FFFF\U00010000"_s}};
    // Different ways to break UTF-8: a lone Latin-1 byte, an overlong NUL, an encoded surrogate, a
    // character cut short, a value above U+10FFFF, bytes that never occur, and a stray
    // continuation byte. The writer must put in as many replacement characters as
    // QString::fromUtf8 does, or the texts differ.
    QTest::newRow("text that is not UTF-8")
        << oneField(FieldType::String, 10) << Rows{{QByteArray("caf\xe9")},
                                                   {QByteArray("\xc0\x80")},
                                                   {QByteArray("\xed\xa0\x80")},
                                                   {QByteArray("\xf0\x9f\x98")},
                                                   {QByteArray("\xf4\x90\x80\x80")},
                                                   {QByteArray("\xff\xfe")},
                                                   {QByteArray("ok\x80")}};
    QTest::newRow("dates") << oneField(FieldType::DateTime)
                           << Rows{{QDate(2026, 2, 28)},  {QDate(1, 1, 1)},
                                   {QDate(1582, 10, 15)}, {QDate(1899, 12, 31)},
                                   {QDate(1899, 12, 29)}, {QDate(9999, 12, 31)},
                                   {QDate(1900, 2, 28)},  {QDate(999, 3, 4)}};
    // The invalid QDate and the dates outside years 1 to 9999 still go through addDate.
    // 10000-01-01 is the day right after the last date of the row above, and 1899-12-30 lies
    // between two dates of that row.
    QTest::newRow("dates without a value")
        << oneField(FieldType::DateTime)
        << Rows{{QDate()}, {QDate(1899, 12, 30)}, {QDate(-44, 3, 15)}, {QDate(10000, 1, 1)}};
    // Aims at the places where number output tends to differ: the sign of zero, the change between
    // plain digits and an exponent, and the ends of the range down to 5e-324. 9007199254740992 is
    // 2^53; from there on neighbouring doubles are 2 apart, so the next one ends in 994.
    QTest::newRow("doubles") << oneField(FieldType::Float)
                             << Rows{{1.0},
                                     {1.5},
                                     {1e20},
                                     {-0.0},
                                     {0.0},
                                     {1e15},
                                     {1e16},
                                     {2e15},
                                     {9007199254740992.0},
                                     {9007199254740994.0},
                                     {-9007199254740994.0},
                                     {0.1},
                                     {0.001},
                                     {1e-4},
                                     {1.5e-5},
                                     {-1.5e-10},
                                     {123456.789},
                                     {12345678901234567890.0},
                                     {1e21},
                                     {1e300},
                                     {5e-324},
                                     {-2.5},
                                     {std::numeric_limits<double>::max()},
                                     {std::numeric_limits<double>::min()},
                                     {100000.0},
                                     {1e5 + 0.5}};
    // 9007199254740993 is 2^53 + 1, which no double can hold. If only one of the two sides went
    // through a double, it would write ...992 and the texts would differ.
    QTest::newRow("integers") << oneField(FieldType::Integer)
                              << Rows{{integer(0)},
                                      {integer(-1)},
                                      {integer(9007199254740993)},
                                      {integer(std::numeric_limits<qint64>::max())},
                                      {integer(std::numeric_limits<qint64>::min())}};
    // An integer cell is also accepted by a float field, so addInteger has to match DataPacket
    // there as well, beyond 2^53 too.
    QTest::newRow("integers in a float field")
        << oneField(FieldType::Float)
        << Rows{{integer(7)}, {integer(9007199254740993)}, {integer(-10000000000000000)}};
    // Field names are written to the packet as well and need the same escaping as cells.
    QTest::newRow("field names to escape")
        << QList<PacketField>{{u"NOME \"COM\" ASPAS"_s, FieldType::String, 1},
                              {u"AÇÃO\\"_s, FieldType::DateTime, 0}}
        << Rows{{u"x"_s, QDate(2020, 1, 1)}};
    QTest::newRow("many rows") << originFields() << [] {
        Rows rows;
        // The values stay within the column sizes: i % 100 is filled to two digits, so 7 gives
        // "07", and the name reaches exactly its 15 characters from i = 100 on. Dividing by 4
        // gives quarters, which a double holds exactly.
        for (int i = 0; i < 500; ++i)
            rows.append({i % 3 ? u"N"_s : u"S"_s, u"%1"_s.arg(i % 100, 2, 10, QChar(u'0')),
                         u"Tipo nº %1 \"é\""_s.arg(i), QDate(2025, 1, 1).addMonths(i),
                         double(i) / 4});
        return rows;
    }();
}

// The expected text comes from DataPacket and not from literals, so a change of format made in
// both classes still passes; what is held here is that they agree.
void TestPacketWriter::sameBytesAsDataPacket() {
    QFETCH(QList<PacketField>, fields);
    QFETCH(Rows, rows);
    const DataPacket packet = packetOf(fields, rows);
    const QByteArray text = written(fields, rows);
    QCOMPARE(text, packet.toJsonText());
}

// The %1 is filled with the method name, so one request can be sent to both methods and the two
// replies share the same id.
void TestPacketWriter::sameReplyAsAPacketResult_data() {
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<Rows>("rows");
    const Rows rows{{u"N"_s, u"01"_s, u"Feijão \"tutu\""_s, QDate(2025, 1, 1), 1.5},
                    {QVariant(), u"😀"_s, u"\t\\"_s, QDate(), 1e20}};

    QTest::newRow("call") << QByteArray(R"({"jsonrpc":"2.0","id":7,"method":"%1","params":[]})")
                          << rows;
    QTest::newRow("empty packet, string id")
        << QByteArray(R"({"jsonrpc":"2.0","id":"a\u00e9","method":"%1"})") << Rows{};
    // The id has 30 digits, more than a 64-bit integer or a double can hold exactly.
    QTest::newRow("big number id")
        << QByteArray(R"({"jsonrpc":"2.0","id":123456789012345678901234567890,"method":"%1"})")
        << rows;
    // Of the three calls the middle one has no id and is a notification, which JSON-RPC leaves
    // unanswered; an id of null still makes a request. The text result must keep its place in the
    // batch array.
    QTest::newRow("batch with a notification")
        << QByteArray(R"([{"jsonrpc":"2.0","id":1,"method":"%1"},{"jsonrpc":"2.0","method":"%1"},)"
                      R"({"jsonrpc":"2.0","id":null,"method":"%1"}])")
        << rows;
}

// The whole reply, envelope and all, as when the method returned the packet
// as a QJsonValue (the way of every method before the writer).
void TestPacketWriter::sameReplyAsAPacketResult() {
    QFETCH(QByteArray, request);
    QFETCH(Rows, rows);
    const QList<PacketField> fields = originFields();
    // Two methods with the same rows: Pacote returns the packet as a JSON value, Texto returns the
    // writer's finished text. The lambdas hold fields and rows by reference, which works because
    // every call is made before this function ends.
    pla::server::RemoteObject object(u"Teste"_s);
    object.add({u"Pacote"_s, {}, [&](const pla::server::Params &, pla::server::CallContext &) {
                    return pla::server::MethodResult(packetOf(fields, rows).toJson());
                }});
    object.add({u"Texto"_s, {}, [&](const pla::server::Params &, pla::server::CallContext &) {
                    return pla::server::MethodResult(pla::server::RawJson{written(fields, rows)});
                }});
    pla::server::CallLog log([](const QString &) {});
    const pla::server::JsonRpcDispatcher dispatcher(log);
    NoDatabase context;
    const auto reply = [&](const char *method) {
        // arg replaces every %1, so all calls of a batch name the same method. The body keeps its
        // name because the dispatcher receives only a view of it.
        const QByteArray body = QString::fromUtf8(request).arg(QLatin1StringView(method)).toUtf8();
        return dispatcher.handle(object, std::string_view(body.constData(), size_t(body.size())),
                                 context);
    };
    const QByteArray expected = reply("Pacote");
    // Without this check two equal error replies would pass as a match.
    QVERIFY2(expected.contains("\"result\":{\"fields\""), expected.constData());
    QCOMPARE(reply("Texto"), expected);
}

void TestPacketWriter::refusesWhatDataPacketRefuses_data() {
    QTest::addColumn<QList<PacketField>>("fields");
    QTest::addColumn<QVariant>("cell");

    QTest::newRow("text longer than its size")
        << oneField(FieldType::String, 3) << QVariant(u"abcd"_s);
    // Two characters against a size of 1, the counterpart of the emoji rows that fit.
    QTest::newRow("4-byte characters past the size")
        << oneField(FieldType::String, 1) << QVariant(u"😀😀"_s);
    // The size is checked after the repair: the letter and two replacement characters make 3, one
    // more than allowed.
    QTest::newRow("replacement characters past the size")
        << oneField(FieldType::String, 2) << QVariant(QByteArray("a\xff\xff"));
    QTest::newRow("fixed string longer than its size")
        << oneField(FieldType::FixedString, 1) << QVariant(u"NN"_s);
    // JSON has no number for infinity or NaN, so both are refused and not written as something
    // else.
    QTest::newRow("infinity") << oneField(FieldType::Float)
                              << QVariant(std::numeric_limits<double>::infinity());
    QTest::newRow("not a number") << oneField(FieldType::Float) << QVariant(std::nan(""));
    // From here on the fields are at fault, not the cell; the value 1.0 would be fine in a proper
    // float field.
    QTest::newRow("empty field name")
        << QList<PacketField>{{QString(), FieldType::Float, 0}} << QVariant(1.0);
    QTest::newRow("string field without a size")
        << oneField(FieldType::String, 0) << QVariant(u"a"_s);
    // Names differing only in case count as repeated.
    QTest::newRow("repeated field name")
        << QList<PacketField>{{u"CAMPO"_s, FieldType::Float, 0}, {u"campo"_s, FieldType::Float, 0}}
        << QVariant(1.0);
}

// Same refusal, same message: a reply either way holds what the client can
// read back, and the log names the same cell.
void TestPacketWriter::refusesWhatDataPacketRefuses() {
    QFETCH(QList<PacketField>, fields);
    QFETCH(QVariant, cell);
    // Repeats the cell for every field, so the row has the right length and cannot be refused for
    // that.
    QVariantList row;
    for (qsizetype i = 0; i < fields.size(); ++i)
        row.append(cell);
    // Building the packet and writing its text share one lambda, so the refusal may come at any
    // stage. The check below makes sure there is one, since two empty messages would also compare
    // equal.
    const QString packetRefusal = refusalOf([&] { packetOf(fields, {row}).toJsonText(); });
    QVERIFY(!packetRefusal.isEmpty());
    QCOMPARE(refusalOf([&] { written(fields, {row}); }), packetRefusal);
}

void TestPacketWriter::refusesRowsOfTheWrongLength() {
    const QList<PacketField> fields = originFields();
    // Too few cells can be noticed only when the row ends: one value is in place when endRow is
    // called, against five fields.
    PacketWriter shortRow(fields);
    shortRow.beginRow();
    shortRow.addString("N");
    QCOMPARE(refusalOf([&] { shortRow.endRow(); }),
             u"Pacote de dados inválido: linha 1: 1 valores para 5 campos"_s);

    // The first row is complete, so the message has to say row 2. Too many cells are noticed at
    // once, on the add and not at endRow, and even a null counts as one too many.
    PacketWriter longRow(oneField(FieldType::Float));
    longRow.beginRow();
    longRow.addNumber(1);
    longRow.endRow();
    longRow.beginRow();
    longRow.addNumber(2);
    QCOMPARE(refusalOf([&] { longRow.addNull(); }),
             u"Pacote de dados inválido: linha 2: mais de 1 valores para 1 campos"_s);
}

// A refused cell does not use up its field: after the failed number the text "N" still goes into
// field 1, and after two more texts the next refusal names field 4. Rows are therefore continued
// here after an error.
void TestPacketWriter::refusesCellsOfTheWrongKind() {
    PacketWriter writer(originFields());
    writer.beginRow();
    QCOMPARE(refusalOf([&] { writer.addNumber(1); }),
             u"Pacote de dados inválido: linha 1, campo 1 (IDMARCADO): valor de tipo double "
             "incompatível com um campo fixedstring"_s);
    writer.addString("N");
    writer.addString("01");
    writer.addString("Sopa");
    // Text that looks like a date is not converted; a date field takes it only through addDate.
    QCOMPARE(refusalOf([&] { writer.addString("2025-01-01"); }),
             u"Pacote de dados inválido: linha 1, campo 4 (DTREFECNFMES): valor de tipo QString "
             "incompatível com um campo date"_s);
    writer.addDate(QDate(2025, 1, 1));
    // Field 4 is now filled, so the second date meets NRORDCNFMES, a float field, and is refused.
    QVERIFY(!refusalOf([&] { writer.addDate(QDate(2025, 1, 1)); }).isEmpty());
}

QTEST_GUILESS_MAIN(TestPacketWriter)
#include "tst_packetwriter.moc"
