#include <framework/eventdispatcher.h>
#include <framework/messagedlg.h>

#include <core/exceptions.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <core/dateformat.h>
#include <QVBoxLayout>
#include <QtTest>

using namespace pla::fw;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(pla::fw::MsgDlgType)
Q_DECLARE_METATYPE(pla::fw::MsgDlgButtons)
Q_DECLARE_METATYPE(pla::fw::ModalResult)

namespace {

// What a box looked like when it came up.
struct SeenBox {
    QString text;
    QStringList buttons;
    QWidget *parent = nullptr;
};

// Closes every message box that comes up with the key given, recording it.
class BoxCloser : public QObject {
public:
    explicit BoxCloser(Qt::Key key)
        : m_key(key) {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!box)
                return;
            SeenBox seen{box->text(), {}, box->parentWidget()};
            for (QAbstractButton *b : box->buttons())
                seen.buttons.append(b->text());
            seen.buttons.sort();
            boxes.append(seen);
            QTest::keyClick(box, m_key);
        });
        m_timer.start(10);
    }
    QList<SeenBox> boxes;

private:
    Qt::Key m_key;
    QTimer m_timer;
};

} // namespace

class TestMessageDlg : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        // The host's locale decides, not the system's.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        pla::setHostLocale(QLocale(QLocale::Portuguese, QLocale::Brazil));
        QVERIFY2(installTranslations(*qApp), "qtbase_pt_BR.qm not found (qt6-translations-l10n)");
    }

    void keysPickTheExpectedButton_data() {
        QTest::addColumn<MsgDlgType>("type");
        QTest::addColumn<MsgDlgButtons>("buttons");
        QTest::addColumn<int>("key");
        QTest::addColumn<ModalResult>("result");
        QTest::addColumn<QStringList>("captions");
        const QStringList yesNo{u"&Não"_s, u"&Sim"_s};
        QTest::newRow("confirmation, Enter is Yes")
            << MsgDlgType::Confirmation << MsgDlgButtons(mbYes | mbNo) << int(Qt::Key_Return)
            << ModalResult::Yes << yesNo;
        QTest::newRow("confirmation, Escape is No")
            << MsgDlgType::Confirmation << MsgDlgButtons(mbYes | mbNo) << int(Qt::Key_Escape)
            << ModalResult::No << yesNo;
        QTest::newRow("information, Escape is OK")
            << MsgDlgType::Information << MsgDlgButtons(mbOK) << int(Qt::Key_Escape)
            << ModalResult::OK << QStringList{u"OK"_s};
        QTest::newRow("with Cancel, Escape is Cancel")
            << MsgDlgType::Warning << MsgDlgButtons(mbYes | mbNo | mbCancel) << int(Qt::Key_Escape)
            << ModalResult::Cancel << QStringList{u"&Não"_s, u"&Sim"_s, u"Cancelar"_s};
    }
    void keysPickTheExpectedButton() {
        QFETCH(MsgDlgType, type);
        QFETCH(MsgDlgButtons, buttons);
        QFETCH(int, key);
        QFETCH(ModalResult, result);
        QFETCH(QStringList, captions);
        QDialog dialog;
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));

        BoxCloser closer{Qt::Key(key)};
        const ModalResult answer = MessageDlg(u"Confirma importação?"_s, type, buttons, 0);
        QCOMPARE(answer, result);
        QCOMPARE(closer.boxes.size(), 1);
        QCOMPARE(closer.boxes.at(0).buttons, captions);
        QCOMPARE(closer.boxes.at(0).parent, &dialog);
    }

    // MensErro: one real box with the exact text, then CheckFailure with the
    // same text, which the dispatcher does not report a second time.
    void mensErroShowsOnceAndRaises() {
        QDialog dialog;
        auto *edit = new QLineEdit(&dialog);
        new QVBoxLayout(&dialog);
        dialog.layout()->addWidget(edit);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        edit->setFocus();

        const QString text = u"Serviço não cadastrado."_s;
        BoxCloser closer(Qt::Key_Return);
        QString raised;
        const bool ok = runHandler([&] {
            try {
                MensErro(text, true);
            } catch (const pla::CheckFailure &e) {
                raised = e.message();
                throw;
            }
        });
        QTest::qWait(30); // a second box, if any, would show up here

        QVERIFY(!ok);
        QCOMPARE(raised, text);
        QCOMPARE(closer.boxes.size(), 1);
        QCOMPARE(closer.boxes.at(0).text, text);
        QTRY_COMPARE(QApplication::activeWindow(), &dialog);
        QCOMPARE(QApplication::focusWidget(), edit);
    }

    void responderAnswersWithoutShowing() {
        QList<QPair<QString, MsgDlgType>> asked;
        MessageBoxResponder previous =
            setMessageBoxResponder([&](const QString &text, MsgDlgType type) {
                asked.append({text, type});
                return ModalResult::No;
            });
        BoxCloser closer(Qt::Key_Return);
        const ModalResult answer =
            MessageDlg(u"Deseja visualizar o log?"_s, MsgDlgType::Confirmation, mbYes | mbNo, 0);
        setMessageBoxResponder(std::move(previous));

        QCOMPARE(answer, ModalResult::No);
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked.at(0).first, u"Deseja visualizar o log?"_s);
        QCOMPARE(asked.at(0).second, MsgDlgType::Confirmation);
        QCOMPARE(closer.boxes.size(), 0);
    }
};

QTEST_MAIN(TestMessageDlg)
#include "tst_messagedlg.moc"
