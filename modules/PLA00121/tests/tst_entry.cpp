// The module's entry as the host calls it: the parameter array, the flag
// byte, the cursor and the dialog's life inside IniProc.

#include "dialogfixture.h"
#include "entry/cli_pla00121.h"

#include <QApplication>
#include <QFileInfo>
#include <QTest>
#include <QTimer>

using namespace Qt::StringLiterals;
using namespace pla00121::test;

namespace {

int openDialogs() {
    int count = 0;
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (qobject_cast<TfrmImpTP *>(widget) != nullptr) {
            ++count;
        }
    }
    return count;
}

QVariant flagAddress(bool *flag) {
    return QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(flag));
}

} // namespace

class TestEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { DemoEnvironment::instance(); }
    void nullParameterDoesNothing();
    void badParameterArrays_data();
    void badParameterArrays();
    void launchShowsTheDialogAndClearsTheFlag();
    void hostLoaderFindsTheModule();
};

void TestEntry::nullParameterDoesNothing() {
    Boxes boxes;
    IniProc(QVariant());
    QCOMPARE(openDialogs(), 0);
    QVERIFY(boxes.texts.isEmpty());
}

void TestEntry::badParameterArrays_data() {
    static bool flag = true;
    QTest::addColumn<QVariant>("params");
    QTest::addColumn<QString>("fragment");

    QTest::newRow("not a list") << QVariant(u"0001"_s) << u"quatro valores"_s;
    QTest::newRow("three values") << QVariant(QVariantList{u"0001"_s, u"00001"_s, 45000.0})
                                  << u"vieram 3"_s;
    QTest::newRow("date not a date")
        << QVariant(QVariantList{u"0001"_s, u"00001"_s, u"amanhã"_s, flagAddress(&flag)})
        << u"posição 2"_s;
    QTest::newRow("address not a number")
        << QVariant(QVariantList{u"0001"_s, u"00001"_s, 45000.0, u"x"_s}) << u"posição 3"_s;
    QTest::newRow("null address") << QVariant(QVariantList{u"0001"_s, u"00001"_s, 45000.0,
                                                           QVariant::fromValue<qulonglong>(0)})
                                  << u"é nulo"_s;
    QTest::newRow("null branch")
        << QVariant(QVariantList{QVariant(), u"00001"_s, 45000.0, flagAddress(&flag)})
        << u"filial de destino (posição 0) não é um texto"_s;
    QTest::newRow("numeric branch")
        << QVariant(QVariantList{1, u"00001"_s, 45000.0, flagAddress(&flag)})
        << u"filial de destino (posição 0) não é um texto"_s;
    QTest::newRow("blank branch")
        << QVariant(QVariantList{u"  "_s, u"00001"_s, 45000.0, flagAddress(&flag)})
        << u"filial de destino (posição 0) está em branco"_s;
    QTest::newRow("null service")
        << QVariant(QVariantList{u"0001"_s, QVariant(), 45000.0, flagAddress(&flag)})
        << u"serviço de destino (posição 1) não é um texto"_s;
    QTest::newRow("empty service")
        << QVariant(QVariantList{u"0001"_s, QString(), 45000.0, flagAddress(&flag)})
        << u"serviço de destino (posição 1) está em branco"_s;
}

void TestEntry::badParameterArrays() {
    QFETCH(QVariant, params);
    QFETCH(QString, fragment);
    Boxes boxes;
    try {
        IniProc(params);
        QFAIL("a bad parameter array was accepted");
    } catch (const pla::DataError &error) {
        QVERIFY2(error.message().contains(fragment), qPrintable(error.message()));
    }
    // Refused before anything was created or changed.
    QCOMPARE(openDialogs(), 0);
    QCOMPARE(pla::fw::screenCursor(), pla::fw::crDefault);
    QVERIFY(!pla::fw::isBusyIndicatorVisible());
}

void TestEntry::launchShowsTheDialogAndClearsTheFlag() {
    Boxes boxes;
    bool flag = true; // the host's byte, set before the call
    const pla::TDateTime menuDate = pla::TDateTime::fromYmd(2024, 3, 10) + 0.75;

    struct Seen {
        bool active = false;
        bool flag = true;
        double menuDate = 0;
        QString branch, service, month;
        int cursorWhileOpen = -1;
    } seen;

    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        TfrmImpTP *form = frmImpTP.data();
        if (form == nullptr || !form->isVisible() || form->FPrimeiraVez || form->FQtdeDias == 0) {
            return;
        }
        poll.stop();
        seen.active = true;
        seen.flag = flag;
        seen.menuDate = form->FDtCardapio.value();
        seen.branch = form->medCdFilial->Text();
        seen.service = form->medCdServico->Text();
        seen.month = form->edtMesCardapio->text();
        seen.cursorWhileOpen = pla::fw::screenCursor();
        form->reject();
    });
    poll.start();

    IniProc(QVariantList{u"0001"_s, u"00001"_s, menuDate.value(), flagAddress(&flag)});

    QVERIFY(seen.active);
    QCOMPARE(seen.flag, false);                // cleared at the first activation
    QCOMPARE(seen.menuDate, menuDate.value()); // stored as given, time of day included
    QCOMPARE(seen.branch, u"0001"_s);
    QCOMPARE(seen.service, u"00001"_s);
    QCOMPARE(seen.month, u"fevereiro"_s);
    QCOMPARE(seen.cursorWhileOpen, pla::fw::crDefault);
    QCOMPARE(flag, false); // closed without importing
    QCOMPARE(pla::fw::screenCursor(), pla::fw::crDefault);
    QVERIFY2(boxes.texts.isEmpty(), qPrintable(boxes.texts.join(u" | "_s)));

    // The closed dialog is released.
    QTRY_COMPARE(openDialogs(), 0);
}

void TestEntry::hostLoaderFindsTheModule() {
    // The host's way in: the library by its screen code, IniProc by name.
    Boxes boxes;
    bool flag = true;
    QTimer closer;
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&closer] {
        if (frmImpTP && frmImpTP->isVisible() && frmImpTP->FQtdeDias != 0) {
            closer.stop();
            frmImpTP->reject();
        }
    });
    closer.start();
    pla::fw::LoadBPL(u"PLA00121"_s,
                     QVariantList{u"0001"_s, u"00001"_s, 45000.0, flagAddress(&flag)});
    QCOMPARE(flag, false);
    QVERIFY(QFileInfo::exists(pla::fw::modulePath(u"PLA00121"_s)));
}

QTEST_MAIN(TestEntry)
#include "tst_entry.moc"
