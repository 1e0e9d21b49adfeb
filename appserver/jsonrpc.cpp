#include "jsonrpc.h"

#include "rpcerror.h"

#include <db/database.h>

#include <QJsonArray>
#include <QJsonDocument>

#include <chrono>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

QByteArray toText(const QJsonObject &object) {
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

bool isValidId(const QJsonValue &id) {
    return id.isString() || id.isDouble() || id.isNull();
}

// Valid JSON that is neither an object nor an array (a bare number or
// text) is an invalid request, not a parse error; QJsonDocument refuses
// such documents, so tell the two apart by wrapping.
bool isBareJsonValue(const QByteArray &body) {
    QJsonParseError error;
    const QJsonDocument wrapped = QJsonDocument::fromJson('[' + body + ']', &error);
    return error.error == QJsonParseError::NoError && wrapped.array().size() == 1;
}

} // namespace

QJsonObject JsonRpcDispatcher::errorObject(const QJsonValue &id, int code, const QString &message) {
    return QJsonObject{{u"jsonrpc"_s, u"2.0"_s},
                       {u"id"_s, id},
                       {u"error"_s, QJsonObject{{u"code"_s, code}, {u"message"_s, message}}}};
}

QByteArray JsonRpcDispatcher::errorReply(int code, const QString &message) {
    return toText(errorObject(QJsonValue::Null, code, message));
}

QByteArray JsonRpcDispatcher::handle(const RemoteObject &object, const QByteArray &body,
                                     CallContext &context) const {
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
    if (parseError.error != QJsonParseError::NoError) {
        if (isBareJsonValue(body)) {
            m_log.call(object.name(), 0, u"invalid request -32600: bare JSON value"_s);
            return errorReply(rpc::kInvalidRequest,
                              u"Requisição inválida: esperado um objeto JSON-RPC."_s);
        }
        m_log.call(object.name(), 0,
                   u"parse error -32700: "_s + parseError.errorString() + u" at offset "_s +
                       QString::number(parseError.offset));
        return errorReply(rpc::kParseError, u"Requisição não é um JSON válido."_s);
    }
    if (document.isObject()) {
        const std::optional<QJsonObject> reply = handleOne(object, document.object(), context);
        return reply ? toText(*reply) : QByteArray();
    }
    const QJsonArray batch = document.array();
    if (batch.isEmpty()) {
        m_log.call(object.name(), 0, u"invalid request -32600: empty batch"_s);
        return errorReply(rpc::kInvalidRequest, u"Requisição inválida: lote vazio."_s);
    }
    QJsonArray replies;
    for (const QJsonValue &request : batch)
        if (const std::optional<QJsonObject> reply = handleOne(object, request, context))
            replies.append(*reply);
    if (replies.isEmpty())
        return {};
    return QJsonDocument(replies).toJson(QJsonDocument::Compact);
}

std::optional<QJsonObject> JsonRpcDispatcher::handleOne(const RemoteObject &object,
                                                        const QJsonValue &request,
                                                        CallContext &context) const {
    const QString where = object.name();
    auto invalid = [&](const QJsonValue &id, const QString &reason) {
        m_log.call(where, 0, u"invalid request -32600: "_s + reason);
        return errorObject(id, rpc::kInvalidRequest, u"Requisição inválida: "_s + reason + u'.');
    };
    if (!request.isObject())
        return invalid(QJsonValue::Null, u"esperado um objeto JSON-RPC"_s);

    const QJsonObject call = request.toObject();
    const bool isNotification = !call.contains(u"id"_s);
    const QJsonValue id = call.value(u"id"_s);
    if (!isNotification && !isValidId(id))
        return invalid(QJsonValue::Null, u"\"id\" deve ser texto, número ou nulo"_s);
    const QJsonValue replyId = isNotification ? QJsonValue(QJsonValue::Null) : id;
    if (call.value(u"jsonrpc"_s) != QJsonValue(u"2.0"_s))
        return invalid(replyId, u"\"jsonrpc\" deve ser \"2.0\""_s);
    const QJsonValue methodValue = call.value(u"method"_s);
    if (!methodValue.isString())
        return invalid(replyId, u"\"method\" ausente ou não é texto"_s);
    const QJsonValue paramsValue = call.value(u"params"_s);
    if (!paramsValue.isUndefined() && !paramsValue.isArray() && !paramsValue.isObject())
        return invalid(replyId, u"\"params\" deve ser uma lista"_s);

    const QString methodName = methodValue.toString();
    const QString logName = where + u'.' + methodName;
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    };
    auto reply = [&](const QJsonObject &answer) -> std::optional<QJsonObject> {
        if (isNotification)
            return std::nullopt;
        return answer;
    };
    auto fail = [&](int code, const QString &message, const QString &logged) {
        m_log.call(logName, elapsed(),
                   (code == rpc::kInternalError ? u"error "_s : u"refused "_s) +
                       QString::number(code) + u": "_s + logged +
                       (isNotification ? u" (notification)"_s : QString()));
        return reply(errorObject(replyId, code, message));
    };

    const RemoteMethod *method = object.find(methodName);
    if (!method)
        return fail(rpc::kMethodNotFound, u"Método não encontrado: "_s + methodName + u'.',
                    u"method not found"_s);
    if (paramsValue.isObject()) {
        const QString message = methodName + u" aceita apenas parâmetros posicionais (lista)."_s;
        return fail(rpc::kInvalidParams, message, message);
    }
    const QJsonArray args = paramsValue.toArray();
    if (args.size() != method->parameters.size()) {
        const QString message = u"%1 espera %2 parâmetro(s); recebido(s) %3."_s.arg(methodName)
                                    .arg(method->parameters.size())
                                    .arg(args.size());
        return fail(rpc::kInvalidParams, message, message);
    }

    try {
        const QJsonValue result = method->handler(Params(args, method->parameters), context);
        m_log.call(logName, elapsed(), isNotification ? u"ok (notification)"_s : u"ok"_s);
        return reply(
            QJsonObject{{u"jsonrpc"_s, u"2.0"_s}, {u"id"_s, replyId}, {u"result"_s, result}});
    } catch (const RpcError &e) {
        return fail(e.code(), e.message(), e.message());
    } catch (const db::DatabaseBusy &e) {
        return fail(rpc::kBusy,
                    u"O cardápio está sendo alterado por outra operação; tente novamente."_s,
                    e.message());
    } catch (const pla::DatabaseError &e) {
        context.databaseFailed();
        return fail(rpc::kInternalError, rpc::kInternalMessage, e.message());
    } catch (const pla::Exception &e) {
        return fail(rpc::kInternalError, rpc::kInternalMessage, e.message());
    } catch (const std::exception &e) {
        return fail(rpc::kInternalError, rpc::kInternalMessage, QString::fromUtf8(e.what()));
    }
}

} // namespace pla::server
