/*
 * Checks the message catalogue, which maps keys to texts from rows of the form key|text. The tests
 * build pla::TMessages from one shared catalogue, look texts up with Msg() and contains(), and
 * compare rows() with what went in. They also pin down that unknown keys and malformed rows throw
 * pla::ProgrammingError, and that a refused setRows() changes nothing.
 */
#include <core/exceptions.h>
#include <core/messages.h>

#include <QTest>

using namespace Qt::StringLiterals;

namespace {

// The rows cover the edge cases: bars inside a text, two keys that differ only in case, an empty
// text and an accented key. Keys and texts split at the first bar, so "pipes|antes|depois|fim" has
// the text "antes|depois|fim".
const QStringList catalogue = {
    u"Data_inf|Data deve ser informada."_s,
    u"DATA_FORA|Data informada fora do período permitido (%s a %s)."_s,
    u"pipes|antes|depois|fim"_s,
    u"dup|primeira"_s,
    u"DUP|segunda"_s,
    u"vazio|"_s,
    u"Ação|Acentuada"_s,
};

} // namespace

class TestMessages : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void lookup_data();
    void lookup();
    void unknownKey_data();
    void unknownKey();
    void rowsKeptInOrder();
    void badRow_data();
    void badRow();
    void setRowsReplaces();
};

void TestMessages::lookup_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");
    QTest::newRow("as written") << u"Data_inf"_s << u"Data deve ser informada."_s;
    QTest::newRow("upper case") << u"DATA_INF"_s << u"Data deve ser informada."_s;
    QTest::newRow("lower case") << u"data_fora"_s
                                << u"Data informada fora do período permitido (%s a %s)."_s;
    QTest::newRow("bars after the first") << u"PIPES"_s << u"antes|depois|fim"_s;
    // The catalogue holds "dup" and then "DUP". Since case is ignored these are one key, and the
    // earlier row wins whichever way it is asked for.
    QTest::newRow("duplicate: first wins") << u"dup"_s << u"primeira"_s;
    QTest::newRow("duplicate in other case") << u"Dup"_s << u"primeira"_s;
    QTest::newRow("empty text") << u"vazio"_s << QString();
    // Folding case must cover letters beyond ASCII, as the row is stored under "Ação".
    QTest::newRow("accented key") << u"AÇÃO"_s << u"Acentuada"_s;
}

void TestMessages::lookup() {
    QFETCH(QString, key);
    QFETCH(QString, text);
    const pla::TMessages messages(catalogue);
    QCOMPARE(messages.Msg(key), text);
    QVERIFY(messages.contains(key));
}

void TestMessages::unknownKey_data() {
    QTest::addColumn<QString>("key");
    QTest::newRow("absent") << u"XYZ"_s;
    QTest::newRow("prefix of a key") << u"Data"_s;
    // The bar separates and is not part of the key, so a search on the raw start of a row would
    // wrongly succeed here.
    QTest::newRow("key with its bar") << u"Data_inf|"_s;
    QTest::newRow("a text, not a key") << u"primeira"_s;
}

void TestMessages::unknownKey() {
    QFETCH(QString, key);
    const pla::TMessages messages(catalogue);
    QVERIFY(!messages.contains(key));
    try {
        messages.Msg(key);
        QFAIL("an unknown key gave a text");
    } catch (const pla::ProgrammingError &error) {
        QCOMPARE(error.message(), u"Chave de mensagem desconhecida: "_s + key);
    }
}

void TestMessages::rowsKeptInOrder() {
    const pla::TMessages messages(catalogue);
    // rows() returns the input unchanged, including the duplicate that lookups cannot reach.
    QCOMPARE(messages.rows(), catalogue);
    QVERIFY_THROWS_EXCEPTION(pla::ProgrammingError, pla::TMessages().Msg(u"Data_inf"_s));
}

void TestMessages::badRow_data() {
    QTest::addColumn<QString>("row");
    QTest::newRow("no bar") << u"semBarra"_s;
    QTest::newRow("no key") << u"|texto sem chave"_s;
    QTest::newRow("blank key") << u"   |texto"_s;
    QTest::newRow("empty row") << QString();
}

void TestMessages::badRow() {
    QFETCH(QString, row);
    // The bad row comes second, after a good one, so checking just the first row would not be
    // enough.
    QVERIFY_THROWS_EXCEPTION(pla::ProgrammingError, pla::TMessages({u"A|1"_s, row}));

    // A refused catalogue leaves the former one in place.
    pla::TMessages messages(catalogue);
    try {
        // "NOVA" is valid and precedes the bad row. It must not be found afterwards, so the rows
        // have to be checked before the stored ones are replaced.
        messages.setRows({u"NOVA|texto"_s, row});
        QFAIL("a bad row was accepted");
    } catch (const pla::ProgrammingError &error) {
        QVERIFY2(error.message().contains(u'"' + row + u'"'), qPrintable(error.message()));
    }
    QCOMPARE(messages.rows(), catalogue);
    QCOMPARE(messages.Msg(u"data_inf"_s), u"Data deve ser informada."_s);
    QVERIFY(!messages.contains(u"NOVA"_s));
}

void TestMessages::setRowsReplaces() {
    pla::TMessages messages(catalogue);
    // The new rows take the place of the old ones and are not merged with them.
    messages.setRows({u"B|2"_s});
    QCOMPARE(messages.Msg(u"b"_s), u"2"_s);
    QVERIFY(!messages.contains(u"Data_inf"_s));
    QCOMPARE(messages.rows(), QStringList{u"B|2"_s});
}

QTEST_GUILESS_MAIN(TestMessages)
#include "tst_messages.moc"
