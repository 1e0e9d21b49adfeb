#pragma once

#include "calllog.h"
#include "remoteobject.h"

#include <QByteArray>
#include <QJsonObject>
#include <QJsonValue>
#include <optional>

namespace pla::server {

// JSON-RPC 2.0 over one remote object: single calls, batches and
// notifications. Takes the request body and returns the reply body, empty
// when nothing is to be answered (notifications only). Every call logs one
// line; failures that are not the caller's (a database fault, a bug)
// answer a generic message and leave the detail in the log.
class JsonRpcDispatcher {
public:
    explicit JsonRpcDispatcher(CallLog &log)
        : m_log(log) {}

    QByteArray handle(const RemoteObject &object, const QByteArray &body,
                      CallContext &context) const;

    static QJsonObject errorObject(const QJsonValue &id, int code, const QString &message);
    static QByteArray errorReply(int code, const QString &message); // with id null

private:
    std::optional<QJsonObject> handleOne(const RemoteObject &object, const QJsonValue &request,
                                         CallContext &context) const;

    CallLog &m_log;
};

} // namespace pla::server
