#include <framework/helpviewer.h>
#include <framework/hostservices.h>
#include <framework/messagedlg.h>

#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

using namespace pla::fw;
using namespace Qt::StringLiterals;

class TestHelpViewer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        HostContext::instance().helpDir = m_dir.path();
        QFile file(m_dir.filePath(u"Plahelp.html"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("<html><head><meta charset=\"utf-8\"></head><body><h1>Ajuda</h1><a "
                   "name=\"12300121\"></a>"
                   "<p>Importa\xc3\xa7\xc3\xa3o por Tipo de Prato</p></body></html>");
    }

    // F1 in a control of the dialog opens the HTML beside the ".hlp" name, at
    // the context's anchor; without a help file the user is told so.
    void f1OpensHelpAtContext_data() {
        QTest::addColumn<QString>("helpFile");
        QTest::addColumn<QString>("source"); // empty: no viewer, a message instead
        QTest::newRow("hlp name read as html")
            << u"Plahelp.hlp"_s
            << QUrl::fromLocalFile(m_dir.filePath(u"Plahelp.html"_s)).toString() + u"#12300121"_s;
        QTest::newRow("missing file") << u"Outro.hlp"_s << QString();
    }
    void f1OpensHelpAtContext() {
        QFETCH(QString, helpFile);
        QFETCH(QString, source);
        QStringList messages;
        MessageBoxResponder previous = setMessageBoxResponder([&](const QString &text, MsgDlgType) {
            messages.append(text);
            return ModalResult::OK;
        });

        QDialog dialog;
        auto *edit = new QLineEdit(&dialog);
        (new QVBoxLayout(&dialog))->addWidget(edit);
        installHelp(&dialog, 12300121, helpFile);
        dialog.show();
        dialog.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&dialog));
        edit->setFocus();

        QString shown, text;
        QTimer::singleShot(0, this, [&] {
            if (QWidget *viewer = QApplication::activeModalWidget()) {
                if (auto *browser = viewer->findChild<QTextBrowser *>()) {
                    shown = browser->source().toString();
                    text = browser->toPlainText();
                }
                QTest::keyClick(viewer, Qt::Key_Escape);
            }
        });
        QTest::keyClick(edit, Qt::Key_F1);
        QTest::qWait(20);
        setMessageBoxResponder(std::move(previous));

        QCOMPARE(shown, source);
        if (source.isEmpty()) {
            QCOMPARE(messages, QStringList{u"Ajuda não disponível (contexto 12300121)."_s});
        } else {
            QVERIFY(text.contains(u"Importação por Tipo de Prato"_s));
            QCOMPARE(messages, QStringList{});
            QTRY_COMPARE(QApplication::focusWidget(), edit);
        }
    }
};

QTEST_MAIN(TestHelpViewer)
#include "tst_helpviewer.moc"
