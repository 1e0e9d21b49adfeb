#include <framework/dbconnection.h>
#include <framework/hostservices.h>
#include <framework/messagedlg.h>

#include <core/datapacket.h>
#include <core/exceptions.h>

#include <QJsonDocument>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QtTest>

using namespace pla::fw;
using namespace Qt::StringLiterals;

class TestHostServices : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QStringList m_boxes;
    MessageBoxResponder m_previous;

    static bool exec(QSqlDatabase db, const QString &sql) {
        QSqlQuery q(db);
        if (!q.exec(sql)) {
            qWarning() << sql << q.lastError().text();
            return false;
        }
        return true;
    }

private Q_SLOTS:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        pla::DatabaseSettings settings;
        settings.sqlitePath = m_dir.filePath(u"host.db"_s);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"setup"_s);
            db.setDatabaseName(settings.sqlitePath);
            QVERIFY(db.open());
            QVERIFY(exec(db, u"CREATE TABLE FILIAL (CDFILIAL CHAR(4) PRIMARY KEY, NMFILIAL "
                             u"VARCHAR(30), DTPROCFILI DATE, IDRESCFILI CHAR(1))"_s));
            QVERIFY(exec(
                db, u"CREATE TABLE OPERADOR (CDOPERADOR VARCHAR(10), NMOPERADOR VARCHAR(40))"_s));
            QVERIFY(
                exec(db, u"CREATE TABLE OPERFILI (CDOPERADOR VARCHAR(10), CDFILIAL CHAR(4))"_s));
            QVERIFY(exec(
                db, u"INSERT INTO FILIAL VALUES ('0001', 'Matriz', '2026-12-01', 'N'), "
                    u"('0002', 'Filial Sul', NULL, 'N'), ('0003', 'Antiga', '2020-01-31', 'S')"_s));
            QVERIFY(exec(db, u"INSERT INTO OPERADOR VALUES ('ANA', 'Ana'), ('RUI', 'Rui')"_s));
            QVERIFY(exec(db, u"INSERT INTO OPERFILI VALUES ('ANA', '0001'), ('ANA', '0003'), "
                             u"('RUI', '0002')"_s));
        }
        QSqlDatabase::removeDatabase(u"setup"_s);
        dtmDBGeral().open(settings);
    }
    void cleanupTestCase() { dtmDBGeral().close(); }

    void init() {
        m_boxes.clear();
        m_previous = setMessageBoxResponder([this](const QString &text, MsgDlgType) {
            m_boxes.append(text);
            return ModalResult::OK;
        });
    }
    void cleanup() { setMessageBoxResponder(std::move(m_previous)); }

    void validaFilial_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("operatorCode");
        QTest::addColumn<bool>("mandatory");
        QTest::addColumn<QString>("refusal"); // empty: accepted
        QTest::addColumn<QString>("name");
        QTest::newRow("empty, mandatory")
            << u""_s << u"ANA"_s << true << u"Filial deve ser informada."_s << QString();
        QTest::newRow("blank, mandatory")
            << u"    "_s << u"ANA"_s << true << u"Filial deve ser informada."_s << QString();
        QTest::newRow("empty, optional") << u""_s << u"ANA"_s << false << QString() << QString();
        QTest::newRow("not registered")
            << u"0009"_s << u"ANA"_s << false << u"Filial não cadastrada."_s << QString();
        QTest::newRow("rescinded, even with access")
            << u"0003"_s << u"ANA"_s << true << u"Filial com contrato rescindido."_s << QString();
        QTest::newRow("operator without access")
            << u"0002"_s << u"ANA"_s << true << u"Operador sem permissão de acesso à filial."_s
            << QString();
        QTest::newRow("accepted") << u"0001"_s << u"ANA"_s << true << QString() << u"Matriz"_s;
        QTest::newRow("accepted, other operator")
            << u"0002"_s << u"RUI"_s << false << QString() << u"Filial Sul"_s;
    }
    void validaFilial() {
        QFETCH(QString, code);
        QFETCH(QString, operatorCode);
        QFETCH(bool, mandatory);
        QFETCH(QString, refusal);
        QFETCH(QString, name);
        if (refusal.isEmpty()) {
            QCOMPARE(ValidaFilial(code, operatorCode, mandatory), name);
            QCOMPARE(m_boxes, QStringList{});
            return;
        }
        try {
            ValidaFilial(code, operatorCode, mandatory);
            QFAIL("accepted");
        } catch (const pla::CheckFailure &e) {
            QCOMPARE(e.message(), refusal);
        }
        QCOMPARE(m_boxes, QStringList{refusal}); // shown once, by MensErro
    }

    void dataProc() {
        QCOMPARE(DataProc(u"0001"_s), pla::TDateTime::fromYmd(2026, 12, 1));
        QCOMPARE(DataProc(u"0002"_s), pla::TDateTime());
        try {
            DataProc(u"0009"_s);
            QFAIL("no such branch");
        } catch (const pla::DataError &e) {
            QCOMPARE(e.message(), u"Filial não cadastrada."_s);
        }
        QCOMPARE(m_boxes, QStringList{}); // the caller decides how to report it
    }

    void checkResultServ() {
        pla::DataPacket packet({{u"CDTIPOPRAT"_s, pla::FieldType::String, 2}});
        packet.appendRow({u"01"_s});
        QCOMPARE(CheckResultServ(QVariant::fromValue(packet), true, 0), packet);
        const QJsonObject json = packet.toJson();
        QCOMPARE(CheckResultServ(QVariant::fromValue(QJsonValue(json)), true, 0), packet);

        const QString unexpected = u"O servidor respondeu com um resultado inesperado."_s;
        for (const QVariant &bad : {QVariant(u"ok"_s), QVariant(), QVariant(qint64(3))}) {
            try {
                CheckResultServ(bad, true, 0);
                QFAIL("a result that is no packet passed");
            } catch (const pla::DataError &e) {
                QCOMPARE(e.message(), unexpected);
            }
            QCOMPARE(CheckResultServ(bad, false, 0), pla::DataPacket());
        }
    }
};

QTEST_GUILESS_MAIN(TestHostServices)
#include "tst_hostservices.moc"
