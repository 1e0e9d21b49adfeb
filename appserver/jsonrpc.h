#pragma once

#include "calllog.h"
#include "remoteobject.h"

#include <QByteArray>
#include <QJsonValue>
#include <cstdint>
#include <optional>
#include <string_view>

namespace pla::server {

struct JsonNode;
class ReplyText;

// JSON-RPC 2.0 over one remote object: single calls, batches and
// notifications. Takes the request body and returns the reply body, empty
// when nothing is to be answered (notifications only). Every call logs one
// line; failures that are not the caller's (a database fault, a bug)
// answer a generic message and leave the detail in the log.
//
// Requests are read by a strict parser (RFC 8259: no control characters or
// lone surrogates in strings, nothing after the document) that keeps the
// text of every number, so an id comes back exactly as the client wrote it,
// whatever its size. A result is written inside an envelope written here:
// a QJsonValue by QJsonDocument, a RawJson as its text stands.
class JsonRpcDispatcher {
public:
    // More requests than this in one batch are refused as a whole: a batch
    // is answered in one piece, so its size bounds the reply's memory.
    static constexpr int kMaxBatch = 256;
    // A batch's reply holds at most about this much: the calls left once
    // it is passed are answered without being run.
    static constexpr std::int64_t kMaxBatchReplyBytes = 8 * 1024 * 1024;
    // How much of a client's method name an error message repeats.
    static constexpr int kMaxEchoedName = 64;

    explicit JsonRpcDispatcher(CallLog &log)
        : m_log(log) {}

    QByteArray handle(const RemoteObject &object, std::string_view body,
                      CallContext &context) const;
    // The same, written into reply and charged to its budget as it is
    // written: a batch runs each further call once the budget has room for
    // it, and answers those it has no room for with an error saying that
    // they were not run.
    void handle(const RemoteObject &object, std::string_view body, CallContext &context,
                ReplyText &reply) const;

    // {"error":{...},"id":null,"jsonrpc":"2.0"}
    static QByteArray errorReply(int code, const QString &message);

private:
    // The refusal of a batch holding more calls of a method than the
    // method allows in one batch, or nullopt.
    std::optional<QByteArray> overMethodBound(const RemoteObject &object,
                                              const JsonNode &batch) const;
    // The answer to a call of a batch left without room in the memory
    // budget, or (overBound, bytes) past the bound of the batch's reply;
    // nothing for a notification. Its log line too.
    std::optional<QByteArray> notRun(const RemoteObject &object, const JsonNode &request,
                                     std::int64_t overBound) const;
    std::optional<QByteArray> handleOne(const RemoteObject &object, const JsonNode &request,
                                        CallContext &context) const;

    CallLog &m_log;
};

} // namespace pla::server
