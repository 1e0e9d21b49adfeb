#include <framework/messagedlg.h>
#include <framework/screencursor.h>
#include <framework/widgets/buttonflat.h>
#include <framework/widgets/label.h>
#include <framework/widgets/padrimportexport.h>

#include <core/exceptions.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <QtTest>

using namespace pla::fw;
using namespace Qt::StringLiterals;

Q_DECLARE_METATYPE(pla::fw::CloseAction)

namespace {

// A screen derived from the base dialog that logs its lifecycle.
class LoggingForm : public TfrmPadrImportExport {
public:
    explicit LoggingForm(QStringList *log, bool failCreate = false)
        : m_log(log)
        , m_failCreate(failCreate) {
        edit = new QLineEdit(grbDadosRel);
        edit->setGeometry(10, 20, 80, 21);
        m_log->append(u"constructed"_s);
    }
    ~LoggingForm() override { m_log->append(u"destroyed"_s); }

    void FormCreate() override {
        TfrmPadrImportExport::FormCreate();
        m_log->append(sbtImportExport->Glyph().isNull() ? u"create, no glyph"_s : u"create"_s);
        if (m_failCreate)
            throw pla::ConnectionError(u"Servidor fora do ar."_s);
    }

    void FormActivate() override {
        ++activations;
        ++depth;
        maxDepth = qMax(maxDepth, depth);
        if (onActivate)
            onActivate();
        --depth;
    }

    void FormClose(CloseAction &action) override {
        m_log->append(u"close"_s);
        action = closeAction;
    }

    QLineEdit *edit;
    int activations = 0;
    int depth = 0;
    int maxDepth = 0;
    std::function<void()> onActivate;
    CloseAction closeAction = CloseAction::caHide;

private:
    QStringList *m_log;
    bool m_failCreate;
};

bool showActive(QWidget *window) {
    window->show();
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}

} // namespace

class TestBaseDialog : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void createFormRunsTheDerivedFormCreate() {
        QStringList log;
        std::unique_ptr<LoggingForm> form(CreateForm<LoggingForm>(&log));
        QCOMPARE(log, (QStringList{u"constructed"_s, u"create"_s}));
        QCOMPARE(form->size(), QSize(536, 415));
        QCOMPARE(form->minimumSize(), form->maximumSize());
        QVERIFY(
            !(form->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    }

    void failingFormCreateLeavesNoForm() {
        QStringList log;
        QVERIFY_THROWS_EXCEPTION(pla::ConnectionError, CreateForm<LoggingForm>(&log, true));
        QCOMPARE(log, (QStringList{u"constructed"_s, u"create"_s, u"destroyed"_s}));
    }

    void formActivateRunsOnEveryActivationNeverNested() {
        QStringList log;
        std::unique_ptr<LoggingForm> form(CreateForm<LoggingForm>(&log));
        QWidget other;
        // The first activation shows two real boxes: closing the first gives
        // the form its activation back while the second one's loop runs,
        // inside FormActivate.
        form->onActivate = [&] {
            if (form->activations != 1)
                return;
            for (int box = 0; box < 2; ++box) {
                QTimer::singleShot(50, [] {
                    if (auto *shown =
                            qobject_cast<QMessageBox *>(QApplication::activeModalWidget()))
                        shown->accept();
                });
                MessageDlg(u"Aviso."_s, MsgDlgType::Information, mbOK);
            }
        };
        QVERIFY(showActive(form.get()));
        QTRY_VERIFY(form->activations >= 1);
        QCOMPARE(form->maxDepth, 1);
        QTRY_VERIFY(form->isActiveWindow());
        const int afterBox = form->activations;

        QVERIFY(showActive(&other));
        QVERIFY(showActive(form.get()));
        QTRY_COMPARE(form->activations, afterBox + 1);
        QCOMPARE(form->maxDepth, 1);
    }

    void formCloseDecidesWhatClosingDoes_data() {
        QTest::addColumn<CloseAction>("action");
        QTest::addColumn<bool>("byEsc");
        QTest::addColumn<bool>("visible");
        QTest::addColumn<bool>("alive");
        QTest::newRow("hide, close button") << CloseAction::caHide << false << false << true;
        QTest::newRow("hide, Esc") << CloseAction::caHide << true << false << true;
        QTest::newRow("none keeps it open") << CloseAction::caNone << false << true << true;
        QTest::newRow("free releases it") << CloseAction::caFree << true << false << false;
    }

    void formCloseDecidesWhatClosingDoes() {
        QFETCH(CloseAction, action);
        QFETCH(bool, byEsc);
        QFETCH(bool, visible);
        QFETCH(bool, alive);
        QStringList log;
        QPointer<LoggingForm> form = CreateForm<LoggingForm>(&log);
        form->closeAction = action;
        QVERIFY(showActive(form));
        log.clear();
        if (byEsc)
            QTest::keyClick(form->edit, Qt::Key_Escape);
        else
            form->close();
        QCOMPARE(form->isVisible(), visible);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCOMPARE(!form.isNull(), alive);
        QCOMPARE(log.first(), u"close"_s);
        QCOMPARE(log.count(u"close"_s), 1);
        delete form;
    }

    void showModalShowsTheNormalCursor() {
        QStringList log;
        std::unique_ptr<LoggingForm> form(CreateForm<LoggingForm>(&log));
        setScreenCursor(crHourGlass);
        int cursorWhileOpen = -1;
        QTimer::singleShot(0, [&] {
            cursorWhileOpen = screenCursor();
            form->reject();
        });
        form->ShowModal();
        QCOMPARE(cursorWhileOpen, crDefault);
        QCOMPARE(screenCursor(), crHourGlass);
        setScreenCursor(crDefault);
    }

    void f1ShowsTheHelpOfTheContext() {
        QStringList log;
        std::unique_ptr<LoggingForm> form(CreateForm<LoggingForm>(&log));
        form->SetHelpContext(12300121);
        form->SetHelpFile(u"no-such-help.hlp"_s);
        QVERIFY(showActive(form.get()));
        form->edit->setFocus();
        QStringList shown;
        const MessageBoxResponder previous =
            setMessageBoxResponder([&](const QString &text, MsgDlgType) {
                shown.append(text);
                return ModalResult::OK;
            });
        QTest::keyClick(form->edit, Qt::Key_F1);
        setMessageBoxResponder(previous);
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown.first().contains(u"12300121"_s), qPrintable(shown.first()));
    }

    void labelFocusControlTakesAltLetter() {
        QStringList log;
        std::unique_ptr<LoggingForm> form(CreateForm<LoggingForm>(&log));
        auto *label = new TLabel(u"&Serviço"_s, form->grbDadosRel);
        auto *service = new QLineEdit(form->grbDadosRel);
        label->setGeometry(10, 50, 55, 13);
        service->setGeometry(70, 50, 55, 21);
        label->SetFocusControl(service);
        QVERIFY(showActive(form.get()));
        form->edit->setFocus();
        QTest::keyClick(form->edit, Qt::Key_S, Qt::AltModifier);
        QCOMPARE(QApplication::focusWidget(), service);
        QCOMPARE(label->FocusControl(), service);
    }

    void importButtonTakesNoFocus() {
        QStringList log;
        std::unique_ptr<LoggingForm> form(CreateForm<LoggingForm>(&log));
        int clicks = 0;
        form->sbtImportExport->OnClick = [&] { ++clicks; };
        QVERIFY(showActive(form.get()));
        form->edit->setFocus();
        QTest::mouseClick(form->sbtImportExport, Qt::LeftButton);
        QCOMPARE(clicks, 1);
        QCOMPARE(QApplication::focusWidget(), form->edit);
    }
};

QTEST_MAIN(TestBaseDialog)
#include "tst_widgets_basedialog.moc"
