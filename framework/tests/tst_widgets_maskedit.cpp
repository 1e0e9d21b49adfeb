/*
 * Checks a masked edit from both ends: keys sent one at a time, which the mask may refuse, and
 * whole strings given to SetText, which it reshapes. Either way the text must come out upper-cased
 * or cut as the mask says, and OnChange must run once for each real change. The rest covers a
 * handler that throws, a mask that is refused and the background of a disabled edit.
 */
#include <framework/eventdispatcher.h>
#include <framework/widgets/colors.h>
#include <framework/widgets/maskedit.h>

#include <core/exceptions.h>

#include <QtTest>

using namespace pla::fw;
using namespace Qt::StringLiterals;

namespace {

// Types text one key at a time with the character as the event's text
// (QTest::keyClicks aborts on non-ASCII characters).
void typeText(QWidget *widget, const QString &text) {
    // The key code is Key_unknown, so the edit has just the event's text to go by.
    for (QChar c : text)
        QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

const QString kBranchMask = QStringLiteral(">aaaa;0; ");
const QString kServiceMask = QStringLiteral("ccccc;0; ");

} // namespace

class TestMaskEdit : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void typedTextFollowsTheMask_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("branch: letters upper-cased") << kBranchMask << "ab1c"
                                                     << "AB1C";
        QTest::newRow("branch: at most four") << kBranchMask << "abcdef"
                                              << "ABCD";
        // The "-", the blank and the "." are each refused without using up a place, so the letters
        // close up to "ABC" and the fourth place stays free.
        QTest::newRow("branch: no punctuation or blanks") << kBranchMask << "a-b c."
                                                          << "ABC";
        QTest::newRow("branch: accented letter")
            << kBranchMask << QStringLiteral("çã1") << QStringLiteral("ÇÃ1");
        // Punctuation and blanks count here: six characters are typed, five fit, and the final "."
        // falls off.
        QTest::newRow("service: any character") << kServiceMask << "a-b c."
                                                << "a-b c";
        QTest::newRow("service: case kept") << kServiceMask << "AbC"
                                            << "AbC";
    }

    void typedTextFollowsTheMask() {
        QFETCH(QString, mask);
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        TMaskEdit edit;
        edit.SetEditMask(mask);
        typeText(&edit, typed);
        QCOMPARE(edit.Text(), shown);
        QCOMPARE(edit.text(), shown); // no mask blanks anywhere
    }

    void setTextIsShapedByTheMask_data() {
        QTest::addColumn<QString>("mask");
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("shown");
        QTest::newRow("upper-cased") << kBranchMask << "ab"
                                     << "AB";
        QTest::newRow("cut to length") << kBranchMask << "abcdef"
                                       << "ABCD";
        QTest::newRow("misfits dropped") << kBranchMask << "a b-1"
                                         << "AB1";
        QTest::newRow("service cut") << kServiceMask << "123456"
                                     << "12345";
    }

    void setTextIsShapedByTheMask() {
        QFETCH(QString, mask);
        QFETCH(QString, given);
        QFETCH(QString, shown);
        TMaskEdit edit;
        edit.SetEditMask(mask);
        edit.SetText(given);
        QCOMPARE(edit.Text(), shown);
    }

    void onChangeRunsOnRealChangesOnly() {
        TMaskEdit edit;
        edit.SetEditMask(kBranchMask);
        QStringList seen;
        edit.OnChange = [&] { seen.append(edit.Text()); };

        typeText(&edit, QStringLiteral("a-b"));
        QCOMPARE(seen, (QStringList{u"A"_s, u"AB"_s})); // the refused "-" changes nothing

        edit.SetText(QStringLiteral("AB"));
        edit.SetText(QStringLiteral("ab")); // shaped to the same text
        QCOMPARE(seen.size(), 2);

        edit.SetText(QStringLiteral("xy"));
        // Backspace turns "XY" into "X", so SetText has to leave the cursor at the end. The first
        // clear() reports the empty text and the second finds nothing to change, which makes five
        // entries in all.
        QTest::keyClick(&edit, Qt::Key_Backspace);
        edit.clear();
        edit.clear();
        QCOMPARE(seen, (QStringList{u"A"_s, u"AB"_s, u"XY"_s, u"X"_s, QString()}));
    }

    // The exception from OnChange must not leave SetText: its message goes to the error sink and
    // the new text stays in the edit.
    void onChangeFailureIsReportedByTheDispatcher() {
        QStringList reported;
        const ErrorSink previous = setErrorSink([&](const QString &m) { reported.append(m); });
        TMaskEdit edit;
        edit.SetEditMask(kServiceMask);
        edit.OnChange = [] { throw pla::DataError(QStringLiteral("falhou")); };
        edit.SetText(QStringLiteral("00001"));
        // Put back before the checks, since a failing QCOMPARE returns at once and the sink refers
        // to a local list.
        setErrorSink(previous);
        QCOMPARE(reported, QStringList{QStringLiteral("falhou")});
        QCOMPARE(edit.Text(), QStringLiteral("00001"));
    }

    void unsupportedMaskIsRefused() {
        TMaskEdit edit;
        QVERIFY_THROWS_EXCEPTION(pla::ProgrammingError,
                                 edit.SetEditMask(QStringLiteral("99/99;1;_")));
    }

    // Once disabled, the edit drops the colour given by SetColor for clBtnFace; grab() renders the
    // widget without it being shown.
    void disabledEditShowsTheButtonFace() {
        TMaskEdit edit;
        edit.SetEditMask(kBranchMask);
        edit.SetColor(clInfoBk());
        edit.resize(55, 21);
        const QPoint inside(45, 10); // right of any text
        QCOMPARE(edit.grab().toImage().pixelColor(inside), clInfoBk());
        edit.setEnabled(false);
        QCOMPARE(edit.grab().toImage().pixelColor(inside), clBtnFace());
    }
};

QTEST_MAIN(TestMaskEdit)
#include "tst_widgets_maskedit.moc"
