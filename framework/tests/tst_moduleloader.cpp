#include <framework/hostservices.h>
#include <framework/moduleloader.h>

#include <QLibrary>
#include <QVariantList>
#include <QtTest>

using namespace pla::fw;
using namespace Qt::StringLiterals;

class TestModuleLoader : public QObject {
    Q_OBJECT

    QString m_modules;

private Q_SLOTS:
    void initTestCase() {
        m_modules = qEnvironmentVariable("PLA_TEST_MODULES");
        QVERIFY2(!m_modules.isEmpty(), "PLA_TEST_MODULES not set (run through ctest)");
        HostContext::instance().modulesDir = m_modules;
    }

    // The module is loaded once, initialised once, gets the array through
    // IniProc (the host byte's address as a pointer-sized integer) and is
    // finalised once at shutdown.
    void runsIniProcWithTheArray() {
        unsigned char flag = 0;
        const QVariantList params{QVariant::fromValue(quintptr(&flag)), u"0001"_s, u"00001"_s,
                                  QDate(2026, 12, 1)};
        LoadBPL(u"TESTMOD"_s, params);
        QCOMPARE(int(flag), 4);
        flag = 0;
        LoadBPL(u"testmod"_s, params); // codes are upper-cased
        QCOMPARE(int(flag), 4);

        QLibrary same(modulePath(u"TESTMOD"_s));
        auto counters = reinterpret_cast<const int *(*)()>(same.resolve("TestModuleCounters"));
        QVERIFY(counters);
        const int *c = counters(); // initialize, finalize, iniProc
        QCOMPARE(c[0], 1);
        QCOMPARE(c[2], 2);
        QCOMPARE(c[1], 0);
        finalizeModules();
        finalizeModules();
        QCOMPARE(c[1], 1);
    }

    void refusals_data() {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QStringList>("mentions");
        QTest::newRow("missing module")
            << u"PLA99999"_s << QStringList{u"PLA99999"_s, m_modules + u"/libPLA99999.so"_s};
        QTest::newRow("no IniProc")
            << u"NOENTRY"_s
            << QStringList{u"NOENTRY"_s, u"IniProc"_s, m_modules + u"/libNOENTRY.so"_s};
        QTest::newRow("path in code") << u"../lib/x"_s << QStringList{u"../lib/x"_s};
        QTest::newRow("blank code") << u"  "_s << QStringList{u"inválido"_s};
        QTest::newRow("blank inside") << u"PLA 00121"_s << QStringList{u"\"PLA 00121\""_s};
        QTest::newRow("letter outside A-Z") << u"PLAÇ0121"_s << QStringList{u"inválido"_s};
    }
    void refusals() {
        QFETCH(QString, code);
        QFETCH(QStringList, mentions);
        try {
            LoadBPL(code, QVariant());
            QFAIL("loaded");
        } catch (const ModuleLoadError &e) {
            for (const QString &m : std::as_const(mentions))
                QVERIFY2(e.message().contains(m), qPrintable(e.message()));
        }
    }
};

QTEST_GUILESS_MAIN(TestModuleLoader)
#include "tst_moduleloader.moc"
