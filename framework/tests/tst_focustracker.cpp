#include <framework/eventdispatcher.h>
#include <framework/focustracker.h>
#include <framework/messagedlg.h>

#include <core/exceptions.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>

using namespace pla::fw;
using namespace Qt::StringLiterals;

namespace {

// A dialog like the import screen's: a panel holding two edits inside a
// group, and an edit outside both. Tab order: branch, service, dest.
struct Screen {
    QDialog dialog;
    QWidget *group = new QWidget(&dialog);
    QWidget *panel = new QWidget(group);
    QLineEdit *branch = new QLineEdit(panel);
    QLineEdit *service = new QLineEdit(panel);
    QLineEdit *dest = new QLineEdit(&dialog);
    FocusTracker *tracker = nullptr;
    QStringList log;

    Screen() {
        branch->setObjectName(QStringLiteral("branch"));
        service->setObjectName(QStringLiteral("service"));
        dest->setObjectName(QStringLiteral("dest"));
        panel->setObjectName(QStringLiteral("panel"));
        group->setObjectName(QStringLiteral("group"));
        auto *panelLayout = new QVBoxLayout(panel);
        panelLayout->addWidget(branch);
        panelLayout->addWidget(service);
        auto *groupLayout = new QVBoxLayout(group);
        groupLayout->addWidget(panel);
        auto *layout = new QVBoxLayout(&dialog);
        layout->addWidget(group);
        layout->addWidget(dest);

        tracker = new FocusTracker(&dialog);
        for (QWidget *w : {static_cast<QWidget *>(branch), static_cast<QWidget *>(service),
                           static_cast<QWidget *>(dest), panel, group}) {
            tracker->setExitHandler(w, [this, w] { log.append(u"exit " + w->objectName()); });
            tracker->setEnterHandler(w, [this, w] { log.append(u"enter " + w->objectName()); });
        }
    }

    bool showWithFocusOn(QWidget *control) {
        dialog.show();
        dialog.activateWindow();
        if (!QTest::qWaitForWindowActive(&dialog))
            return false;
        control->setFocus();
        log.clear();
        return QApplication::focusWidget() == control;
    }
};

} // namespace

class TestFocusTracker : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void moveRunsExitsInnermostFirstThenEnter_data() {
        QTest::addColumn<QString>("to");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("within the panel")
            << QStringLiteral("service") << QStringList{u"exit branch"_s, u"enter service"_s};
        QTest::newRow("out of panel and group")
            << QStringLiteral("dest")
            << QStringList{u"exit branch"_s, u"exit panel"_s, u"exit group"_s, u"enter dest"_s};
    }
    void moveRunsExitsInnermostFirstThenEnter() {
        QFETCH(QString, to);
        QFETCH(QStringList, expected);
        Screen s;
        QVERIFY(s.showWithFocusOn(s.branch));
        QWidget *target = s.dialog.findChild<QWidget *>(to);
        if (to == u"service")
            QTest::keyClick(s.branch, Qt::Key_Tab);
        else
            QTest::mouseClick(target, Qt::LeftButton);
        QCOMPARE(QApplication::focusWidget(), target);
        QCOMPARE(s.log, expected);
        QCOMPARE(s.tracker->activeControl(), target);

        // Entering the panel again from outside runs its enters outermost first.
        if (to == u"dest") {
            s.log.clear();
            QTest::keyClick(s.dest, Qt::Key_Backtab);
            QCOMPARE(QApplication::focusWidget(), s.service);
            QCOMPARE(s.log, (QStringList{u"exit dest"_s, u"enter group"_s, u"enter panel"_s,
                                         u"enter service"_s}));
        }
    }

    // Where the focus ends after a refused move: back on the control left,
    // or where the failing handler put it; later exits and the enter do not run.
    void refusedMoveStopsAndSettlesFocus_data() {
        QTest::addColumn<QString>("failingExit");
        QTest::addColumn<QString>("handlerFocus"); // empty: the handler moves nothing
        QTest::addColumn<QString>("focusAfter");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("control refuses")
            << QStringLiteral("branch") << QString() << QStringLiteral("branch")
            << QStringList{u"exit branch"_s};
        QTest::newRow("panel refuses")
            << QStringLiteral("panel") << QString() << QStringLiteral("branch")
            << QStringList{u"exit branch"_s, u"exit panel"_s};
        QTest::newRow("panel sends focus to service")
            << QStringLiteral("panel") << QStringLiteral("service") << QStringLiteral("service")
            << QStringList{u"exit branch"_s, u"exit panel"_s};
    }
    void refusedMoveStopsAndSettlesFocus() {
        QFETCH(QString, failingExit);
        QFETCH(QString, handlerFocus);
        QFETCH(QString, focusAfter);
        QFETCH(QStringList, expected);
        Screen s;
        QWidget *failing = s.dialog.findChild<QWidget *>(failingExit);
        QWidget *sendTo =
            handlerFocus.isEmpty() ? nullptr : s.dialog.findChild<QWidget *>(handlerFocus);
        s.tracker->setExitHandler(failing, [&s, failing, sendTo] {
            s.log.append(u"exit " + failing->objectName());
            if (sendTo)
                sendTo->setFocus(); // noted, not a move of its own
            throw pla::CheckFailure(QStringLiteral("Filial não cadastrada."));
        });
        QVERIFY(s.showWithFocusOn(s.branch));
        QTest::mouseClick(s.dest, Qt::LeftButton);

        QWidget *expectedFocus = s.dialog.findChild<QWidget *>(focusAfter);
        QCOMPARE(QApplication::focusWidget(), expectedFocus);
        QCOMPARE(s.tracker->activeControl(), expectedFocus);
        QCOMPARE(s.log, expected);

        // The next move starts from where the focus settled.
        s.log.clear();
        QTest::mouseClick(s.dest, Qt::LeftButton);
        QCOMPARE(s.log.value(0), u"exit " + focusAfter);
    }

    // A box opened and closed from outside any handler is no move, and the
    // dialog gets back activation and its control (Qt leaves neither).
    void modalBoxIsNoMoveAndFocusComesBack() {
        Screen s;
        QVERIFY(s.showWithFocusOn(s.service));
        bool boxSeen = false;
        QTimer::singleShot(0, this, [&] {
            QWidget *box = QApplication::activeModalWidget();
            boxSeen = qobject_cast<QMessageBox *>(box) != nullptr;
            QTest::keyClick(box, Qt::Key_Return);
        });
        MessageDlg(QStringLiteral("A importação foi realizada com sucesso."),
                   MsgDlgType::Information, mbOK, 0);
        QVERIFY(boxSeen);
        QTRY_COMPARE(QApplication::activeWindow(), &s.dialog);
        QCOMPARE(QApplication::focusWidget(), s.service);
        QCOMPARE(s.tracker->activeControl(), s.service);
        QCOMPARE(s.log, QStringList{});

        // And the tracker still sees real moves afterwards.
        QTest::keyClick(s.service, Qt::Key_Tab);
        QCOMPARE(s.log, (QStringList{u"exit service"_s, u"exit panel"_s, u"exit group"_s,
                                     u"enter dest"_s}));
    }

    // An exit check that shows a real error box (MensErro): after the box the
    // focus is on the control left, the window active, and nothing else ran.
    void failedCheckWithRealBoxKeepsFocusOnControl() {
        Screen s;
        s.tracker->setExitHandler(s.branch, [&s] {
            s.log.append(u"exit branch"_s);
            MensErro(QStringLiteral("Filial deve ser informada."));
        });
        QVERIFY(s.showWithFocusOn(s.branch));
        QStringList boxes;
        QTimer closer;
        connect(&closer, &QTimer::timeout, this, [&] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                boxes.append(box->text());
                QTest::keyClick(box, Qt::Key_Return);
            }
        });
        closer.start(10);
        QTest::keyClick(s.branch, Qt::Key_Tab);
        QTest::qWait(50);
        closer.stop();

        QCOMPARE(boxes, QStringList{u"Filial deve ser informada."_s});
        QCOMPARE(s.log, QStringList{u"exit branch"_s});
        QTRY_COMPARE(QApplication::activeWindow(), &s.dialog);
        QCOMPARE(QApplication::focusWidget(), s.branch);
        QCOMPARE(s.tracker->activeControl(), s.branch);
    }

    void forWidgetFindsTheDialogsTracker() {
        Screen s;
        QCOMPARE(FocusTracker::forWidget(s.service), s.tracker);
        QLineEdit elsewhere;
        QCOMPARE(FocusTracker::forWidget(&elsewhere), nullptr);
    }
};

QTEST_MAIN(TestFocusTracker)
#include "tst_focustracker.moc"
