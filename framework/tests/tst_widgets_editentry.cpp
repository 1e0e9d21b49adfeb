// How the framework's edits take the focus: entered by the keyboard (Tab,
// Shift+Tab, a caption's Alt+letter) the whole text is selected, so typing
// replaces it; a mouse click places the cursor where it lands.

#include <framework/focustracker.h>
#include <framework/widgets/dateeditplus.h>
#include <framework/widgets/label.h>
#include <framework/widgets/maskedit.h>

#include <core/dateformat.h>

#include <QDialog>
#include <QLineEdit>
#include <QtTest>

using namespace pla::fw;
using namespace Qt::StringLiterals;

namespace {

enum class Entry { Tab, Backtab, Shortcut };
// When the edit gets its value: before it is entered, or from the exit
// handler of the control left, which runs after the focus arrived (as
// leaving a month fills the period).
enum class Filled { Before, OnExit, AgainOnExit };

const QString kCodeMask = u">aaaa;0; "_s;
const QString kCode = u"0001"_s;
const QString kDate = u"01/11/2026"_s;

// A shown dialog: a plain edit, the edit under test with the caption
// "&Valor" naming it (Alt+V), and another plain edit, in that tab order.
struct Screen {
    QDialog dialog;
    QLineEdit *before = new QLineEdit(&dialog);
    TLabel *caption = new TLabel(u"&Valor"_s, &dialog);
    QLineEdit *edit = nullptr;
    QLineEdit *after = nullptr;
    FocusTracker *tracker = nullptr;

    // kind "code": a masked code edit; "date": a date edit.
    explicit Screen(const QString &kind) {
        if (kind == u"code"_s) {
            auto *code = new TMaskEdit(&dialog);
            code->SetEditMask(kCodeMask);
            edit = code;
        } else {
            edit = new TDateEditPlus(&dialog);
        }
        after = new QLineEdit(&dialog);
        caption->SetFocusControl(edit);
        before->setGeometry(5, 5, 120, 21);
        caption->setGeometry(5, 35, 60, 16);
        edit->setGeometry(70, 35, 120, 21);
        after->setGeometry(5, 70, 120, 21);
        dialog.resize(220, 110);
        tracker = new FocusTracker(&dialog);
    }

    bool show() {
        dialog.show();
        dialog.activateWindow();
        return QTest::qWaitForWindowActive(&dialog);
    }

    // The value the edit holds before it is entered.
    void fill() {
        if (auto *code = qobject_cast<TMaskEdit *>(edit))
            code->SetText(kCode);
        else
            static_cast<TDateEditPlus *>(edit)->SetDate(pla::StrToDate(kDate));
    }

    // The first x where a click puts the cursor at position, and the last.
    QPoint clickPointFor(int position) const {
        int first = -1;
        int last = -1;
        const int y = edit->height() / 2;
        for (int x = 0; x < edit->width(); ++x) {
            if (edit->cursorPositionAt(QPoint(x, y)) == position) {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        return QPoint((first + last) / 2, y);
    }
};

} // namespace

class TestEditEntry : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void keyboardEntrySelectsTheWholeText_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<Entry>("entry");
        QTest::addColumn<Filled>("filled");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");

        const QList<QPair<Entry, QString>> entries{{Entry::Tab, u"Tab"_s},
                                                   {Entry::Backtab, u"Shift+Tab"_s},
                                                   {Entry::Shortcut, u"Alt+V"_s}};
        const QList<QPair<Filled, QString>> fillings{
            {Filled::Before, QString()},
            {Filled::OnExit, u", filled by the exit of the control left"_s},
            {Filled::AgainOnExit, u", the same value written again on exit"_s}};
        for (const auto &[entry, name] : entries) {
            for (const auto &[filled, how] : fillings) {
                QTest::addRow("code, %s%s", qPrintable(name), qPrintable(how))
                    << u"code"_s << entry << filled << u"2"_s << u"2"_s;
                QTest::addRow("date, %s%s", qPrintable(name), qPrintable(how))
                    << u"date"_s << entry << filled << u"15112026"_s << u"15/11/2026"_s;
            }
        }
    }

    void keyboardEntrySelectsTheWholeText() {
        QFETCH(QString, kind);
        QFETCH(Entry, entry);
        QFETCH(Filled, filled);
        QFETCH(QString, typed);
        QFETCH(QString, result);

        Screen screen(kind);
        QVERIFY(screen.show());
        QLineEdit *from = entry == Entry::Backtab ? screen.after : screen.before;
        if (filled != Filled::OnExit)
            screen.fill();
        if (filled != Filled::Before)
            screen.tracker->setExitHandler(from, [&screen] { screen.fill(); });
        from->setFocus();
        QCOMPARE(QApplication::focusWidget(), from);

        switch (entry) {
        case Entry::Tab:
            QTest::keyClick(from, Qt::Key_Tab);
            break;
        case Entry::Backtab:
            QTest::keyClick(from, Qt::Key_Tab, Qt::ShiftModifier);
            break;
        case Entry::Shortcut:
            QTest::keyClick(from, Qt::Key_V, Qt::AltModifier);
            break;
        }
        QCOMPARE(QApplication::focusWidget(), screen.edit);
        QCOMPARE(screen.edit->selectedText(), kind == u"code"_s ? kCode : kDate);

        QTest::keyClicks(screen.edit, typed);
        QCOMPARE(screen.edit->displayText(), result);
    }

    void mouseClickPlacesTheCursor_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("tabbedInBefore");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("result");

        // A full code edit refuses a character typed without a selection.
        QTest::newRow("code, from another control") << u"code"_s << false << 2 << u"2"_s << kCode;
        QTest::newRow("code, after a Tab into it") << u"code"_s << true << 2 << u"2"_s << kCode;
        // The date's digit under the cursor is overwritten.
        QTest::newRow("date, from another control")
            << u"date"_s << false << 4 << u"5"_s << u"01/15/2026"_s;
        QTest::newRow("date, after a Tab into it")
            << u"date"_s << true << 4 << u"5"_s << u"01/15/2026"_s;
    }

    void mouseClickPlacesTheCursor() {
        QFETCH(QString, kind);
        QFETCH(bool, tabbedInBefore);
        QFETCH(int, position);
        QFETCH(QString, typed);
        QFETCH(QString, result);

        Screen screen(kind);
        QVERIFY(screen.show());
        screen.fill();
        screen.before->setFocus();
        if (tabbedInBefore) {
            QTest::keyClick(screen.before, Qt::Key_Tab);
            QCOMPARE(screen.edit->selectedText(), screen.edit->displayText());
        }

        QTest::mouseClick(screen.edit, Qt::LeftButton, Qt::NoModifier,
                          screen.clickPointFor(position));
        QCOMPARE(QApplication::focusWidget(), screen.edit);
        QVERIFY2(!screen.edit->hasSelectedText(), qPrintable(screen.edit->selectedText()));
        QCOMPARE(screen.edit->cursorPosition(), position);

        QTest::keyClicks(screen.edit, typed);
        QCOMPARE(screen.edit->displayText(), result);
    }
};

QTEST_MAIN(TestEditEntry)
#include "tst_widgets_editentry.moc"
