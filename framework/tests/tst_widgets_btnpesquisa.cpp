#include <framework/adoibquery.h>
#include <framework/dbconnection.h>
#include <framework/focustracker.h>
#include <framework/messagedlg.h>
#include <framework/widgets/btnpesquisa.h>
#include <framework/widgets/buttonflat.h>
#include <framework/widgets/maskedit.h>

#include <core/clientdataset.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace pla::fw;
using pla::FieldType;
using namespace Qt::StringLiterals;

namespace {

void typeText(QWidget *widget, const QString &text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Answers the pick list once it shows: the steps get its filter edit and
// list; a list left open is cancelled. Records that a list was shown.
struct PickListDriver {
    bool shown = false;
    QStringList rows;

    void answer(std::function<void(QLineEdit *filter)> steps) {
        QTimer::singleShot(0, [this, steps] {
            auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
            if (!dialog || dialog->objectName() != u"pickListDialog"_s)
                return;
            shown = true;
            auto *view = dialog->findChild<QTableView *>(u"pickList"_s);
            for (int row = 0; row < view->model()->rowCount(); ++row)
                rows.append(view->model()->index(row, 0).data().toString());
            steps(dialog->findChild<QLineEdit *>(u"pickFilter"_s));
            if (dialog->isVisible())
                dialog->reject();
        });
    }
};

void pick(QLineEdit *filter, const QString &typed) {
    typeText(filter, typed);
    QTest::keyClick(filter, Qt::Key_Return);
}

// A screen with the branch edit, its search button and another edit, the
// focus tracker logging exits and enters.
struct Screen {
    QDialog dialog;
    TMaskEdit *branch = new TMaskEdit(&dialog);
    TBtnPesquisa *button = new TBtnPesquisa(&dialog);
    QLineEdit *other = new QLineEdit(&dialog);
    FocusTracker *tracker = new FocusTracker(&dialog);
    pla::TClientDataSet data;
    pla::TDataSource source{&data};
    QStringList log;

    Screen() {
        branch->setObjectName(u"branch"_s);
        other->setObjectName(u"other"_s);
        branch->SetEditMask(u">aaaa;0; "_s);
        branch->setGeometry(5, 5, 55, 21);
        button->setGeometry(62, 5, 21, 21);
        other->setGeometry(5, 40, 100, 21);
        dialog.resize(200, 80);
        button->SetAssociate(branch);
        button->SetDataSource(&source);
        button->Title = u"Filial"_s;
        for (QWidget *w : {static_cast<QWidget *>(branch), static_cast<QWidget *>(other)}) {
            tracker->setExitHandler(w, [this, w] { log.append(u"exit "_s + w->objectName()); });
            tracker->setEnterHandler(w, [this, w] { log.append(u"enter "_s + w->objectName()); });
        }
        data.addField({u"CDFILIAL"_s, FieldType::String, 4, u"Código"_s});
        data.addField({u"NMFILIAL"_s, FieldType::String, 40, u"Nome"_s});
        pla::DataPacket packet(
            {{u"CDFILIAL"_s, FieldType::String, 4}, {u"NMFILIAL"_s, FieldType::String, 40}});
        packet.appendRow({u"0001"_s, u"Matriz"_s});
        packet.appendRow({u"0002"_s, u"Campinas"_s});
        packet.appendRow({u"0003"_s, u"Santos"_s});
        data.SetData(packet);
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

    QString code() const { return data.FieldByName(u"CDFILIAL"_s)->AsString(); }
};

} // namespace

class TestBtnPesquisa : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        const QString path = m_dir.filePath(u"host.db"_s);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"setup"_s);
            db.setDatabaseName(path);
            QVERIFY(db.open());
            QSqlQuery q(db);
            QVERIFY(q.exec(u"CREATE TABLE FILIAL (CDFILIAL VARCHAR(4), NMFILIAL VARCHAR(40))"_s));
            QVERIFY(
                q.exec(u"INSERT INTO FILIAL VALUES ('0001', 'Matriz'), ('0002', 'Campinas')"_s));
        }
        QSqlDatabase::removeDatabase(u"setup"_s);
        pla::DatabaseSettings settings;
        settings.driver = u"QSQLITE"_s;
        settings.sqlitePath = path;
        dtmDBGeral().open(settings);
    }

    void searchRunsBeforeThenAfter_data() {
        QTest::addColumn<bool>("cancelBefore");
        QTest::addColumn<QString>("typed"); // empty: Esc in the list
        QTest::addColumn<bool>("listShown");
        QTest::addColumn<QStringList>("events");
        QTest::newRow("picked") << false << u"santos"_s << true
                                << QStringList{u"before"_s, u"after 0003"_s};
        QTest::newRow("list cancelled") << false << QString() << true << QStringList{u"before"_s};
        QTest::newRow("cancelled before")
            << true << u"santos"_s << false << QStringList{u"before"_s};
    }

    void searchRunsBeforeThenAfter() {
        QFETCH(bool, cancelBefore);
        QFETCH(QString, typed);
        QFETCH(bool, listShown);
        QFETCH(QStringList, events);
        Screen screen;
        QVERIFY(screen.showWithFocusOn(screen.branch));
        QStringList seen;
        screen.button->OnBeforePesq = [&](QObject *sender, bool &cancel) {
            QCOMPARE(sender, screen.button);
            seen.append(u"before"_s);
            cancel = cancelBefore;
        };
        screen.button->OnAfterPesq = [&](QObject *) { seen.append(u"after "_s + screen.code()); };
        PickListDriver driver;
        driver.answer([&](QLineEdit *filter) {
            if (typed.isEmpty())
                QTest::keyClick(filter, Qt::Key_Escape);
            else
                pick(filter, typed);
        });
        QTest::mouseClick(screen.button, Qt::LeftButton);
        QCOMPARE(seen, events);
        QCOMPARE(driver.shown, listShown);
        QApplication::processEvents(); // lets an unused driver timer expire
    }

    void ownClickReplacesTheSearch() {
        Screen screen;
        QVERIFY(screen.showWithFocusOn(screen.branch));
        int clicks = 0;
        bool before = false;
        screen.button->OnClick = [&] { ++clicks; };
        screen.button->OnBeforePesq = [&](QObject *, bool &) { before = true; };
        PickListDriver driver;
        driver.answer([](QLineEdit *) {});
        QTest::mouseClick(screen.button, Qt::LeftButton);
        QApplication::processEvents();
        QCOMPARE(clicks, 1);
        QVERIFY(!before);
        QVERIFY(!driver.shown);
    }

    void searchKeysInTheAssociatedEdit_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("inAssociate");
        QTest::addColumn<bool>("searched");
        QTest::newRow("F3 in the edit") << int(Qt::Key_F3) << true << true;
        QTest::newRow("F2 in the edit") << int(Qt::Key_F2) << true << true;
        QTest::newRow("F3 elsewhere") << int(Qt::Key_F3) << false << false;
        QTest::newRow("F4 in the edit") << int(Qt::Key_F4) << true << false;
    }

    void searchKeysInTheAssociatedEdit() {
        QFETCH(int, key);
        QFETCH(bool, inAssociate);
        QFETCH(bool, searched);
        Screen screen;
        QWidget *target = inAssociate ? static_cast<QWidget *>(screen.branch) : screen.other;
        QVERIFY(screen.showWithFocusOn(target));
        PickListDriver driver;
        driver.answer([](QLineEdit *filter) { pick(filter, u"campinas"_s); });
        QTest::keyClick(target, Qt::Key(key));
        QApplication::processEvents();
        QCOMPARE(driver.shown, searched);
        QCOMPARE(screen.code(), searched ? u"0002"_s : u"0001"_s);
    }

    void focusGoesBackToTheEdit_data() {
        QTest::addColumn<bool>("startInEdit");
        QTest::addColumn<bool>("beforeFails");
        QTest::addColumn<QString>("focusAfter");
        QTest::addColumn<QStringList>("moves");
        QTest::newRow("from the edit: no move") << true << false << u"branch"_s << QStringList();
        QTest::newRow("from another control")
            << false << false << u"branch"_s << QStringList{u"exit other"_s, u"enter branch"_s};
        QTest::newRow("before raised: focus kept") << false << true << u"other"_s << QStringList();
    }

    void focusGoesBackToTheEdit() {
        QFETCH(bool, startInEdit);
        QFETCH(bool, beforeFails);
        QFETCH(QString, focusAfter);
        QFETCH(QStringList, moves);
        Screen screen;
        QVERIFY(screen.showWithFocusOn(startInEdit ? static_cast<QWidget *>(screen.branch)
                                                   : screen.other));
        const MessageBoxResponder previous =
            setMessageBoxResponder([](const QString &, MsgDlgType) { return ModalResult::OK; });
        if (beforeFails)
            screen.button->OnBeforePesq = [](QObject *, bool &) {
                MensErro(u"Filial deve ser informada."_s);
            };
        PickListDriver driver;
        driver.answer([](QLineEdit *filter) { pick(filter, u"santos"_s); });
        QTest::mouseClick(screen.button, Qt::LeftButton);
        QApplication::processEvents();
        setMessageBoxResponder(previous);
        QCOMPARE(driver.shown, !beforeFails);
        QTRY_VERIFY(QApplication::focusWidget());
        QCOMPARE(QApplication::focusWidget()->objectName(), focusAfter);
        QCOMPARE(screen.log, moves);
    }

    void closedQueryIsOpenedAndAnOpenOneIsNot() {
        Screen screen;
        TADOIBQuery query;
        query.SQL = u"SELECT CDFILIAL, NMFILIAL FROM FILIAL ORDER BY CDFILIAL"_s;
        query.addField({u"CDFILIAL"_s, FieldType::String, 4});
        query.addField({u"NMFILIAL"_s, FieldType::String, 40});
        screen.source.SetDataSet(&query);
        QVERIFY(screen.showWithFocusOn(screen.branch));

        PickListDriver closed;
        closed.answer([](QLineEdit *filter) { QTest::keyClick(filter, Qt::Key_Escape); });
        QTest::mouseClick(screen.button, Qt::LeftButton);
        QVERIFY(query.Active());
        QCOMPARE(closed.rows, (QStringList{u"0001"_s, u"0002"_s}));

        // A branch added now shows only if the query were run again.
        QSqlQuery insert(dtmDBGeral().database());
        QVERIFY(insert.exec(u"INSERT INTO FILIAL VALUES ('0003', 'Santos')"_s));
        PickListDriver open;
        open.answer([](QLineEdit *filter) { QTest::keyClick(filter, Qt::Key_Escape); });
        QTest::mouseClick(screen.button, Qt::LeftButton);
        QCOMPARE(open.rows, (QStringList{u"0001"_s, u"0002"_s}));

        query.Close();
        PickListDriver reopened;
        reopened.answer([](QLineEdit *filter) { QTest::keyClick(filter, Qt::Key_Escape); });
        QTest::mouseClick(screen.button, Qt::LeftButton);
        QCOMPARE(reopened.rows, (QStringList{u"0001"_s, u"0002"_s, u"0003"_s}));
    }

    void flatButtonTakesNoFocus() {
        QDialog dialog;
        auto *edit = new QLineEdit(&dialog);
        auto *flat = new TButtonFlat(&dialog);
        auto *next = new QLineEdit(&dialog);
        edit->setGeometry(5, 5, 80, 21);
        flat->setGeometry(90, 5, 21, 21);
        next->setGeometry(115, 5, 80, 21);
        int clicks = 0;
        flat->OnClick = [&] { ++clicks; };
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        edit->setFocus();
        QTest::mouseClick(flat, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QCOMPARE(QApplication::focusWidget(), edit);
        QTest::keyClick(edit, Qt::Key_Tab); // the button is no tab stop
        QCOMPARE(QApplication::focusWidget(), next);
    }
};

QTEST_MAIN(TestBtnPesquisa)
#include "tst_widgets_btnpesquisa.moc"
