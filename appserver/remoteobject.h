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
};

// A worker's context seen by one request: the same database, plus what the
// request's headers said.
class RequestContext : public CallContext {
public:
    RequestContext(CallContext &worker, QString idempotencyKey)
        : m_worker(worker)
        , m_idempotencyKey(std::move(idempotencyKey)) {}
    db::direct::Connection &database() override { return m_worker.database(); }
    void databaseFailed() override { m_worker.databaseFailed(); }
    QString idempotencyKey() const override { return m_idempotencyKey; }

private:
    CallContext &m_worker;
    QString m_idempotencyKey;
};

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
};

// A remote object: the name clients address (POST /<name>) and its methods.
class RemoteObject {
public:
    explicit RemoteObject(QString name)
        : m_name(std::move(name)) {}
    const QString &name() const { return m_name; }
    void add(RemoteMethod method);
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
