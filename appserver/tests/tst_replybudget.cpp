// A batch's replies charged to the memory budget call by call: each further
// call runs only once the budget has room for it and the reply is within
// its bound; the calls left without are answered as not run (and are not
// run), and two batches holding the budget between them both end.
#include "calllog.h"
#include "jsonrpc.h"
#include "memorybudget.h"
#include "remoteobject.h"
#include "replytext.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

#include <atomic>
#include <chrono>
#include <latch>
#include <stdexcept>
#include <thread>

using namespace Qt::StringLiterals;
using namespace pla::server;

namespace {

class NoDatabase : public CallContext {
public:
    pla::db::direct::Connection &database() override {
        throw std::logic_error("no database in this test");
    }
};

constexpr std::int64_t kBudget = 64 * 1024;
constexpr int kResultBytes = 4 * 1024; // each call's result; its answer a little more

MethodResult largeResult() {
    return MethodResult(RawJson{'"' + QByteArray(kResultBytes, 'x') + '"'});
}

// A batch of `calls` calls, ids 0, 1 ...; the call at notificationAt (if
// any) is a notification, the one at meetingAt (if any) calls "Encontro".
QByteArray batchOf(int calls, int notificationAt = -1, int meetingAt = -1) {
    QByteArray batch = "[";
    for (int i = 0; i < calls; ++i) {
        batch += i ? "," : "";
        batch += i == notificationAt ? QByteArray(R"({"jsonrpc":"2.0")")
                                     : R"({"jsonrpc":"2.0","id":)" + QByteArray::number(i);
        batch += i == meetingAt ? R"(,"method":"Encontro","params":[]})"
                                : R"(,"method":"Grande","params":[]})";
    }
    return batch + ']';
}

std::string_view viewOf(const QByteArray &bytes) {
    return {bytes.constData(), std::size_t(bytes.size())};
}

struct Outcome {
    int results = 0;
    int notRun = 0;
    QList<int> ids;
    QStringList refusals; // each not-run answer's code and message
};

Outcome outcomeOf(const std::string &reply) {
    Outcome outcome;
    const QJsonArray answers = QJsonDocument::fromJson(QByteArray::fromStdString(reply)).array();
    for (const QJsonValue &answer : answers) {
        outcome.ids << answer[u"id"_s].toInt(-1);
        if (answer[u"result"_s].isString()) {
            ++outcome.results;
            continue;
        }
        ++outcome.notRun;
        const QJsonValue error = answer[u"error"_s];
        outcome.refusals << QString::number(error[u"code"_s].toInt()) + u' ' +
                                error[u"message"_s].toString();
    }
    outcome.refusals.removeDuplicates();
    return outcome;
}

} // namespace

class ReplyBudgetTest : public QObject {
    Q_OBJECT

public:
    ReplyBudgetTest()
        : m_object(u"Teste"_s) {
        m_object.add({u"Grande"_s, {}, [this](const Params &, CallContext &) {
                          ++m_ran;
                          return largeResult();
                      }});
        m_object.add({u"Encontro"_s, {}, [this](const Params &, CallContext &) {
                          m_meeting->arrive_and_wait();
                          return largeResult();
                      }});
    }

private Q_SLOTS:
    // The first call runs (its request was admitted), the calls after it
    // while they fit; those left are answered as not run and are not run,
    // an import among them told as not done; a notification among them
    // is not answered.
    void callsLeftWithoutRoomAreNotRun_data() {
        QTest::addColumn<std::int64_t>("heldByOthers");
        QTest::addColumn<std::int64_t>("maxBytes");
        QTest::addColumn<int>("results");
        QTest::addColumn<QString>("refusal");
        // Another request holds the whole budget, and the overdraft too.
        QTest::newRow("budget spent")
            << std::int64_t(2 * kBudget) << std::int64_t(kBudget) << 1
            << u"-32603 Servidor sem memória para as respostas deste lote agora: esta chamada "
               "não foi executada (nada foi feito nem importado). Envie-a de novo, ou envie "
               "menos chamadas por lote."_s;
        QTest::newRow("reply over its bound")
            << std::int64_t(0) << std::int64_t(3 * kResultBytes) << 2
            << u"-32600 Requisição inválida: a resposta do lote passaria de 12 KiB; esta chamada "
               "não foi executada (nada foi feito nem importado). Envie-a em outro lote, ou "
               "envie menos chamadas por lote."_s;
    }
    void callsLeftWithoutRoomAreNotRun() {
        QFETCH(std::int64_t, heldByOthers);
        QFETCH(std::int64_t, maxBytes);
        QFETCH(int, results);
        QFETCH(QString, refusal);
        MemoryBudget budget(kBudget);
        budget.force(heldByOthers);
        m_ran = 0;
        std::string text;
        {
            ReplyText reply(budget, std::chrono::milliseconds(50), maxBytes);
            m_dispatcher.handle(m_object, viewOf(batchOf(6, 4)), m_context, reply);
            text = reply.text();
        }
        const Outcome outcome = outcomeOf(text);
        QCOMPARE(outcome.ids, (QList<int>{0, 1, 2, 3, 5}));
        QCOMPARE(outcome.results, results);
        QCOMPARE(m_ran.load(), results);
        QCOMPARE(outcome.refusals, QStringList{refusal});
        // All given back once the reply is dropped.
        budget.give(heldByOthers);
        QVERIFY(budget.tryTake(kBudget));
        QVERIFY(!budget.tryTake(1));
    }

    // Room given back while a batch waits: every call runs, and the reply
    // holds its charge until it is handed over and given back.
    void aBatchWaitsForRoomGivenBack() {
        MemoryBudget budget(kBudget);
        QVERIFY(budget.tryTake(kBudget));
        std::thread other([&budget] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            budget.give(kBudget);
        });
        m_ran = 0;
        std::string text;
        std::int64_t charged = 0;
        {
            ReplyText reply(budget, std::chrono::seconds(30), kBudget);
            m_dispatcher.handle(m_object, viewOf(batchOf(12)), m_context, reply);
            charged = reply.handOverCharge();
            text = std::move(reply.text());
        }
        other.join();
        QCOMPARE(outcomeOf(text).results, 12);
        QCOMPARE(m_ran.load(), 12);
        QCOMPARE(charged, std::int64_t(text.size()));
        QVERIFY(!budget.tryTake(kBudget - charged + 1));
        budget.give(charged);
        QVERIFY(budget.tryTake(kBudget));
    }

    // Two batches of 13 calls (about 54 KiB each) meet at their seventh
    // call, both holding part of the 64 KiB budget, and then both run out
    // of room: the first to wait goes on past the limit and ends, its reply
    // is sent (given back), and the other one ends too. Without the
    // overdraft both waited for each other to the end and answered their
    // last calls as not run.
    void twoBatchesHoldingTheBudgetBetweenThemBothEnd() {
        MemoryBudget budget(kBudget);
        std::latch meeting(2);
        m_meeting = &meeting;
        const QByteArray batch = batchOf(13, -1, 6);
        Outcome outcomes[2];
        auto serve = [&](Outcome *outcome) {
            NoDatabase context;
            ReplyText reply(budget, std::chrono::seconds(2), 56 * 1024);
            m_dispatcher.handle(m_object, viewOf(batch), context, reply);
            const std::int64_t charged = reply.handOverCharge();
            *outcome = outcomeOf(reply.text());
            budget.give(charged); // sent
        };
        std::thread first(serve, &outcomes[0]);
        std::thread second(serve, &outcomes[1]);
        first.join();
        second.join();
        for (const Outcome &outcome : outcomes) {
            QCOMPARE(outcome.notRun, 0);
            QCOMPARE(outcome.results, 13);
        }
    }

private:
    RemoteObject m_object;
    CallLog m_log{[](const QString &) {}};
    JsonRpcDispatcher m_dispatcher{m_log};
    NoDatabase m_context;
    std::atomic<int> m_ran{0};
    std::latch *m_meeting = nullptr;
};

QTEST_GUILESS_MAIN(ReplyBudgetTest)
#include "tst_replybudget.moc"
