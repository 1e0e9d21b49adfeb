#pragma once

#include "packetwriter.h"
#include "params.h"

#include <QHash>
#include <QJsonValue>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace pla::db::direct {
class Connection;
}

namespace pla::server {

// What a method may use while it runs: the database connection of the
// worker thread that runs it.
class CallContext {
public:
    virtual ~CallContext() = default;
    virtual db::direct::Connection &database() = 0;
    // A call failed in the database: the connection may be gone, so check
    // it before the next call uses it.
    virtual void databaseFailed() {}
    // The request's Idempotency-Key header (checked by the HTTP layer);
    // empty when it had none.
    virtual QString idempotencyKey() const { return {}; }
    // The session token of the request's Authorization header; empty
    // when it had none.
    virtual std::string_view sessionToken() const { return {}; }
    // The client's address (behind a trusted proxy, the forwarded one).
    virtual QString clientAddress() const { return {}; }
    // The operator of the call's session, once the dispatcher has checked
    // it; empty on objects that need no session.
    virtual QString operatorCode() const { return {}; }
    virtual void setOperatorCode(const QString &) {}
};

// What the HTTP layer read from a request for the methods.
struct RequestFacts {
    QString idempotencyKey;
    std::string sessionToken;
    QString clientAddress;
};

// A worker's context seen by one request: the same database, plus what the
// request's headers said.
class RequestContext : public CallContext {
public:
    RequestContext(CallContext &worker, RequestFacts facts)
        : m_worker(worker)
        , m_facts(std::move(facts)) {}
    db::direct::Connection &database() override { return m_worker.database(); }
    void databaseFailed() override { m_worker.databaseFailed(); }
    QString idempotencyKey() const override { return m_facts.idempotencyKey; }
    std::string_view sessionToken() const override { return m_facts.sessionToken; }
    QString clientAddress() const override { return m_facts.clientAddress; }
    QString operatorCode() const override { return m_operatorCode; }
    void setOperatorCode(const QString &code) override { m_operatorCode = code; }

private:
    CallContext &m_worker;
    RequestFacts m_facts;
    QString m_operatorCode;
};

// Finds the operator of a call's session, or raises RpcError
// kSessionRequired.
using SessionCheck = std::function<QString(CallContext &)>;

// What a method returns: a value, or its JSON text already written (a
// packet of many rows, written by PacketWriter without building Qt JSON).
using MethodResult = std::variant<QJsonValue, RawJson>;

struct RemoteMethod {
    QString name;
    QStringList parameters; // one label per positional argument, for messages
    std::function<MethodResult(const Params &, CallContext &)> handler;
    // At most this many calls of the method in one batch (0: only the
    // batch's own bound), for a method whose one call is much work: a batch
    // is run by one worker, and a batch of heavy calls would hold it for
    // seconds while ordinary calls wait.
    int maxPerBatch = 0;
    // The handler checks the call's session itself (in its own read
    // transaction, to open one per call) when called with its parameters:
    // the object's session check is then left to it. Any other call to it
    // is checked first as usual.
    bool checksSession = false;
};

// A remote object: the name clients address (POST /<name>) and its methods.
class RemoteObject {
public:
    explicit RemoteObject(QString name)
        : m_name(std::move(name)) {}
    const QString &name() const { return m_name; }
    void add(RemoteMethod method);
    // Every call of the object's methods then needs a valid session, and
    // its operator is the call's.
    void requireSession(SessionCheck check) { m_sessionCheck = std::move(check); }
    const SessionCheck &sessionCheck() const { return m_sessionCheck; }
    const RemoteMethod *find(const QString &method) const;
    // Whether a request body may call a heavy method (one bounded per
    // batch): a look at the text, before it is parsed, so that the workers
    // can keep some of themselves for ordinary calls. A body that merely
    // mentions the name counts too.
    bool mayCallHeavyMethod(std::string_view body) const;
    QStringList methodNames() const;

private:
    QString m_name;
    QHash<QString, RemoteMethod> m_methods;
    SessionCheck m_sessionCheck;
    std::vector<std::string> m_heavyNames; // "\"Name\"", as they stand in a request
};

// The objects a server offers, by name.
class ObjectRegistry {
public:
    void add(std::shared_ptr<const RemoteObject> object);
    const RemoteObject *find(const QString &name) const;
    QStringList names() const;

private:
    QHash<QString, std::shared_ptr<const RemoteObject>> m_objects;
};

} // namespace pla::server
