#include <framework/eventdispatcher.h>
#include <framework/messagedlg.h>
#include <framework/widgets/colors.h>
#include <framework/widgets/dateeditplus.h>

#include <core/dateformat.h>

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QtTest>

using namespace pla::fw;
using pla::TDateTime;
using namespace Qt::StringLiterals;

namespace {

TDateTime ymd(int y, int m, int d) {
    return TDateTime::fromYmd(y, m, d);
}

// Types digits into an empty date edit from its first position.
void typeDigits(TDateEditPlus &edit, const QString &digits) {
    edit.setCursorPosition(0);
    QTest::keyClicks(&edit, digits);
}

// A shown dialog with the date edit and another edit, for focus checks.
struct Screen {
    QDialog dialog;
    QLineEdit *other = new QLineEdit(&dialog);
    TDateEditPlus *date = new TDateEditPlus(&dialog);

    bool show() {
        other->setGeometry(5, 5, 100, 21);
        date->setGeometry(5, 40, 100, 21);
        dialog.resize(200, 100);
        dialog.show();
        dialog.activateWindow();
        return QTest::qWaitForWindowActive(&dialog);
    }
};

} // namespace

class TestDateEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() { pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil)); }

    void typedTextGivesADateOnlyWhenCompleteAndValid_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<TDateTime>("date");
        QTest::newRow("complete") << "05022026"
                                  << "05/02/2026" << ymd(2026, 2, 5);
        QTest::newRow("leap day") << "29022028"
                                  << "29/02/2028" << ymd(2028, 2, 29);
        QTest::newRow("incomplete") << "0502"
                                    << "05/02/____" << TDateTime();
        QTest::newRow("31 February") << "31022026"
                                     << "31/02/2026" << TDateTime();
        QTest::newRow("month 13") << "01132026"
                                  << "01/13/2026" << TDateTime();
        QTest::newRow("nothing typed") << ""
                                       << "" << TDateTime();
    }

    void typedTextGivesADateOnlyWhenCompleteAndValid() {
        QFETCH(QString, typed);
        QFETCH(QString, text);
        QFETCH(TDateTime, date);
        TDateEditPlus edit;
        typeDigits(edit, typed);
        QCOMPARE(edit.Text(), text);
        QCOMPARE(edit.GetDate(), date);
        QCOMPARE(edit.IsEmpty(), text.isEmpty());
    }

    void validDateTakesItsColour() {
        TDateEditPlus edit;
        edit.SetValidDateColor(clBlue());
        typeDigits(edit, u"0502202"_s);
        QCOMPARE(edit.palette().color(QPalette::Text), clWindowText());
        QTest::keyClick(&edit, Qt::Key_6);
        QCOMPARE(edit.palette().color(QPalette::Text), clBlue());
        QTest::keyClick(&edit, Qt::Key_Backspace);
        QCOMPARE(edit.palette().color(QPalette::Text), clWindowText());
    }

    void onDateChangeFollowsTheDate() {
        TDateEditPlus edit;
        QList<TDateTime> seen;
        edit.OnDateChange = [&] { seen.append(edit.GetDate()); };

        typeDigits(edit, u"05022026"_s); // no date until the last digit
        QCOMPARE(seen, QList<TDateTime>{ymd(2026, 2, 5)});
        QTest::keyClick(&edit, Qt::Key_Backspace); // incomplete again: no date
        QCOMPARE(seen.size(), 2);
        QCOMPARE(seen.last(), TDateTime());
        QTest::keyClicks(&edit, u"6"_s);
        edit.SetDate(ymd(2026, 2, 5)); // the same date
        edit.SetDate(ymd(2026, 3, 1));
        edit.SetDate(ymd(2026, 3, 1));
        edit.SetDate(TDateTime());
        edit.SetDate(TDateTime());
        QCOMPARE(seen, (QList<TDateTime>{ymd(2026, 2, 5), TDateTime(), ymd(2026, 2, 5),
                                         ymd(2026, 3, 1), TDateTime()}));
        typeDigits(edit, u"31022026"_s); // no date to an impossible one: still no date
        QCOMPARE(seen.size(), 5);
        QCOMPARE(edit.Text(), u"31/02/2026"_s);
    }

    void saveTimeKeepsOrDropsTheTime() {
        TDateEditPlus edit;
        edit.SetDate(ymd(2026, 2, 5) + 0.75);
        QCOMPARE(edit.GetDate(), ymd(2026, 2, 5));
        edit.SetSaveTime(true);
        edit.SetDate(ymd(2026, 2, 6) + 0.75);
        QCOMPARE(edit.GetDate(), ymd(2026, 2, 6) + 0.75);
    }

    void firstAndLastDayOfTheMonth_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<TDateTime>("first");
        QTest::addColumn<TDateTime>("last");
        QTest::newRow("leap February") << "15022028" << ymd(2028, 2, 1) << ymd(2028, 2, 29);
        QTest::newRow("February") << "28022026" << ymd(2026, 2, 1) << ymd(2026, 2, 28);
        QTest::newRow("December") << "31122026" << ymd(2026, 12, 1) << ymd(2026, 12, 31);
        QTest::newRow("empty") << "" << TDateTime() << TDateTime();
        QTest::newRow("impossible") << "30022026" << TDateTime() << TDateTime();
    }

    void firstAndLastDayOfTheMonth() {
        QFETCH(QString, typed);
        QFETCH(TDateTime, first);
        QFETCH(TDateTime, last);
        TDateEditPlus edit;
        typeDigits(edit, typed);
        QCOMPARE(edit.GetPrimDia(), first);
        QCOMPARE(edit.GetUltDia(), last);
    }

    void checkValidDateNamesTheTextAndKeepsTheFocus_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("message"); // empty: the date passes
        QTest::newRow("impossible") << "31022026" << u"Data inválida: \"31/02/2026\"."_s;
        QTest::newRow("incomplete") << "120" << u"Data inválida: \"12/0_/____\"."_s;
        QTest::newRow("valid") << "28022026" << QString();
        QTest::newRow("empty") << "" << QString();
    }

    void checkValidDateNamesTheTextAndKeepsTheFocus() {
        QFETCH(QString, typed);
        QFETCH(QString, message);
        Screen screen;
        QVERIFY(screen.show());
        typeDigits(*screen.date, typed);
        screen.other->setFocus();

        QStringList shown;
        const MessageBoxResponder previous =
            setMessageBoxResponder([&](const QString &text, MsgDlgType) {
                shown.append(text);
                return ModalResult::OK;
            });
        const bool passed = runHandler([&] { screen.date->CheckValidDate(); });
        setMessageBoxResponder(previous);

        QCOMPARE(passed, message.isEmpty());
        QCOMPARE(shown, message.isEmpty() ? QStringList() : QStringList{message});
        if (!message.isEmpty()) {
            QCOMPARE(QApplication::focusWidget(), screen.date);
            QCOMPARE(screen.date->selectedText(), screen.date->displayText());
        } else {
            QCOMPARE(QApplication::focusWidget(), screen.other);
        }
    }

    void upDownStepsThePartUnderTheCursor_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("cursor");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("result");
        QTest::newRow("day up into next month")
            << "31012026" << 1 << int(Qt::Key_Up) << "01/02/2026";
        QTest::newRow("day down into previous month")
            << "01032026" << 0 << int(Qt::Key_Down) << "28/02/2026";
        QTest::newRow("month up, day clamped")
            << "31012026" << 4 << int(Qt::Key_Up) << "28/02/2026";
        QTest::newRow("month down across the year")
            << "15012026" << 3 << int(Qt::Key_Down) << "15/12/2025";
        QTest::newRow("year down from leap day")
            << "29022028" << 8 << int(Qt::Key_Down) << "28/02/2027";
        QTest::newRow("incomplete: nothing") << "1501" << 1 << int(Qt::Key_Up) << "15/01/____";
        QTest::newRow("empty: today")
            << "" << 0 << int(Qt::Key_Up) << QDate::currentDate().toString(u"dd/MM/yyyy"_s);
    }

    void upDownStepsThePartUnderTheCursor() {
        QFETCH(QString, start);
        QFETCH(int, cursor);
        QFETCH(int, key);
        QFETCH(QString, result);
        TDateEditPlus edit;
        edit.SetEditStyle(TDateEditStyle::desUpDown);
        typeDigits(edit, start);
        edit.setCursorPosition(cursor);
        QTest::keyClick(&edit, Qt::Key(key));
        QCOMPARE(edit.displayText(), result);
        if (!start.isEmpty())
            QCOMPARE(edit.cursorPosition(), cursor);
    }

    void upDownButtonsAndNormalStyle() {
        TDateEditPlus edit;
        edit.resize(120, 21);
        typeDigits(edit, u"10052026"_s);
        edit.setCursorPosition(0);
        QTest::keyClick(&edit, Qt::Key_Up); // desNormal: no stepping
        QCOMPARE(edit.Text(), u"10/05/2026"_s);

        edit.SetEditStyle(TDateEditStyle::desUpDown);
        edit.show();
        QToolButton *down = nullptr;
        for (QToolButton *button : edit.findChildren<QToolButton *>()) {
            if (button->arrowType() == Qt::DownArrow)
                down = button;
        }
        QVERIFY(down && down->isVisible());
        QTest::mouseClick(down, Qt::LeftButton);
        QCOMPARE(edit.Text(), u"09/05/2026"_s);
    }

    void calendarPicksAndEscCloses() {
        Screen screen;
        QVERIFY(screen.show());
        screen.date->SetDate(ymd(2026, 2, 5));
        screen.date->setFocus();

        QTest::keyClick(screen.date, Qt::Key_Down, Qt::AltModifier);
        QVERIFY(screen.date->isCalendarShown());
        QCalendarWidget *calendar = screen.date->calendar();
        QCOMPARE(calendar->selectedDate(), QDate(2026, 2, 5));
        QWidget *days = calendar->findChild<QAbstractItemView *>();
        QVERIFY(days);
        QTest::keyClick(days, Qt::Key_Right); // to the 6th
        QTest::keyClick(days, Qt::Key_Escape);
        QVERIFY(!screen.date->isCalendarShown());
        QCOMPARE(screen.date->GetDate(), ymd(2026, 2, 5));
        QTRY_COMPARE(QApplication::focusWidget(), screen.date);

        QTest::keyClick(screen.date, Qt::Key_F4);
        QVERIFY(screen.date->isCalendarShown());
        QTest::keyClick(days, Qt::Key_Down); // a week later
        QTest::keyClick(days, Qt::Key_Return);
        QVERIFY(!screen.date->isCalendarShown());
        QCOMPARE(screen.date->GetDate(), ymd(2026, 2, 12));
        QTRY_COMPARE(QApplication::focusWidget(), screen.date);
    }

    void showDiaNamesTheWeekday() {
        TDateEditPlus edit;
        edit.SetNomeSemana({u"Domingo"_s, u"Segunda"_s, u"Terça"_s, u"Quarta"_s, u"Quinta"_s,
                            u"Sexta"_s, u"Sábado"_s});
        edit.resize(200, 21);
        edit.show();                   // the weekday appears in an edit already on screen
        edit.SetDate(ymd(2026, 2, 5)); // a Thursday
        QCOMPARE(edit.shownWeekday(), u"Quinta"_s);
        QCOMPARE(edit.toolTip(), u"Quinta"_s);
        const auto *weekday = edit.findChild<QLabel *>();
        QVERIFY(weekday && weekday->isVisible());
        QVERIFY(weekday->geometry().left() >
                QFontMetrics(edit.font()).horizontalAdvance(u"05/02/2026"_s));
        edit.SetDate(ymd(2026, 2, 8));
        QCOMPARE(edit.shownWeekday(), u"Domingo"_s);
        edit.SetShowDia(false);
        QCOMPARE(edit.shownWeekday(), QString());
        QCOMPARE(edit.toolTip(), QString());
    }
};

QTEST_MAIN(TestDateEdit)
#include "tst_widgets_dateedit.moc"
