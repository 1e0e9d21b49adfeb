#include <framework/screencursor.h>

#include <QCursor>
#include <QGuiApplication>
#include <QtTest>

using namespace pla::fw;

class TestScreenCursor : public QObject {
    Q_OBJECT

    static int overrideDepth() {
        // Counted by popping, then put back as found.
        QList<QCursor> stack;
        while (QGuiApplication::overrideCursor()) {
            stack.prepend(*QGuiApplication::overrideCursor());
            QGuiApplication::restoreOverrideCursor();
        }
        for (const QCursor &c : std::as_const(stack))
            QGuiApplication::setOverrideCursor(c);
        return int(stack.size());
    }

private Q_SLOTS:
    void hourglassIsOneOverrideAndDefaultClearsAll() {
        setScreenCursor(crHourGlass);
        setScreenCursor(crHourGlass); // a property, not a stack
        QCOMPARE(screenCursor(), crHourGlass);
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        QCOMPARE(overrideDepth(), 1);

        QGuiApplication::setOverrideCursor(Qt::BusyCursor); // left behind by someone else
        setScreenCursor(crDefault);
        QCOMPARE(screenCursor(), crDefault);
        QCOMPARE(overrideDepth(), 0);
    }

    void modalScopeShowsNormalCursorAndPutsBack() {
        setScreenCursor(crHourGlass);
        {
            NormalCursorScope scope;
            QCOMPARE(QGuiApplication::overrideCursor(), nullptr);
        }
        QCOMPARE(screenCursor(), crHourGlass);
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::WaitCursor);
        setScreenCursor(crDefault);
    }
};

QTEST_MAIN(TestScreenCursor)
#include "tst_screencursor.moc"
