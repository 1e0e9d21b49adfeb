// The module's entry as the host calls it: the parameter array, the flag
// byte, the cursor and the dialog's life inside IniProc.

#include "dialogfixture.h"
#include "entry/cli_pla00121.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QScopeGuard>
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

// Runs action on the dialog that IniProc shows once its first activation
// is over, whatever lead time it fetched. A dialog that never gets there
// is rejected after a deadline, so the test fails instead of hanging.
class WhenActivated {
public:
    explicit WhenActivated(std::function<void(TfrmImpTP *form)> action)
        : m_action(std::move(action)) {
        QObject::connect(&m_poll, &QTimer::timeout, &m_poll, [this] { poll(); });
        m_poll.start(10);
        m_clock.start();
    }
    bool ran() const { return m_ran; }

private:
    void poll() {
        TfrmImpTP *form = frmImpTP.data();
        if (form == nullptr || !form->isVisible()) {
            return;
        }
        const bool activated =
            QApplication::activeWindow() == form && !form->FPrimeiraVez && !form->inFormActivate();
        if (!activated) {
            if (m_clock.elapsed() > 10000) {
                m_poll.stop();
                form->reject();
            }
            return;
        }
        m_poll.stop();
        m_ran = true;
        m_action(form);
    }

    std::function<void(TfrmImpTP *)> m_action;
    QTimer m_poll;
    QElapsedTimer m_clock;
    bool m_ran = false;
};

void setLeadDays(int days) {
    DemoEnvironment::instance().exec(u"UPDATE PARAMETRO SET QTDIASANTEC = %1"_s.arg(days));
}

} // namespace

class TestEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { DemoEnvironment::instance(); }
    void nullParameterDoesNothing();
    void badParameterArrays_data();
    void badParameterArrays();
    void launchShowsTheDialogAndClearsTheFlag_data();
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
    QTest::newRow("null branch") << QVariant(QVariantList{QVariant(), u"00001"_s, 45000.0,
                                                          flagAddress(&flag)})
                                 << u"filial de destino (posição 0) não é um texto"_s;
    QTest::newRow("numeric branch")
        << QVariant(QVariantList{1, u"00001"_s, 45000.0, flagAddress(&flag)})
        << u"filial de destino (posição 0) não é um texto"_s;
    QTest::newRow("blank branch") << QVariant(QVariantList{u"  "_s, u"00001"_s, 45000.0,
                                                           flagAddress(&flag)})
                                  << u"filial de destino (posição 0) está em branco"_s;
    QTest::newRow("null service") << QVariant(QVariantList{u"0001"_s, QVariant(), 45000.0,
                                                           flagAddress(&flag)})
                                  << u"serviço de destino (posição 1) não é um texto"_s;
    QTest::newRow("empty service")
        << QVariant(QVariantList{u"0001"_s, QString(), 45000.0, flagAddress(&flag)})
        << u"serviço de destino (posição 1) está em branco"_s;
}

void TestEntry::badParameterArrays() {
    QFETCH(QVariant, params);
    QFETCH(QString, fragment);
    Boxes boxes;
    // A dialog shown for an array that should have been refused is closed
    // at once: the test then fails instead of waiting in its modal loop.
    ModalWatch accepted([](QWidget *modal) { modal->close(); });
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

void TestEntry::launchShowsTheDialogAndClearsTheFlag_data() {
    QTest::addColumn<int>("leadDays");
    QTest::newRow("lead time 2") << 2;
    QTest::newRow("lead time 0") << 0;
}

void TestEntry::launchShowsTheDialogAndClearsTheFlag() {
    QFETCH(int, leadDays);
    setLeadDays(leadDays);
    const auto restore = qScopeGuard([] { setLeadDays(2); });
    Boxes boxes;
    bool flag = true; // the host's byte, set before the call
    const pla::TDateTime menuDate = pla::TDateTime::fromYmd(2024, 3, 10) + 0.75;

    struct Seen {
        bool flag = true;
        double menuDate = 0;
        QString branch, service, month;
        qint64 leadDays = -1;
        int cursorWhileOpen = -1;
    } seen;
    const WhenActivated activated([&](TfrmImpTP *form) {
        seen.flag = flag;
        seen.menuDate = form->FDtCardapio.value();
        seen.branch = form->medCdFilial->Text();
        seen.service = form->medCdServico->Text();
        seen.month = form->edtMesCardapio->text();
        seen.leadDays = form->FQtdeDias;
        seen.cursorWhileOpen = pla::fw::screenCursor();
        form->reject();
    });

    IniProc(QVariantList{u"0001"_s, u"00001"_s, menuDate.value(), flagAddress(&flag)});

    QVERIFY(activated.ran());
    QCOMPARE(seen.flag, false);                // cleared at the first activation
    QCOMPARE(seen.menuDate, menuDate.value()); // stored as given, time of day included
    QCOMPARE(seen.branch, u"0001"_s);
    QCOMPARE(seen.service, u"00001"_s);
    QCOMPARE(seen.month, u"fevereiro"_s);
    QCOMPARE(seen.leadDays, qint64(leadDays));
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
    const WhenActivated activated([](TfrmImpTP *form) { form->reject(); });
    pla::fw::LoadBPL(u"PLA00121"_s,
                     QVariantList{u"0001"_s, u"00001"_s, 45000.0, flagAddress(&flag)});
    QVERIFY(activated.ran());
    QCOMPARE(flag, false);
    QVERIFY(QFileInfo::exists(pla::fw::modulePath(u"PLA00121"_s)));
}

QTEST_MAIN(TestEntry)
#include "tst_entry.moc"
