#include <framework/busyindicator.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QLineEdit>
#include <QVBoxLayout>
#include <QtTest>

using namespace pla::fw;
using namespace Qt::StringLiterals;

namespace {

// Counts focus events that reach any widget of a window.
class FocusEventCounter : public QObject {
public:
    int events = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override {
        if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut ||
            event->type() == QEvent::WindowDeactivate)
            ++events;
        return QObject::eventFilter(watched, event);
    }
};

QWidget *busyWindowOf(QWidget *mainForm) {
    for (QWidget *w : mainForm->findChildren<QWidget *>()) {
        if (w->isWindow() && w->isVisible())
            return w;
    }
    return nullptr;
}

} // namespace

class TestBusyIndicator : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void showsAnimatedWithoutTakingFocus_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("caption");
        QTest::newRow("connecting") << int(aviConnecting) << u"Conectando ao servidor..."_s;
        QTest::newRow("working") << int(aviWorking) << u"Processando..."_s;
    }
    void showsAnimatedWithoutTakingFocus() {
        QFETCH(int, kind);
        QFETCH(QString, caption);
        QDialog form;
        auto *edit = new QLineEdit(&form);
        (new QVBoxLayout(&form))->addWidget(edit);
        form.resize(600, 400);
        form.show();
        form.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&form));
        edit->setFocus();

        FocusEventCounter counter;
        qApp->installEventFilter(&counter);
        int focusChanges = 0;
        // The context dies with this row: a focus change after it (when the
        // next row's form shows) must not reach this row's local.
        QObject rowContext;
        connect(qApp, &QApplication::focusChanged, &rowContext, [&focusChanges] { ++focusChanges; });

        ActiveShowAvi(&form, kind);
        QVERIFY(isBusyIndicatorVisible());
        QCOMPARE(busyIndicatorCaption(), caption);
        QWidget *busy = busyWindowOf(&form);
        QVERIFY(busy);
        QVERIFY((busy->geometry().center() - form.frameGeometry().center()).manhattanLength() <= 2);

        // It turns: two pictures a few frames apart differ.
        const QImage first = busy->grab().toImage();
        QTest::qWait(200);
        const QImage later = busy->grab().toImage();
        QVERIFY(first != later);

        DeactiveShowAvi();
        QCoreApplication::processEvents();
        qApp->removeEventFilter(&counter);
        QVERIFY(!isBusyIndicatorVisible());
        QCOMPARE(counter.events, 0);
        QCOMPARE(focusChanges, 0);
        QCOMPARE(QApplication::activeWindow(), &form);
        QCOMPARE(QApplication::focusWidget(), edit);
    }

    // The last call wins; one hide ends it; more hides do nothing.
    void lastShowWinsAndHidingIsHarmless() {
        DeactiveShowAvi();
        QVERIFY(!isBusyIndicatorVisible());
        QDialog form;
        form.show();
        ActiveShowAvi(&form, aviConnecting);
        ActiveShowAvi(&form, aviWorking);
        QCOMPARE(busyIndicatorCaption(), u"Processando..."_s);
        DeactiveShowAvi();
        QVERIFY(!isBusyIndicatorVisible());
        DeactiveShowAvi();
        ActiveShowAvi(nullptr, aviWorking); // no main form: still shown
        QVERIFY(isBusyIndicatorVisible());
        DeactiveShowAvi();
        QVERIFY(!isBusyIndicatorVisible());
    }
};

QTEST_MAIN(TestBusyIndicator)
#include "tst_busyindicator.moc"
