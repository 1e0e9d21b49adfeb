// The host's sign-in against the real menu server, driven with real keys:
// the sign-in window (the operator remembered, a wrong password told in the
// window, which stays open), the operator in the status bar, "Trocar
// operador…", and a session that ends during the work: the host asks again
// and the pending import goes once, under its idempotency key.
#include "serverstatus.h"
#include "sessioncontrol.h"
#include "signindialog.h"

#include <menuserverprocess.h>

#include <core/exceptions.h>
#include <core/signin.h>
#include <framework/hostservices.h>
#include <framework/netconnection.h>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QProcess>
#include <QSqlDatabase>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Types into the focused field of the window on top and presses Enter.
void typeAndEnter(QWidget *window, const QString &text) {
    QWidget *field = window->focusWidget();
    QVERIFY(field);
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
}

// Runs `drive` on the next modal window once it is up (from inside its
// exec()), watching every 20 ms for 20 s.
void whenModalOpens(std::function<void(QWidget *)> drive) {
    auto *watch = new QTimer(qApp);
    auto *ticks = new int(0);
    QObject::connect(watch, &QTimer::timeout, qApp, [watch, ticks, drive] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal && ++*ticks < 1000)
            return;
        watch->stop();
        watch->deleteLater();
        delete ticks;
        if (modal)
            drive(modal);
    });
    watch->start(20);
}

} // namespace

class TestSignIn : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void initTestCase() {
        QStandardPaths::setTestModeEnabled(true);
        m_database = m_dir.filePath(u"demo.sqlite"_s);
        QProcess demo;
        demo.start(qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-demodb"_s,
                   {u"--database"_s, m_database, u"--force"_s});
        QVERIFY(demo.waitForFinished(60000));
        QCOMPARE(demo.exitCode(), 0);
        m_server = std::make_unique<pla::test::MenuServerProcess>(
            qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-appserver"_s, m_database);
        auto &context = pla::fw::HostContext::instance();
        context.serverHost = u"127.0.0.1"_s;
        context.serverPort = m_server->port();
    }
    void init() {
        QFile::remove(SignInDialog::lastOperatorFile());
        auto &context = pla::fw::HostContext::instance();
        context.sessionToken.clear();
        context.operatorCode.clear();
    }

    void signInWindow_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("said"); // empty: signed in
        QTest::newRow("right") << u"maria-demo"_s << QString();
        QTest::newRow("wrong") << u"maria-errada"_s << u"Operador ou senha inválidos."_s;
        QTest::newRow("none") << QString() << u"Informe a senha."_s;
    }
    void signInWindow() {
        QFETCH(QString, password);
        QFETCH(QString, said);
        SignInDialog dialog(u"MARIA"_s);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        // The operator proposed, the keys go to the password.
        QCOMPARE(dialog.focusWidget()->objectName(), u"password"_s);
        typeAndEnter(&dialog, password);
        auto *passwordEdit = dialog.findChild<QLineEdit *>(u"password"_s);
        QVERIFY(passwordEdit->text().isEmpty()); // never kept
        const auto &context = pla::fw::HostContext::instance();
        if (said.isEmpty()) {
            QCOMPARE(dialog.result(), int(QDialog::Accepted));
            QCOMPARE(context.operatorCode, u"MARIA"_s);
            QVERIFY(!context.sessionToken.isEmpty());
            QCOMPARE(SignInDialog::lastOperator(), u"MARIA"_s);
            QFile remembered(SignInDialog::lastOperatorFile());
            QVERIFY(remembered.open(QIODevice::ReadOnly));
            QVERIFY(!remembered.readAll().contains(password.toUtf8()));
            return;
        }
        QVERIFY(dialog.isVisible());
        QCOMPARE(dialog.errorText(), said);
        QVERIFY(context.sessionToken.isEmpty());
        QCOMPARE(dialog.focusWidget(), passwordEdit);
        // Typed right on the spot, it signs in.
        typeAndEnter(&dialog, u"maria-demo"_s);
        QCOMPARE(dialog.result(), int(QDialog::Accepted));
        QVERIFY(!context.sessionToken.isEmpty());
    }

    // The last operator that signed in is proposed next time, over the
    // settings' operator.
    void lastOperatorIsProposed() {
        {
            SignInDialog first(u"ADMIN"_s);
            first.show();
            QVERIFY(QTest::qWaitForWindowActive(&first));
            auto *code = first.findChild<QLineEdit *>(u"operator"_s);
            QTest::keyClick(&first, Qt::Key_Backtab); // from the password to the operator
            QCOMPARE(first.focusWidget(), code);
            code->selectAll();
            QTest::keyClicks(code, u"joao"_s);
            QTest::keyClick(code, Qt::Key_Tab);
            typeAndEnter(&first, u"joao-demo"_s);
            QCOMPARE(first.result(), int(QDialog::Accepted));
        }
        SignInDialog next(u"ADMIN"_s);
        QCOMPARE(next.findChild<QLineEdit *>(u"operator"_s)->text(), u"JOAO"_s);
    }

    // The status bar names the operator; "Trocar operador…" signs another
    // one in.
    void statusBarAndSwitchingOperator() {
        QMainWindow window;
        SessionControl session(window, u"ADMIN"_s);
        window.show();
        QVERIFY(session.statusText().startsWith(u"Sem sessão"_s));
        whenModalOpens([](QWidget *modal) { typeAndEnter(modal, u"admin-demo"_s); });
        QVERIFY(session.askForSignIn());
        QCOMPARE(session.statusText(), u"Operador: ADMIN"_s);

        whenModalOpens([](QWidget *modal) {
            auto *code = modal->findChild<QLineEdit *>(u"operator"_s);
            code->setFocus();
            code->selectAll();
            QTest::keyClicks(code, u"MARIA"_s);
            QTest::keyClick(code, Qt::Key_Tab);
            typeAndEnter(modal, u"maria-demo"_s);
        });
        QSignalSpy changed(&session, &SessionControl::operatorChanged);
        session.switchAction()->trigger();
        QCOMPARE(session.statusText(), u"Operador: MARIA"_s);
        QCOMPARE(changed.size(), 1);
        QCOMPARE(pla::fw::HostContext::instance().operatorCode, u"MARIA"_s);
        QCOMPARE(window.findChild<QLabel *>(u"sessionOperator"_s)->text(), u"Operador: MARIA"_s);
    }

    // The session ends during the work: the next call asks for the sign-in
    // and goes again, the import under the same key, so it runs once.
    void expiredSessionDuringAnImport() {
        QMainWindow window;
        SessionControl session(window, u"ADMIN"_s);
        window.show();
        whenModalOpens([](QWidget *modal) { typeAndEnter(modal, u"admin-demo"_s); });
        QVERIFY(session.askForSignIn());
        const QString firstSession = pla::fw::HostContext::instance().sessionToken;
        endEverySession();

        pla::fw::TNetConnection net;
        net.ServerName = u"Pla00121.rdmImpTP"_s;
        net.Host = u"127.0.0.1"_s;
        net.Port = m_server->port();
        const int columnsBefore = destinationColumns();
        int asked = 0;
        whenModalOpens([&asked](QWidget *modal) {
            ++asked;
            typeAndEnter(modal, u"admin-demo"_s);
        });
        const QDate first = QDate::currentDate().addDays(1 - QDate::currentDate().day());
        const QDate previous = first.addMonths(-1);
        const QDate next = first.addMonths(1);
        QVariant result;
        try {
            result = net.AppServer().call(
                u"ExportaCardapio"_s,
                {u"0001"_s, u"00001"_s, previous.toString(Qt::ISODate),
                 previous.addDays(previous.daysInMonth() - 1).toString(Qt::ISODate), u"0001"_s,
                 u"00001"_s, next.toString(Qt::ISODate),
                 next.addDays(next.daysInMonth() - 1).toString(Qt::ISODate), u"001_"_s, u"N"_s,
                 u"N"_s, u"ADMIN"_s, false},
                u"signin-test-import-1"_s);
        } catch (const pla::Exception &e) {
            QFAIL(qPrintable(e.message()));
        }
        QCOMPARE(asked, 1);
        QVERIFY(pla::fw::HostContext::instance().sessionToken != firstSession);
        QCOMPARE(destinationColumns(), columnsBefore + 1);
        QCOMPARE(audits(u"signin-test-import-1"_s), 1);
    }

    // A host that started while the server did not answer offers the
    // sign-in once the server answers.
    void signInOfferedWhenTheServerAnswers() {
        QMainWindow window;
        SessionControl session(window, u"ADMIN"_s);
        window.show();
        const quint16 port = pla::test::freeLoopbackPort();
        ServerStatus status(u"127.0.0.1"_s, port, false, QString());
        session.followServer(&status);
        status.start(100, 500);
        QTRY_COMPARE_WITH_TIMEOUT(status.state(), ServerStatus::State::NotAnswering, 5000);
        QVERIFY(session.statusText().startsWith(u"Sem sessão"_s));

        auto &context = pla::fw::HostContext::instance();
        context.serverPort = port;
        int asked = 0;
        whenModalOpens([&asked](QWidget *modal) {
            ++asked;
            typeAndEnter(modal, u"admin-demo"_s);
        });
        pla::test::MenuServerProcess later(
            qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-appserver"_s, m_database, port);
        QCOMPARE(later.port(), port);
        QTRY_COMPARE_WITH_TIMEOUT(session.statusText(), u"Operador: ADMIN"_s, 10000);
        QCOMPARE(asked, 1);
        context.serverPort = m_server->port();
    }

    void cleanupTestCase() { m_server.reset(); }

private:
    QVariant scalar(const QString &sql) {
        QVariant value;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
            db.setDatabaseName(m_database);
            if (db.open()) {
                QSqlQuery query(db);
                if (query.exec(sql) && query.next())
                    value = query.value(0);
            }
        }
        QSqlDatabase::removeDatabase(u"check"_s);
        return value;
    }
    void endEverySession() { scalar(u"DELETE FROM SESSAO"_s); }
    int destinationColumns() {
        return scalar(u"SELECT COUNT(*) FROM COLCNFMES WHERE CDFILIAL = '0001' AND CDSERVFILI = "
                      "'00001' AND DTREFECNFMES = '%1'"_s.arg(
                          QDate::currentDate()
                              .addDays(1 - QDate::currentDate().day())
                              .addMonths(1)
                              .toString(Qt::ISODate)))
            .toInt();
    }
    int audits(const QString &key) {
        return scalar(u"SELECT COUNT(*) FROM IMPORTLOG WHERE CDCHAVEIDEMP = '%1'"_s.arg(key))
            .toInt();
    }

    QTemporaryDir m_dir;
    QString m_database;
    std::unique_ptr<pla::test::MenuServerProcess> m_server;
};

QTEST_MAIN(TestSignIn)
#include "tst_signin.moc"
