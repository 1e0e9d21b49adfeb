// Operators' passwords: Argon2id strings that verify only the password they
// were made from, the rules a new password must meet, and the slots that
// bound how many hashes run at once.
#include <db/passwords.h>

#include <QTest>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;
namespace passwords = pla::db::passwords;

class PasswordsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void hashVerifiesOnlyItsPassword() {
        const QByteArray password = "correto-cavalo-bateria";
        const QString stored = passwords::hash(password);
        QVERIFY2(stored.startsWith(u"$argon2id$"_s), qPrintable(stored));
        QVERIFY(stored.size() < 128);
        QVERIFY(!stored.contains(QString::fromLatin1(password)));
        QVERIFY(passwords::verify(stored, password));
        QVERIFY(!passwords::verify(stored, "correto-cavalo-bateriA"));
        QVERIFY(!passwords::verify(stored, ""));
        // A salt of its own each time.
        QVERIFY(passwords::hash(password) != stored);
        // Text that is no hash never lets anyone in.
        QVERIFY(!passwords::verify(QString(), password));
        QVERIFY(!passwords::verify(u"correto-cavalo-bateria"_s, password));
        QVERIFY(!passwords::verify(stored.left(stored.size() - 2), password));
    }

    void rulesForANewPassword_data() {
        QTest::addColumn<QByteArray>("password");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("seven characters") << QByteArray("1234567") << false;
        QTest::newRow("eight characters") << QByteArray("12345678") << true;
        QTest::newRow("accents count as bytes") << QByteArray("ação-çã") << true;
        QTest::newRow("128 bytes") << QByteArray(128, 'a') << true;
        QTest::newRow("129 bytes") << QByteArray(129, 'a') << false;
        QTest::newRow("a line break") << QByteArray("senha\nlonga") << false;
        QTest::newRow("a null byte") << QByteArray("senha\0longa", 11) << false;
    }
    void rulesForANewPassword() {
        QFETCH(QByteArray, password);
        QFETCH(bool, accepted);
        QCOMPARE(passwords::problem(password).isEmpty(), accepted);
    }

    // Never more hashes at once than slots, and a caller that finds none
    // free within its wait gets none.
    void slotsBoundConcurrentHashes() {
        passwords::HashSlots slots(2);
        std::atomic<int> running{0};
        std::atomic<int> peak{0};
        std::atomic<int> refused{0};
        std::vector<std::thread> threads;
        for (int i = 0; i < 6; ++i)
            threads.emplace_back([&] {
                const auto slot = slots.acquire(std::chrono::seconds(30));
                if (!slot) {
                    ++refused;
                    return;
                }
                const int now = ++running;
                int seen = peak.load();
                while (now > seen && !peak.compare_exchange_weak(seen, now)) {
                }
                passwords::hash("uma-senha-qualquer");
                --running;
            });
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(refused.load(), 0);
        QVERIFY2(peak.load() >= 1 && peak.load() <= 2, qPrintable(QString::number(peak.load())));

        const auto first = slots.acquire(std::chrono::milliseconds(0));
        const auto second = slots.acquire(std::chrono::milliseconds(0));
        QVERIFY(first && second);
        QVERIFY(!slots.acquire(std::chrono::milliseconds(20)));
    }
};

QTEST_GUILESS_MAIN(PasswordsTest)
#include "tst_passwords.moc"
