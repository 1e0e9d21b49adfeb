/*
 * Checks that DataPacket decodes packet text into typed rows, writes it back in one canonical form
 * and refuses bad input with a DataError whose Portuguese message names the spot. Two routes are
 * exercised: JSON through fromJsonText or fromJson, and C++ values through appendRow. Most slots
 * start from kRichPacket or from small packets built in their data tables. Each slot builds its
 * own packets, so no state passes between tests and their order does not matter.
 */
#include <core/datapacket.h>
#include <core/exceptions.h>

#include <QDate>
#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QTest>

#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;
using pla::DataError;
using pla::DataPacket;
using pla::FieldType;
using pla::PacketField;
using pla::TDateTime;

namespace {

// One field of every kind, the shape the menu server sends.
const QByteArray kRichPacket = R"({"fields":[{"name":"IDMARCADO","type":"fixedstring","size":1},)"
                               R"({"name":"NMTIPOPRAT","type":"string","size":15},)"
                               R"({"name":"DTREFECNFMES","type":"date"},)"
                               R"({"name":"NRORDCNFMES","type":"float"},)"
                               R"({"name":"QTDIAS","type":"integer"},)"
                               R"({"name":"IDATIVO","type":"boolean"}],)"
                               R"("rows":[["S","Sopa","2026-02-01",1,7,true],)"
                               R"(["N","Prato principal","2026-02-05T13:45:10",2.5,-3,false],)"
                               R"([null,null,null,null,null,null]]})";

// Returns the message of the DataError raised while decoding, or an empty string when the text is
// accepted. Any other exception type passes through and fails the calling test.
QString refusalOf(const QByteArray &text) {
    try {
        DataPacket::fromJsonText(text);
    } catch (const DataError &error) {
        return error.message();
    }
    return {};
}

// Adds the time of day as a fraction of a day: 13:45:10 is 49510 seconds, so 49510 / 86400.0 is
// added to the date. The divisor must stay a floating-point literal, because an integer division
// would drop the time altogether.
TDateTime dateTime(int year, int month, int day, int hour = 0, int minute = 0, int second = 0) {
    return TDateTime::fromYmd(year, month, day) + (hour * 3600 + minute * 60 + second) / 86400.0;
}

// Wraps a TDateTime for the data tables, whose columns hold QVariant. fromValue keeps the type, so
// the typeId comparison in appendRowConvertsValues sees a TDateTime.
QVariant dateValue(TDateTime date) {
    return QVariant::fromValue(date);
}

} // namespace

// Qt Test finds the private slots through the meta-object and runs them as tests. A slot ending in
// _data is not a test itself: it fills the table for the slot of the same name, which then runs
// once per row and reads its columns with QFETCH. The two names must stay in step, and so must the
// column names.
class TestDataPacket : public QObject {
    Q_OBJECT
private Q_SLOTS:
    void decodesIntoInMemoryTypes();
    void rewritesCanonicalText_data();
    void rewritesCanonicalText();
    void builtPacketSurvivesTheWire();
    void refusesMalformedText_data();
    void refusesMalformedText();
    void refusesNonFiniteNumbersFromObjects();
    void neverFailsOtherwiseOnDamagedText();
    void appendRowConvertsValues_data();
    void appendRowConvertsValues();
    void appendRowRefuses_data();
    void appendRowRefuses();
    void lookupsIgnoreCase();
};

// Pins the C++ type stored for each kind, since callers read the values out of QVariant.
void TestDataPacket::decodesIntoInMemoryTypes() {
    const DataPacket packet = DataPacket::fromJsonText(kRichPacket);
    QCOMPARE(packet.fields().size(), 6);
    QCOMPARE(packet.fields().at(0), (PacketField{u"IDMARCADO"_s, FieldType::FixedString, 1}));
    // The JSON kind "date" decodes to FieldType::DateTime, and a field sent without a size gets 0.
    QCOMPARE(packet.fields().at(2), (PacketField{u"DTREFECNFMES"_s, FieldType::DateTime, 0}));
    QCOMPARE(packet.rows().size(), 3);

    const QVariantList first = packet.rows().at(0);
    QCOMPARE(first.at(0).typeId(), int(QMetaType::QString));
    QCOMPARE(first.at(0).toString(), u"S"_s);
    // A date without a time stands for midnight of that day.
    QCOMPARE(first.at(2).value<TDateTime>(), TDateTime::fromYmd(2026, 2, 1));
    // The field kind decides the stored type, not the look of the number: the JSON value 1 becomes
    // a double here, while 7 in the integer column below becomes a 64-bit integer.
    QCOMPARE(first.at(3).typeId(), int(QMetaType::Double));
    QCOMPARE(first.at(3).toDouble(), 1.0);
    QCOMPARE(first.at(4).typeId(), int(QMetaType::LongLong));
    QCOMPARE(first.at(4).toLongLong(), 7);
    QCOMPARE(first.at(5).typeId(), int(QMetaType::Bool));

    const QVariantList second = packet.rows().at(1);
    QCOMPARE(second.at(2).value<TDateTime>(), dateTime(2026, 2, 5, 13, 45, 10));
    QCOMPARE(second.at(3).toDouble(), 2.5);
    QCOMPARE(second.at(4).toLongLong(), -3);

    // A JSON null becomes an invalid QVariant in all six columns, whatever their kind.
    for (const QVariant &value : packet.rows().at(2))
        QVERIFY(!value.isValid());
}

// Each row pairs an input with the exact bytes expected from toJsonText. The keys of an object
// come out in alphabetical order, so "size" moves in front of "type" and "fields" comes before
// "rows".
void TestDataPacket::rewritesCanonicalText_data() {
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<QByteArray>("canonical");

    QTest::newRow("every kind, nulls, dates with and without time")
        << kRichPacket
        << QByteArray(R"({"fields":[{"name":"IDMARCADO","size":1,"type":"fixedstring"},)"
                      R"({"name":"NMTIPOPRAT","size":15,"type":"string"},)"
                      R"({"name":"DTREFECNFMES","type":"date"},)"
                      R"({"name":"NRORDCNFMES","type":"float"},)"
                      R"({"name":"QTDIAS","type":"integer"},)"
                      R"({"name":"IDATIVO","type":"boolean"}],)"
                      R"("rows":[["S","Sopa","2026-02-01",1,7,true],)"
                      R"(["N","Prato principal","2026-02-05T13:45:10",2.5,-3,false],)"
                      R"([null,null,null,null,null,null]]})");
    // Also feeds "rows" before "fields": the values can be decoded only once the kinds are known,
    // so the order of the keys in the text must not matter.
    QTest::newRow("size of a non-string kind is dropped")
        << QByteArray(R"({"rows":[[0.1]],"fields":[{"type":"float","name":"F","size":8}]})")
        << QByteArray(R"({"fields":[{"name":"F","type":"float"}],"rows":[[0.1]]})");
    // The integers are the two ends of the signed 64-bit range. A double holds whole numbers
    // exactly only up to 2^53, so passing them through one would change the last digits.
    QTest::newRow("extreme numbers keep every digit")
        << QByteArray(
               R"({"fields":[{"name":"I","type":"integer"},{"name":"F","type":"float"}],)"
               R"("rows":[[9223372036854775807,1e-300],[-9223372036854775808,123456789.123]]})")
        << QByteArray(
               R"({"fields":[{"name":"I","type":"integer"},{"name":"F","type":"float"}],)"
               R"("rows":[[9223372036854775807,1e-300],[-9223372036854775808,123456789.123]]})");
    // Size counts characters, not UTF-16 units: the escaped pair is one character, so with the é
    // it makes 2 and fits size 2, though QString stores three units. The output holds the
    // characters themselves instead of the escapes. A fixedstring shorter than its size is not
    // padded, so "S" stays "S" in a field of size 3.
    QTest::newRow("short fixedstring kept as sent, full size with a surrogate pair")
        << QByteArray(
               R"({"fields":[{"name":"A","type":"fixedstring","size":3},)"
               R"({"name":"B","type":"string","size":2}],"rows":[["S","\ud83c\udf72é"],["","ab"]]})")
        << QByteArray(R"({"fields":[{"name":"A","size":3,"type":"fixedstring"},)"
                      R"({"name":"B","size":2,"type":"string"}],"rows":[["S","🍲é"],["","ab"]]})");
    // A time of 00:00:00 cannot be told from a date without time once decoded, so both are written
    // in the short form. The other rows cover a leap day, the last second of a year and the outer
    // years 0001 and 9999.
    QTest::newRow("midnight written as a plain date, first and last instants")
        << QByteArray(
               R"({"fields":[{"name":"D","type":"date"}],)"
               R"("rows":[["2024-02-29T00:00:00"],["2026-12-31T23:59:59"],["0001-01-01"],["9999-12-31"]]})")
        << QByteArray(
               R"({"fields":[{"name":"D","type":"date"}],)"
               R"("rows":[["2024-02-29"],["2026-12-31T23:59:59"],["0001-01-01"],["9999-12-31"]]})");
    QTest::newRow("no fields, no rows")
        << QByteArray(R"({"fields":[],"rows":[]})") << QByteArray(R"({"fields":[],"rows":[]})");
}

// Compares the text first, then decodes that text again and compares packets, so the canonical
// form is also shown to carry the same fields and values.
void TestDataPacket::rewritesCanonicalText() {
    QFETCH(QByteArray, input);
    QFETCH(QByteArray, canonical);
    const DataPacket packet = DataPacket::fromJsonText(input);
    QCOMPARE(packet.toJsonText(), canonical);
    QVERIFY(DataPacket::fromJsonText(packet.toJsonText()) == packet);
}

// Fills a packet through appendRow, sends it through text and expects an equal packet back. This
// works only because appendRow already stores values in the form that decoding produces, such as
// the int 12 as a double.
void TestDataPacket::builtPacketSurvivesTheWire() {
    DataPacket packet({{u"CDFILIAL"_s, FieldType::String, 4},
                       {u"DTCARDESTLOG"_s, FieldType::DateTime, 0},
                       {u"NRSEQCNFMES"_s, FieldType::Float, 0}});
    // Milliseconds do not travel: the packet keeps whole seconds from the start.
    const QDateTime withMilliseconds(QDate(2026, 3, 17), QTime(8, 15, 42, 600));
    packet.appendRow({u"0001"_s, withMilliseconds, 12});
    // QString() gives a valid QVariant holding a text, so it is stored as an empty text, while
    // QVariant() is stored as no value.
    packet.appendRow({QString(), QVariant(), QVariant()});
    packet.appendRow({u""_s, QDate(1899, 12, 29), -0.5});

    // 42.600 seconds round to the nearest second, 43, rather than being cut to 42.
    QCOMPARE(packet.rows().at(0).at(1).value<TDateTime>(), dateTime(2026, 3, 17, 8, 15, 43));
    const DataPacket back = DataPacket::fromJsonText(packet.toJsonText());
    QVERIFY(back == packet);
    QCOMPARE(back.rows().at(1).at(0).toString(), QString()); // an empty text is no null
    // The comparison above cannot tell a null QString from an empty one, and an invalid QVariant
    // would also give an empty string there. This check is what separates the empty text from a
    // missing value.
    QVERIFY(back.rows().at(1).at(0).isValid());
    QVERIFY(!back.rows().at(1).at(1).isValid());
}

// Each row gives a bad text and a fragment the message must contain. Fragments that name a place
// pin the numbering, which starts at 1 for both fields ("campo") and rows ("linha").
void TestDataPacket::refusesMalformedText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("expected");

    // Keeps "rows" present and empty, so that a refusal can come only from the field definitions
    // put in.
    const auto withFields = [](const char *fields) -> QByteArray {
        return QByteArray(R"({"fields":[)") + fields + R"(],"rows":[]})";
    };
    // Puts a valid row with one value per kind before the row under test. The error must therefore
    // name "linha 2", which shows that the first row was accepted and that rows are counted.
    const auto withRows = [](const char *rows) -> QByteArray {
        return QByteArray(
                   R"({"fields":[{"name":"A","type":"string","size":3},)"
                   R"({"name":"D","type":"date"},{"name":"F","type":"float"},)"
                   R"({"name":"I","type":"integer"},{"name":"B","type":"boolean"},)"
                   R"({"name":"X","type":"fixedstring","size":1}],"rows":[["abc","2026-02-01",1,1,true,"S"],)") +
               rows + "]}";
    };

    QTest::newRow("not JSON") << QByteArray("{\"fields\":[") << u"JSON malformado"_s;
    QTest::newRow("empty text") << QByteArray() << u"JSON malformado"_s;
    QTest::newRow("an array") << QByteArray("[]") << u"objeto JSON"_s;
    QTest::newRow("no fields") << QByteArray(R"({"rows":[]})") << u"falta a chave \"fields\""_s;
    QTest::newRow("no rows") << QByteArray(R"({"fields":[]})") << u"falta a chave \"rows\""_s;
    QTest::newRow("fields not a list")
        << QByteArray(R"({"fields":{},"rows":[]})") << u"\"fields\" deve ser uma lista"_s;
    QTest::newRow("rows not a list")
        << QByteArray(R"({"fields":[],"rows":null})") << u"\"rows\" deve ser uma lista"_s;
    QTest::newRow("unknown key") << QByteArray(R"({"fields":[],"rows":[],"more":1})")
                                 << u"chave desconhecida \"more\""_s;
    QTest::newRow("field not an object") << withFields(R"("A")") << u"campo 1: a definição"_s;
    // A missing name, an empty one and a name that is not a text share one message. The position
    // alone identifies the field, since there is no name to print.
    QTest::newRow("field without name")
        << withFields(R"({"type":"date"})") << u"campo 1: falta o nome"_s;
    QTest::newRow("field name empty")
        << withFields(R"({"name":"","type":"date"})") << u"campo 1: falta o nome"_s;
    QTest::newRow("field name a number")
        << withFields(R"({"name":5,"type":"date"})") << u"campo 1: falta o nome"_s;
    QTest::newRow("field without type")
        << withFields(R"({"name":"A"})") << u"campo 1 (A): falta o tipo"_s;
    QTest::newRow("unknown type")
        << withFields(R"({"name":"D","type":"date"},{"name":"A","type":"varchar"})")
        << u"campo 2 (A): tipo desconhecido \"varchar\""_s;
    // Kind names are matched with case, unlike field names, which the next row shows to clash when
    // they differ only in case.
    QTest::newRow("type names are exact")
        << withFields(R"({"name":"A","type":"Date"})") << u"tipo desconhecido \"Date\""_s;
    QTest::newRow("duplicate name, other case")
        << withFields(
               R"({"name":"CDFILIAL","type":"string","size":4},{"name":"cdFilial","type":"date"})")
        << u"campo 2 (cdFilial): nome repetido"_s;
    // The string kinds need a whole size of at least 1 that fits an int. Missing, zero, negative,
    // fractional and text sizes are refused with the same message.
    QTest::newRow("string without size")
        << withFields(R"({"name":"A","type":"string"})") << u"campo 1 (A): tamanho ausente"_s;
    QTest::newRow("string size zero") << withFields(R"({"name":"A","type":"string","size":0})")
                                      << u"campo 1 (A): tamanho ausente"_s;
    QTest::newRow("fixedstring size negative")
        << withFields(R"({"name":"A","type":"fixedstring","size":-1})")
        << u"campo 1 (A): tamanho ausente"_s;
    QTest::newRow("size not integral") << withFields(R"({"name":"A","type":"string","size":1.5})")
                                       << u"campo 1 (A): tamanho ausente"_s;
    QTest::newRow("size a text") << withFields(R"({"name":"A","type":"string","size":"4"})")
                                 << u"campo 1 (A): tamanho ausente"_s;
    // 4294967296 is 2^32, which would turn into 0 if it were simply narrowed to 32 bits, so the
    // range has to be checked on the wider value.
    QTest::newRow("size beyond int")
        << withFields(R"({"name":"A","type":"string","size":4294967296})")
        << u"campo 1 (A): tamanho ausente"_s;
    // A numeric size on a kind that has no use for it is dropped, as the canonical table shows,
    // but it must still be a number.
    QTest::newRow("size a text on a date") << withFields(R"({"name":"D","type":"date","size":"x"})")
                                           << u"campo 1 (D): tamanho deve ser um número"_s;
    QTest::newRow("unknown field key")
        << withFields(R"({"name":"A","type":"string","size":1,"width":5})")
        << u"campo 1 (A): chave desconhecida \"width\""_s;
    QTest::newRow("row not a list") << withRows(R"({"A":"x"})") << u"linha 2: deve ser uma lista"_s;
    // A row must hold exactly one value per field. Missing values are not filled with null and
    // extra ones are not ignored, even when they are null.
    QTest::newRow("row too short")
        << withRows(R"(["abc"])") << u"linha 2: 1 valores para 6 campos"_s;
    QTest::newRow("row too long") << withRows(R"(["abc",null,null,null,null,null,null])")
                                  << u"linha 2: 7 valores para 6 campos"_s;
    QTest::newRow("string given a number")
        << withRows(R"([12,null,null,null,null,null])")
        << u"linha 2, campo 1 (A): esperado texto, veio número"_s;
    QTest::newRow("string too long")
        << withRows(R"(["abcd",null,null,null,null,null])")
        << u"linha 2, campo 1 (A): texto com 4 caracteres excede o tamanho 3"_s;
    QTest::newRow("fixedstring too long") << withRows(R"([null,null,null,null,null,"SN"])")
                                          << u"linha 2, campo 6 (X): texto com 2 caracteres"_s;
    // Only yyyy-MM-dd and yyyy-MM-ddTHH:mm:ss are dates here. The rows down to the empty text each
    // break one part of that: the order of the parts, the calendar, the separator, the hour range,
    // the seconds, a zone suffix or the presence of any text.
    QTest::newRow("date in local form") << withRows(R"([null,"05/02/2026",null,null,null,null])")
                                        << u"linha 2, campo 2 (D): data inválida \"05/02/2026\""_s;
    QTest::newRow("date that does not exist")
        << withRows(R"([null,"2026-02-30",null,null,null,null])")
        << u"linha 2, campo 2 (D): data inválida"_s;
    QTest::newRow("date with a blank before the time")
        << withRows(R"([null,"2026-02-05 10:00:00",null,null,null,null])") << u"data inválida"_s;
    QTest::newRow("hour 24") << withRows(R"([null,"2026-02-05T24:00:00",null,null,null,null])")
                             << u"data inválida"_s;
    QTest::newRow("date without seconds")
        << withRows(R"([null,"2026-02-05T10:00",null,null,null,null])") << u"data inválida"_s;
    QTest::newRow("date with a zone")
        << withRows(R"([null,"2026-02-05T10:00:00Z",null,null,null,null])") << u"data inválida"_s;
    QTest::newRow("date empty text")
        << withRows(R"([null,"",null,null,null,null])") << u"data inválida"_s;
    QTest::newRow("date as a number") << withRows(R"([null,46000,null,null,null,null])")
                                      << u"campo 2 (D): esperado data em texto, veio número"_s;
    QTest::newRow("float as a text") << withRows(R"([null,null,"1.5",null,null,null])")
                                     << u"linha 2, campo 3 (F): esperado número, veio texto"_s;
    // Whole numbers are not made by rounding: 1.5 is refused instead of becoming 1 or 2.
    QTest::newRow("integer with a fraction") << withRows(R"([null,null,null,1.5,null,null])")
                                             << u"linha 2, campo 4 (I): número não inteiro"_s;
    // 1e20 is a whole number, but it lies above the largest signed 64-bit value, about 9.22e18, so
    // it gets the range message and not the fraction one.
    QTest::newRow("integer beyond 64 bits") << withRows(R"([null,null,null,1e20,null,null])")
                                            << u"linha 2, campo 4 (I): inteiro fora do intervalo"_s;
    QTest::newRow("integer as a text") << withRows(R"([null,null,null,"7",null,null])")
                                       << u"campo 4 (I): esperado número, veio texto"_s;
    // Neither the text "S" nor the number 1 is read as true; a boolean field takes only the JSON
    // literals true and false, or null.
    QTest::newRow("boolean as a flag") << withRows(R"([null,null,null,null,"S",null])")
                                       << u"linha 2, campo 5 (B): esperado booleano, veio texto"_s;
    QTest::newRow("boolean as a number") << withRows(R"([null,null,null,null,1,null])")
                                         << u"campo 5 (B): esperado booleano, veio número"_s;
    QTest::newRow("a list as a value") << withRows(R"([[],null,null,null,null,null])")
                                       << u"campo 1 (A): esperado texto, veio lista"_s;
}

// An accepted text makes refusalOf return an empty string, which fails the prefix check, so
// acceptance is caught here too.
void TestDataPacket::refusesMalformedText() {
    QFETCH(QByteArray, text);
    QFETCH(QString, expected);
    const QString message = refusalOf(text);
    QVERIFY2(message.startsWith(u"Pacote de dados inválido: "_s), qPrintable(message));
    QVERIFY2(message.contains(expected), qPrintable(message));
}

void TestDataPacket::refusesNonFiniteNumbersFromObjects() {
    // A QJsonObject built in memory can hold what JSON text cannot.
    const double values[] = {std::numeric_limits<double>::quiet_NaN(),
                             std::numeric_limits<double>::infinity()};
    // Tries four combinations. Both kinds must report the value as not finite, so for an integer
    // field this check has to come before those for fraction and range.
    for (const char *type : {"float", "integer"}) {
        for (double value : values) {
            const QJsonObject object{
                {u"fields"_s, QJsonArray{QJsonObject{{u"name"_s, u"N"_s},
                                                     {u"type"_s, QString::fromLatin1(type)}}}},
                {u"rows"_s, QJsonArray{QJsonArray{value}}}};
            try {
                DataPacket::fromJson(object);
                // Reached only when fromJson did not throw. QFAIL ends the test there, naming the
                // value and the kind that slipped through.
                QFAIL(qPrintable(u"accepted %1 for %2"_s.arg(value).arg(QLatin1String(type))));
            } catch (const DataError &error) {
                QVERIFY2(error.message().contains(u"linha 1, campo 1 (N): número não finito"_s),
                         qPrintable(error.message()));
            }
        }
    }
}

// The first loop stops one byte short of the full text, which is valid. Each shorter piece lacks
// the closing brace, and the macro fails both when nothing is thrown and when the exception is not
// a DataError.
void TestDataPacket::neverFailsOtherwiseOnDamagedText() {
    // Every cut of a packet text is refused as bad data; bytes changed at
    // random give either a packet that survives its own round trip or a
    // refusal, never another kind of failure.
    for (qsizetype length = 0; length < kRichPacket.size(); ++length)
        QVERIFY_THROWS_EXCEPTION(DataError, DataPacket::fromJsonText(kRichPacket.left(length)));

    // Mostly characters with a meaning in JSON, such as quotes, brackets, digits and letters of
    // the literals, so that changes often reach the structure and the numbers and not just the
    // letters inside texts.
    static const char replacements[] = "\"[]{},:0123456789-.eETtfnul\\ xS/";
    // The fixed seed gives the same sequence of changes on each run, so a failure can be
    // reproduced.
    QRandomGenerator random(20261205);
    // Counts the damaged texts that still decode. Without it a decoder that refused everything
    // would pass the loop.
    int accepted = 0;
    for (int round = 0; round < 3000; ++round) {
        QByteArray text = kRichPacket;
        const int changes = 1 + random.bounded(3);
        // Makes one to three changes per round. bounded excludes its upper limit, and the 1 taken
        // from sizeof leaves out the terminating zero of the array. A round may hit the same place
        // twice or put back the byte that was there, so some texts can stay unchanged.
        for (int i = 0; i < changes; ++i)
            text[random.bounded(int(text.size()))] =
                replacements[random.bounded(int(sizeof(replacements) - 1))];
        try {
            const DataPacket packet = DataPacket::fromJsonText(text);
            QVERIFY2(DataPacket::fromJsonText(packet.toJsonText()) == packet, text.constData());
            ++accepted;
        } catch (const DataError &) {
        }
    }
    // Mutations inside values (digits, letters of texts) must still pass.
    QVERIFY(accepted > 0);
}

// Each row names a field, the value handed to appendRow and the QVariant the packet must then
// hold. An invalid QVariant in the last column means no value.
void TestDataPacket::appendRowConvertsValues_data() {
    QTest::addColumn<PacketField>("field");
    QTest::addColumn<QVariant>("given");
    QTest::addColumn<QVariant>("stored");

    const PacketField date{u"D"_s, FieldType::DateTime, 0};
    const PacketField number{u"F"_s, FieldType::Float, 0};
    const PacketField integer{u"I"_s, FieldType::Integer, 0};
    const PacketField text{u"A"_s, FieldType::String, 4};

    QTest::newRow("QDate to a date")
        << date << QVariant(QDate(2026, 2, 5)) << dateValue(TDateTime::fromYmd(2026, 2, 5));
    // 23:59:59.700 rounds up to the next whole second, and the carry moves the date on from 5 to 6
    // February at midnight.
    QTest::newRow("QDateTime to whole seconds")
        << date << QVariant(QDateTime(QDate(2026, 2, 5), QTime(23, 59, 59, 700)))
        << dateValue(TDateTime::fromYmd(2026, 2, 6));
    // 0.4 of a second is under one half, so this one rounds down to 10:00:00.
    QTest::newRow("fraction of a second rounded")
        << date << dateValue(dateTime(2026, 2, 5, 10) + 0.4 / 86400)
        << dateValue(dateTime(2026, 2, 5, 10));
    QTest::newRow("the null date is no value") << date << dateValue(TDateTime()) << QVariant();
    // A QVariant built from a QMetaType alone knows its type but is null, the form Qt SQL uses for
    // NULL columns. It must be stored as no value, not as a default date.
    QTest::newRow("null QDate from a query")
        << date << QVariant(QMetaType(QMetaType::QDate)) << QVariant();
    QTest::newRow("int to a float") << number << QVariant(12) << QVariant(12.0);
    QTest::newRow("int to an integer")
        << integer << QVariant(12) << QVariant::fromValue(qint64(12));
    // A double is taken for an integer field when it has no fraction; -4.0 is stored as the 64-bit
    // integer -4.
    QTest::newRow("whole double to an integer")
        << integer << QVariant(-4.0) << QVariant::fromValue(qint64(-4));
    // Differs from QVariant(QString()), which is not null in Qt 6 and is stored as an empty text.
    QTest::newRow("null text from a query")
        << text << QVariant(QMetaType(QMetaType::QString)) << QVariant();
    QTest::newRow("empty text stays a text") << text << QVariant(u""_s) << QVariant(u""_s);
}

void TestDataPacket::appendRowConvertsValues() {
    QFETCH(PacketField, field);
    QFETCH(QVariant, given);
    QFETCH(QVariant, stored);
    DataPacket packet({field});
    packet.appendRow({given});
    const QVariant value = packet.rows().at(0).at(0);
    // QVariant equality converts between numeric types, so 12 and 12.0 compare equal. Only the
    // type check shows that the value was converted and not just kept as given.
    QCOMPARE(value.typeId(), stored.typeId());
    QCOMPARE(value, stored);
}

// Values come from C++ here, so a wrong type is reported by its Qt name, such as QString, and not
// by the JSON wording "veio texto". The packet starts empty, so the refused row is "linha 1".
void TestDataPacket::appendRowRefuses_data() {
    QTest::addColumn<QList<PacketField>>("fields");
    QTest::addColumn<QVariantList>("row");
    QTest::addColumn<QString>("expected");

    const QList<PacketField> fields{{u"A"_s, FieldType::FixedString, 1},
                                    {u"F"_s, FieldType::Float, 0},
                                    {u"I"_s, FieldType::Integer, 0},
                                    {u"B"_s, FieldType::Boolean, 0}};
    QTest::newRow("short row") << fields << QVariantList{u"S"_s}
                               << u"linha 1: 1 valores para 4 campos"_s;
    QTest::newRow("text too long")
        << fields << QVariantList{u"SN"_s, 1.0, 1, true}
        << u"linha 1, campo 1 (A): texto com 2 caracteres excede o tamanho 1"_s;
    QTest::newRow("number as a text") << fields << QVariantList{u"S"_s, u"1"_s, 1, true}
                                      << u"linha 1, campo 2 (F): valor de tipo QString"_s;
    QTest::newRow("NaN") << fields << QVariantList{u"S"_s, std::nan(""), 1, true}
                         << u"campo 2 (F): número não finito"_s;
    QTest::newRow("fraction into an integer")
        << fields << QVariantList{u"S"_s, 1.0, 1.5, true} << u"campo 3 (I): número não inteiro"_s;
    // The largest unsigned 64-bit value, 18446744073709551615, would become -1 in a plain cast to
    // signed, so it must be refused before any conversion.
    QTest::newRow("unsigned beyond 64-bit signed")
        << fields
        << QVariantList{u"S"_s, 1.0, QVariant::fromValue(std::numeric_limits<quint64>::max()), true}
        << u"campo 3 (I): inteiro fora do intervalo"_s;
    QTest::newRow("flag text into a boolean") << fields << QVariantList{u"S"_s, 1.0, 1, u"S"_s}
                                              << u"campo 4 (B): valor de tipo QString"_s;
    // The last two rows have bad field definitions with values that would fit. The definitions are
    // judged when a row is appended, so their message names a field and no row.
    QTest::newRow("string kind without size")
        << QList<PacketField>{{u"A"_s, FieldType::String, 0}} << QVariantList{u""_s}
        << u"campo 1 (A): tamanho deve ser maior que zero"_s;
    QTest::newRow("duplicate names")
        << QList<PacketField>{{u"A"_s, FieldType::Float, 0}, {u"a"_s, FieldType::Float, 0}}
        << QVariantList{1.0, 2.0} << u"campo 2 (a): nome repetido"_s;
}

void TestDataPacket::appendRowRefuses() {
    QFETCH(QList<PacketField>, fields);
    QFETCH(QVariantList, row);
    QFETCH(QString, expected);
    // Built outside the try block: the constructor has to accept even the bad definitions, and a
    // DataError thrown here would fail the test.
    DataPacket packet(fields);
    try {
        packet.appendRow(row);
        QFAIL("row accepted");
    } catch (const DataError &error) {
        QVERIFY2(error.message().contains(expected), qPrintable(error.message()));
    }
    // A refused row must leave nothing behind, even when the fault sits in its last value and the
    // earlier ones were fine. The packet still has its fields, so isEmpty speaks of rows.
    QVERIFY(packet.isEmpty());
}

void TestDataPacket::lookupsIgnoreCase() {
    const DataPacket packet = DataPacket::fromJsonText(kRichPacket);
    // Indexes start at 0, unlike the numbers in error messages, so the fourth field is 3. An
    // unknown name gives -1.
    QCOMPARE(packet.fieldIndex(u"nrordcnfmes"_s), 3);
    QCOMPARE(packet.fieldIndex(u"NRSEQCNFMES"_s), -1);

    // An object counts as a packet only when both "fields" and "rows" are there as lists. One key
    // alone is not enough, nor is a "rows" that holds a text.
    QVERIFY(DataPacket::looksLikePacket(QJsonDocument::fromJson(kRichPacket).object()));
    QVERIFY(!DataPacket::looksLikePacket(QJsonObject{{u"fields"_s, QJsonArray()}}));
    QVERIFY(!DataPacket::looksLikePacket(
        QJsonObject{{u"fields"_s, QJsonArray()}, {u"rows"_s, u"none"_s}}));
}

// Supplies main with a QCoreApplication, so the tests run without a display. The moc output is
// included below because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestDataPacket)
#include "tst_datapacket.moc"
