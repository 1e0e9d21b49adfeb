#include <framework/eventdispatcher.h>

#include <core/exceptions.h>

#include <QApplication>
#include <QEventLoop>
#include <QLineEdit>
#include <QMessageBox>
#include <QTimer>
#include <QtTest>
#include <stdexcept>

using namespace pla::fw;

class TestEventDispatcher : public QObject {
    Q_OBJECT

    QStringList m_reports;
    ErrorSink m_previous;

private Q_SLOTS:
    void init() {
        m_reports.clear();
        m_previous = setErrorSink([this](const QString &message) { m_reports.append(message); });
    }
    void cleanup() { setErrorSink(std::move(m_previous)); }

    // An exit handler writes a text; the edit's change handler fails. The
    // platform reports that once, and the exit handler stops at the write.
    void nestedHandlerFailureIsReportedOnce() {
        QLineEdit edit;
        connect(&edit, &QLineEdit::textChanged, this, [](const QString &) {
            runHandler(
                [] { throw pla::DatabaseError(QStringLiteral("tabela FILIAL inexistente")); });
        });
        bool afterWrite = false;
        const bool ok = runHandler([&] {
            edit.setText(QStringLiteral("0001"));
            afterWrite = true;
        });
        QVERIFY(!ok);
        QVERIFY(!afterWrite);
        QCOMPARE(m_reports, QStringList{QStringLiteral("tabela FILIAL inexistente")});
    }

    void reportsByKind_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("check failure is silent") << 0 << QStringList{};
        QTest::newRow("system error") << 1 << QStringList{QStringLiteral("Servidor fora do ar")};
        QTest::newRow("std exception") << 2 << QStringList{QStringLiteral("vector::at")};
        QTest::newRow("anything else") << 3 << QStringList{QStringLiteral("Erro inesperado.")};
    }
    void reportsByKind() {
        QFETCH(int, kind);
        QFETCH(QStringList, expected);
        const bool ok = runHandler([kind] {
            switch (kind) {
            case 0:
                throw pla::CheckFailure(QStringLiteral("Filial não cadastrada."));
            case 1:
                throw pla::ServerError(3, QStringLiteral("Servidor fora do ar"));
            case 2:
                throw std::out_of_range("vector::at");
            default:
                throw 42;
            }
        });
        QVERIFY(!ok);
        QCOMPARE(m_reports, expected);
    }

    // A handler run by a modal loop inside another handler has nothing above
    // it but Qt's event loop: it must report on its own, and the outer
    // handler goes on.
    void handlerInNestedEventLoopReportsItself() {
        bool outerFinished = false;
        const bool ok = runHandler([&] {
            QEventLoop loop;
            QTimer::singleShot(0, &loop, [&] {
                runHandler([] { throw pla::ConnectionError(QStringLiteral("recusada")); });
                loop.quit();
            });
            loop.exec();
            outerFinished = true;
        });
        QVERIFY(ok);
        QVERIFY(outerFinished);
        QCOMPARE(m_reports, QStringList{QStringLiteral("recusada")});
    }

    // Without a sink the report is a real error box titled with the
    // application's name.
    void defaultReportIsAnErrorBox() {
        setErrorSink({});
        QString title, text;
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QTimer::singleShot(0, this, [&] {
            auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            QVERIFY(box);
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            QTest::keyClick(box, Qt::Key_Return);
        });
        runHandler([] { throw pla::DataError(QStringLiteral("Valor inválido.")); });
        QCOMPARE(text, QStringLiteral("Valor inválido."));
        QCOMPARE(title, QStringLiteral("tst_fw_eventdispatcher"));
        QCOMPARE(icon, QMessageBox::Critical);
    }
};

QTEST_MAIN(TestEventDispatcher)
#include "tst_eventdispatcher.moc"
