// pla-admin's operator commands as a process on a real SQLite database:
// every command and the mistakes it refuses (exit codes and messages), and
// what the commands leave in the tables: Argon2id hashes that verify only
// the new password, the active flag, branches, and sessions ended.
#include <db/database.h>
#include <db/passwords.h>
#include <db/schema.h>

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace pla;

namespace {

struct Run {
    int exitCode = -1;
    QString out;
    QString err;
};

} // namespace

class OperatorCommandsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void init() {
        QFile::remove(path());
        db::Connection connection(db::DatabaseTarget::parse(path()), u"setup"_s);
        db::ensureSchema(connection);
        for (const QString &sql :
             {u"INSERT INTO FILIAL (CDFILIAL, NMFILIAL, DTPROCFILI) VALUES ('0001', 'Um', "
              "'2026-01-01'), ('0002', 'Dois', '2026-01-01')"_s,
              u"INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES ('MARIA', 'Maria')"_s,
              u"INSERT INTO OPERFILI (CDOPERADOR, CDFILIAL) VALUES ('MARIA', '0001')"_s})
            connection.exec(sql);
    }

    // Each command once, and the mistakes: a wrong command line is 2,
    // what the database refuses is 1; nothing changes on a refusal.
    void commands_data() {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QString>("said");
        QTest::addColumn<QString>("check"); // SQL whose first value must be "ok"
        const QString unchanged =
            u"SELECT CASE WHEN (SELECT COUNT(*) FROM OPERADOR) = 1 AND (SELECT COUNT(*) FROM "
            "OPERFILI) = 1 AND (SELECT COUNT(*) FROM SENHAOPER) = 0 THEN 'ok' END"_s;
        QTest::newRow("add") << QStringList{u"operator-add"_s, u"rosa"_s, u"Rosa Lima"_s}
                             << QByteArray() << 0 << u"Operador ROSA cadastrado"_s
                             << u"SELECT CASE WHEN NMOPERADOR = 'Rosa Lima' THEN 'ok' END FROM "
                                "OPERADOR WHERE CDOPERADOR = 'ROSA'"_s;
        QTest::newRow("add one that exists")
            << QStringList{u"operator-add"_s, u"MARIA"_s, u"Outra"_s} << QByteArray() << 1
            << u"Operador MARIA já cadastrado."_s << unchanged;
        QTest::newRow("add without a name")
            << QStringList{u"operator-add"_s, u"ROSA"_s} << QByteArray() << 2
            << u"argumentos errados"_s << unchanged;
        QTest::newRow("add a code too long")
            << QStringList{u"operator-add"_s, u"ABCDEFGHIJK"_s, u"X"_s} << QByteArray() << 2
            << u"Código de operador inválido: \"ABCDEFGHIJK\""_s << unchanged;
        QTest::newRow("add with a quote in the code")
            << QStringList{u"operator-add"_s, u"A'B"_s, u"X"_s} << QByteArray() << 2
            << u"Código de operador inválido"_s << unchanged;
        QTest::newRow("an unknown option")
            << QStringList{u"operator-add"_s, u"--force"_s, u"ROSA"_s, u"Rosa"_s} << QByteArray()
            << 2 << u"opção desconhecida --force"_s << unchanged;
        QTest::newRow("password from standard input")
            << QStringList{u"operator-password"_s, u"maria"_s} << QByteArray("nova-senha-1\n") << 0
            << u"Senha do operador MARIA definida"_s
            << u"SELECT CASE WHEN IDATIVO = 'S' AND DSHASHSENHA LIKE '$argon2id$%' THEN 'ok' END "
               "FROM SENHAOPER"_s;
        QTest::newRow("password too short")
            << QStringList{u"operator-password"_s, u"MARIA"_s} << QByteArray("curta\n") << 1
            << u"A senha deve ter ao menos 8 caracteres."_s << unchanged;
        QTest::newRow("no password at all")
            << QStringList{u"operator-password"_s, u"MARIA"_s} << QByteArray() << 1
            << u"Nenhuma senha informada"_s << unchanged;
        QTest::newRow("password of an unknown operator")
            << QStringList{u"operator-password"_s, u"NINGUEM"_s} << QByteArray("nova-senha-1\n")
            << 1 << u"Operador NINGUEM não cadastrado"_s << unchanged;
        QTest::newRow("deactivate one without a password")
            << QStringList{u"operator-deactivate"_s, u"MARIA"_s} << QByteArray() << 1
            << u"Operador MARIA sem senha"_s << unchanged;
        QTest::newRow("grant, short codes")
            << QStringList{u"branch-grant"_s, u"MARIA"_s, u"2"_s} << QByteArray() << 0
            << u"Operador MARIA: acesso às filiais 0002."_s
            << u"SELECT CASE WHEN COUNT(*) = 2 THEN 'ok' END FROM OPERFILI"_s;
        QTest::newRow("grant a branch that does not exist")
            << QStringList{u"branch-grant"_s, u"MARIA"_s, u"0002"_s, u"0099"_s} << QByteArray() << 1
            << u"Filial 0099 não cadastrada; nada foi alterado."_s << unchanged;
        QTest::newRow("revoke") << QStringList{u"branch-revoke"_s, u"MARIA"_s, u"0001"_s}
                                << QByteArray() << 0 << u"sem acesso às filiais 0001"_s
                                << u"SELECT CASE WHEN COUNT(*) = 0 THEN 'ok' END FROM OPERFILI"_s;
        QTest::newRow("list") << QStringList{u"operator-list"_s} << QByteArray() << 0
                              << u"MARIA\tMaria\tsem senha\tfiliais: 0001\tsessões: 0"_s
                              << unchanged;
        QTest::newRow("an unknown command")
            << QStringList{u"operator-remove"_s, u"MARIA"_s} << QByteArray() << 2
            << u"comando desconhecido"_s << unchanged;
    }
    void commands() {
        QFETCH(QStringList, arguments);
        QFETCH(QByteArray, input);
        QFETCH(int, exitCode);
        QFETCH(QString, said);
        QFETCH(QString, check);
        const Run run = admin(arguments, input);
        QCOMPARE(run.exitCode, exitCode);
        const QString output = exitCode == 0 ? run.out : run.err;
        QVERIFY2(output.contains(said), qPrintable(run.out + run.err));
        if (exitCode != 0)
            QVERIFY2(run.err.startsWith(u"pla-admin: "_s), qPrintable(run.err));
        QCOMPARE(value(check), u"ok"_s);
    }

    // A new password replaces the old one and ends the operator's
    // sessions; deactivating ends them too and keeps the password.
    void passwordsAndSessions() {
        QCOMPARE(admin({u"operator-password"_s, u"MARIA"_s}, "primeira-senha\n").exitCode, 0);
        const QString first = value(u"SELECT DSHASHSENHA FROM SENHAOPER"_s);
        QVERIFY(db::passwords::verify(first, "primeira-senha"));
        QVERIFY(!first.contains(u"primeira-senha"_s));
        openSession();
        QCOMPARE(admin({u"operator-password"_s, u"MARIA"_s}, "segunda-senha\r\n").exitCode, 0);
        const QString second = value(u"SELECT DSHASHSENHA FROM SENHAOPER"_s);
        QVERIFY(db::passwords::verify(second, "segunda-senha"));
        QVERIFY(!db::passwords::verify(second, "primeira-senha"));
        QCOMPARE(value(u"SELECT COUNT(*) FROM SESSAO"_s), u"0"_s);

        openSession();
        QCOMPARE(admin({u"operator-deactivate"_s, u"maria"_s}).exitCode, 0);
        QCOMPARE(value(u"SELECT IDATIVO FROM SENHAOPER"_s), u"N"_s);
        QCOMPARE(value(u"SELECT COUNT(*) FROM SESSAO"_s), u"0"_s);
        QCOMPARE(value(u"SELECT DSHASHSENHA FROM SENHAOPER"_s), second);
        const Run listed = admin({u"operator-list"_s});
        QVERIFY2(listed.out.contains(u"MARIA\tMaria\tinativo"_s), qPrintable(listed.out));
        QCOMPARE(admin({u"operator-activate"_s, u"MARIA"_s}).exitCode, 0);
        QCOMPARE(value(u"SELECT IDATIVO FROM SENHAOPER"_s), u"S"_s);
    }

private:
    QString path() const { return m_dir.filePath(u"menus.sqlite"_s); }

    Run admin(const QStringList &arguments, const QByteArray &input = {}) {
        QProcess process;
        process.start(qEnvironmentVariable("PLA_BINARY_DIR") + u"/bin/pla-admin"_s,
                      QStringList{u"--database"_s, path()} + arguments);
        if (!process.waitForStarted())
            return {};
        process.write(input);
        process.closeWriteChannel();
        process.waitForFinished(30000);
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                QString::fromUtf8(process.readAllStandardOutput()),
                QString::fromUtf8(process.readAllStandardError())};
    }

    QString value(const QString &sql) {
        db::Connection connection(db::DatabaseTarget::parse(path()),
                                  u"check-"_s + QString::number(++m_serial));
        QSqlQuery query(connection.database());
        if (!query.exec(sql))
            connection.fail(query);
        const QString result = query.next() ? query.value(0).toString() : QString();
        query.finish();
        return result;
    }

    void openSession() {
        db::Connection connection(db::DatabaseTarget::parse(path()),
                                  u"session-"_s + QString::number(++m_serial));
        connection.exec(u"INSERT INTO SESSAO (CDHASHSESSAO, CDOPERADOR, NRINICIO, NRULTUSO, "
                        "NREXPIRA) VALUES ('%1', 'MARIA', 1, 1, 9999999999999)"_s.arg(
                            QString(64, u'a').left(63) + QString::number(m_serial % 10)));
    }

    QTemporaryDir m_dir;
    int m_serial = 0;
};

QTEST_GUILESS_MAIN(OperatorCommandsTest)
#include "tst_operatorcommands.moc"
