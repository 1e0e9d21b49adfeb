/*
 * Opens the modal pick list over a small dataset of branches and plays the user in it. Pesquisar
 * blocks until the list closes, so a test first queues its steps with onPickList and then makes
 * the call; the steps run inside it, act on the dialog and copy what they see into locals of the
 * test. The checks follow once the call has returned: its result tells a pick from a cancel, and
 * RecNo tells where the dataset was left.
 */
#include <framework/widgets/picklist.h>

#include <core/clientdataset.h>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <QtTest>
#include <functional>

using namespace pla::fw;
using pla::FieldType;
using namespace Qt::StringLiterals;

namespace {

// Branches with a hidden note column that the filter must not search.
struct Branches {
    // Declared before source, which takes its address: members are built in this order and
    // destroyed in reverse, so the source goes first.
    pla::TClientDataSet data;
    pla::TDataSource source{&data};

    Branches() {
        data.addField({u"CDFILIAL"_s, FieldType::String, 4, u"Código"_s});
        data.addField({u"NMFILIAL"_s, FieldType::String, 40, u"Nome"_s});
        pla::FieldDef note{u"NOTA"_s, FieldType::String, 20};
        // Keeps the note out of the list's columns while its values stay in the data; "segredo" in
        // the first row is the text a search must miss.
        note.visible = false;
        data.addField(note);
        pla::DataPacket packet({{u"CDFILIAL"_s, FieldType::String, 4},
                                {u"NMFILIAL"_s, FieldType::String, 40},
                                {u"NOTA"_s, FieldType::String, 20}});
        packet.appendRow({u"0001"_s, u"São Paulo"_s, u"segredo"_s});
        packet.appendRow({u"0002"_s, u"Campinas"_s, QString()});
        packet.appendRow({u"0003"_s, u"Santos"_s, QString()});
        packet.appendRow({u"0010"_s, u"SÃO JOSÉ"_s, QString()});
        data.SetData(packet);
    }
};

void typeText(QWidget *widget, const QString &text) {
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Runs steps on the pick list once it shows; a list left open is closed so
// that a failed check cannot hang the test.
void onPickList(std::function<void(QDialog *)> steps) {
    // The zero timer fires when an event loop next runs, which is the list's own loop inside
    // Pesquisar. The lambda holds a copy of steps because onPickList has returned by then; the
    // test's locals that steps refers to are still alive, as the test is waiting in Pesquisar.
    QTimer::singleShot(0, [steps] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog || dialog->objectName() != u"pickListDialog"_s) {
            QFAIL("no pick list shown");
            return;
        }
        if (QTest::qWaitForWindowActive(dialog))
            steps(dialog);
        else
            QFAIL("the pick list did not become active");
        // Steps that picked or cancelled have closed the list already. Steps that just looked
        // leave it open, and reject() then makes Pesquisar return false, which is why those tests
        // expect no pick.
        if (dialog->isVisible())
            dialog->reject();
    });
}

QStringList shownCodes(QDialog *dialog) {
    auto *view = dialog->findChild<QTableView *>(u"pickList"_s);
    QStringList codes;
    // Counts the rows of the view's model, so rows the filter has taken out are missing; column 0
    // holds the code.
    for (int row = 0; row < view->model()->rowCount(); ++row)
        codes.append(view->model()->index(row, 0).data().toString());
    return codes;
}

QLineEdit *filterOf(QDialog *dialog) {
    return dialog->findChild<QLineEdit *>(u"pickFilter"_s);
}

} // namespace

class TestPickList : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void listShowsVisibleFieldsAndStartsOnTheCurrentRow() {
        Branches branches;
        // Positions count from 0, so 2 is the third row, "0003".
        branches.data.MoveTo(2);
        QStringList headings;
        QString selected;
        QString title;
        onPickList([&](QDialog *dialog) {
            auto *view = dialog->findChild<QTableView *>(u"pickList"_s);
            for (int c = 0; c < view->model()->columnCount(); ++c)
                headings.append(view->model()->headerData(c, Qt::Horizontal).toString());
            selected = view->currentIndex().siblingAtColumn(0).data().toString();
            title = dialog->windowTitle();
        });
        QVERIFY(!Pesquisar(&branches.source, u"Filial"_s, false, true));
        QCOMPARE(headings, (QStringList{u"Código"_s, u"Nome"_s}));
        QCOMPARE(selected, u"0003"_s);
        QCOMPARE(title, u"Filial"_s);
    }

    void typingNarrowsTheList_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QStringList>("codes");
        // "sao" has to find both "São Paulo" and "SÃO JOSÉ", so case and accents are levelled on
        // the data's side too.
        QTest::newRow("accents and case ignored") << u"sao"_s << QStringList{u"0001"_s, u"0010"_s};
        QTest::newRow("accented query") << u"JOSÉ"_s << QStringList{u"0010"_s};
        QTest::newRow("inside a word") << u"ampi"_s << QStringList{u"0002"_s};
        QTest::newRow("code column") << u"0003"_s << QStringList{u"0003"_s};
        QTest::newRow("all match")
            << u"00"_s << QStringList{u"0001"_s, u"0002"_s, u"0003"_s, u"0010"_s};
        QTest::newRow("hidden column not searched") << u"segredo"_s << QStringList();
    }

    void typingNarrowsTheList() {
        QFETCH(QString, typed);
        QFETCH(QStringList, codes);
        Branches branches;
        QStringList shown;
        QString focused;
        onPickList([&](QDialog *dialog) {
            // Read before any typing, to show that the list opens with the filter focused.
            focused = QApplication::focusWidget()->objectName();
            typeText(filterOf(dialog), typed);
            shown = shownCodes(dialog);
        });
        QVERIFY(!Pesquisar(&branches.source, u"Filial"_s, false, true));
        QCOMPARE(focused, u"pickFilter"_s);
        QCOMPARE(shown, codes);
    }

    void enterPicksAndPositionsTheDataset_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("downs");
        QTest::addColumn<int>("position");
        // The expected position is the row's place in the dataset, not in the narrowed list:
        // "santos" leaves one row, first in the list but 2 in the dataset.
        QTest::newRow("first match") << u"santos"_s << 0 << 2;
        // "são" leaves "0001" and "0010"; one Down moves from the first to the second, which is
        // row 3 of the dataset.
        QTest::newRow("moved down while typing") << u"são"_s << 1 << 3;
        QTest::newRow("no typing") << QString() << 2 << 2;
    }

    void enterPicksAndPositionsTheDataset() {
        QFETCH(QString, typed);
        QFETCH(int, downs);
        QFETCH(int, position);
        Branches branches;
        onPickList([&](QDialog *dialog) {
            QLineEdit *filter = filterOf(dialog);
            typeText(filter, typed);
            // Down and Return go to the filter, not the view, so the selection must move while the
            // focus stays in the filter.
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(filter, Qt::Key_Down);
            QTest::keyClick(filter, Qt::Key_Return);
        });
        QVERIFY(Pesquisar(&branches.source, u"Filial"_s, false, true));
        QCOMPARE(branches.data.RecNo(), position);
    }

    void doubleClickPicks() {
        Branches branches;
        onPickList([&](QDialog *dialog) {
            auto *view = dialog->findChild<QTableView *>(u"pickList"_s);
            // Row 1 is "Campinas". visualRect gives viewport coordinates, so the clicks must go to
            // viewport() and not to the view itself.
            const QRect cell = view->visualRect(view->model()->index(1, 1));
            QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, cell.center());
        });
        QVERIFY(Pesquisar(&branches.source, u"Filial"_s, false, true));
        QCOMPARE(branches.data.RecNo(), 1);
    }

    void escCancelsAndLeavesTheDatasetAlone() {
        Branches branches;
        // Starts on row 1 because "san" matches just "Santos" in row 2; a list that moved the
        // dataset while filtering would show up as a changed RecNo.
        branches.data.MoveTo(1);
        onPickList([&](QDialog *dialog) {
            QLineEdit *filter = filterOf(dialog);
            typeText(filter, u"san"_s);
            QTest::keyClick(filter, Qt::Key_Escape);
        });
        QVERIFY(!Pesquisar(&branches.source, u"Filial"_s, false, true));
        QCOMPARE(branches.data.RecNo(), 1);
    }

    void enterWithNoMatchKeepsTheListOpen() {
        Branches branches;
        bool stillOpen = false;
        onPickList([&](QDialog *dialog) {
            QLineEdit *filter = filterOf(dialog);
            typeText(filter, u"xyz"_s);
            QTest::keyClick(filter, Qt::Key_Return);
            // Noted inside the steps, since the helper closes the list right after them and
            // Pesquisar then returns false either way.
            stillOpen = dialog->isVisible();
        });
        QVERIFY(!Pesquisar(&branches.source, u"Filial"_s, false, true));
        QVERIFY(stillOpen);
    }

    void emptyListShowsItsText_data() {
        QTest::addColumn<QString>("emptyError");
        QTest::addColumn<bool>("closedDataset");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("shown");
        // With no rows to pick from, Enter closes the list just as Esc does, unlike Enter on a
        // filter that matches nothing.
        QTest::newRow("given text, Enter") << u"Não há filial cadastrada."_s << false
                                           << int(Qt::Key_Return) << u"Não há filial cadastrada."_s;
        QTest::newRow("default text, Esc")
            << QString() << false << int(Qt::Key_Escape) << u"Não há registros."_s;
        QTest::newRow("closed dataset") << u"Nada."_s << true << int(Qt::Key_Return) << u"Nada."_s;
    }

    void emptyListShowsItsText() {
        QFETCH(QString, emptyError);
        QFETCH(bool, closedDataset);
        QFETCH(int, key);
        QFETCH(QString, shown);
        Branches branches;
        // Replaces the four branches with a packet of the same columns and no rows, so the dataset
        // is open but empty unless it is closed below.
        branches.data.SetData(pla::DataPacket({{u"CDFILIAL"_s, FieldType::String, 4},
                                               {u"NMFILIAL"_s, FieldType::String, 40},
                                               {u"NOTA"_s, FieldType::String, 20}}));
        if (closedDataset)
            branches.data.Close();
        QString label;
        bool closedByKey = false;
        onPickList([&](QDialog *dialog) {
            auto *empty = dialog->findChild<QLabel *>(u"pickEmpty"_s);
            // A label that exists but is hidden counts as no text, so the comparison with the
            // expected message fails.
            label = empty->isVisible() ? empty->text() : QString();
            // Sent to whichever widget has the focus, so the test does not depend on the filter
            // holding it in an empty list.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key(key));
            closedByKey = !dialog->isVisible();
        });
        QVERIFY(!Pesquisar(&branches.source, u"Filial"_s, false, true, emptyError));
        QCOMPARE(label, shown);
        QVERIFY(closedByKey);
    }

    void singleRowIsPickedAtOnceWhenAsked() {
        Branches branches;
        branches.data.SetFilter(u"CDFILIAL = '0003'"_s);
        branches.data.SetFiltered(true);
        // No steps are queued: with the third argument true, the one row left by the filter is
        // picked without a list.
        QVERIFY(Pesquisar(&branches.source, u"Filial"_s, true, true));
        QCOMPARE(branches.data.FieldByName(u"CDFILIAL"_s)->AsString(), u"0003"_s);
    }
};

QTEST_MAIN(TestPickList)
#include "tst_widgets_picklist.moc"
