/*
 * Turns a JSON-RPC 2.0 body, one request or a batch, into calls on a RemoteObject and builds the
 * reply text. parseStrict() drives NodeBuilder with Boost.JSON's parser events to get a JsonNode
 * tree, and keepWrittenIds() then rescans the body to restore string ids. handle() refuses what is
 * wrong with the document as a whole, then gives a lone request to handleOne() or walks a batch in
 * order, asking ReplyText before each call after the first whether handleOne() or notRun() takes
 * it. The calls of a batch share one CallContext, and their answers gather in the one string that
 * ReplyText owns. Notifications are logged but get no answer.
 */
#include "jsonrpc.h"

#include "replytext.h"
#include "rpcerror.h"

#include <db/database.h>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <boost/json/basic_parser_impl.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

using namespace Qt::StringLiterals;

namespace pla::server {

// A parsed JSON value that keeps the text of numbers: ids are echoed from
// it byte for byte, and arguments are converted to QJsonValue for the
// methods.
struct JsonNode {
    // The three number kinds follow the parser's events: UInt64 holds integers too large for a
    // signed 64-bit value, and Double holds what is written with a fraction or exponent or fits
    // neither integer type.
    enum class Kind { Null, Bool, Int64, UInt64, Double, String, Array, Object };
    Kind kind = Kind::Null;
    bool boolean = false;
    std::int64_t int64 = 0;
    std::uint64_t uint64 = 0;
    double number = 0;
    std::string text; // a string's UTF-8, or a number as written
    // Strings: which string value of the document this is (keys left out),
    // and whether text holds it as written, escapes and all, for an id.
    std::size_t ordinal = 0;
    // Set by keepWrittenIds() alone. Once true, text is no longer decoded UTF-8, so toQt() and
    // toText() would escape its backslashes a second time; idText() tests this flag first.
    bool asWritten = false;
    std::vector<JsonNode> items;
    // Kept as a list in document order with repeated keys included, so that member() can choose
    // the last one.
    std::vector<std::pair<std::string, JsonNode>> members;

    bool isNumber() const {
        return kind == Kind::Int64 || kind == Kind::UInt64 || kind == Kind::Double;
    }
    // The last member of that name (a repeated key: the last one counts),
    // or nullptr.
    const JsonNode *member(std::string_view name) const {
        // Searching from the back gives a repeated key its last value: in {"id":1,"id":2} the id
        // is 2. keepWrittenIds() and toQt() follow the same rule and have to change together with
        // this one.
        for (auto it = members.rbegin(); it != members.rend(); ++it)
            if (it->first == name)
                return &it->second;
        return nullptr;
    }
};

namespace {

using Kind = JsonNode::Kind;

// Builds JsonNodes from boost::json::basic_parser's events.
class NodeBuilder {
public:
    // The parser reads these four constants from its handler. The largest size_t switches its own
    // size checks off, which leaves kMaxValues, the batch limit and the nesting depth as the
    // bounds here.
    static constexpr std::size_t max_object_size = std::size_t(-1);
    static constexpr std::size_t max_array_size = std::size_t(-1);
    static constexpr std::size_t max_key_size = std::size_t(-1);
    static constexpr std::size_t max_string_size = std::size_t(-1);

    static constexpr int kMaxValues = 20000;
    // Tells handle() why add() stopped the parse; the parser's error code is the same for both
    // limits.
    enum class Limit { None, Values, Batch };

    JsonNode root;
    Limit limit = Limit::None;

    bool on_document_begin(boost::json::error_code &) { return true; }
    bool on_document_end(boost::json::error_code &) { return true; }
    bool on_array_begin(boost::json::error_code &) { return open(Kind::Array); }
    bool on_array_end(std::size_t, boost::json::error_code &ec) { return close(ec); }
    bool on_object_begin(boost::json::error_code &) { return open(Kind::Object); }
    bool on_object_end(std::size_t, boost::json::error_code &ec) { return close(ec); }
    // A string can arrive in pieces, for instance around an escape. The pieces collect in m_part
    // until on_string() brings the last one, which may be empty.
    bool on_string_part(boost::json::string_view s, std::size_t, boost::json::error_code &) {
        m_part.append(s.data(), s.size());
        return true;
    }
    bool on_string(boost::json::string_view s, std::size_t, boost::json::error_code &ec) {
        m_part.append(s.data(), s.size());
        JsonNode node;
        node.kind = Kind::String;
        // The exchange leaves m_part empty for the next token. Strings, keys and numbers can share
        // this one buffer because a token ends before the next begins.
        node.text = std::exchange(m_part, {});
        // Strings do not nest, so this numbers them in document order from 0. Keys go through
        // on_key() and are not counted, which is what makes the number an index into
        // writtenStrings().
        node.ordinal = m_strings++;
        return add(std::move(node), ec);
    }
    bool on_key_part(boost::json::string_view s, std::size_t, boost::json::error_code &) {
        m_part.append(s.data(), s.size());
        return true;
    }
    bool on_key(boost::json::string_view s, std::size_t, boost::json::error_code &) {
        m_part.append(s.data(), s.size());
        // A key waits on this stack until its value is complete. In {"a":{"b":1}} the stack holds
        // a, then a and b; adding 1 takes b, and closing the inner object takes a.
        m_keys.push_back(std::exchange(m_part, {}));
        return true;
    }
    bool on_number_part(boost::json::string_view s, boost::json::error_code &) {
        m_part.append(s.data(), s.size());
        return true;
    }
    bool on_int64(std::int64_t i, boost::json::string_view s, boost::json::error_code &ec) {
        JsonNode node = number(Kind::Int64, s);
        node.int64 = i;
        return add(std::move(node), ec);
    }
    bool on_uint64(std::uint64_t u, boost::json::string_view s, boost::json::error_code &ec) {
        JsonNode node = number(Kind::UInt64, s);
        node.uint64 = u;
        return add(std::move(node), ec);
    }
    bool on_double(double d, boost::json::string_view s, boost::json::error_code &ec) {
        JsonNode node = number(Kind::Double, s);
        node.number = d;
        return add(std::move(node), ec);
    }
    bool on_bool(bool b, boost::json::error_code &ec) {
        JsonNode node;
        node.kind = Kind::Bool;
        node.boolean = b;
        return add(std::move(node), ec);
    }
    bool on_null(boost::json::error_code &ec) { return add(JsonNode{}, ec); }
    bool on_comment_part(boost::json::string_view, boost::json::error_code &) { return true; }
    bool on_comment(boost::json::string_view, boost::json::error_code &) { return true; }

private:
    // Joins the last piece of a number to the earlier ones, so the text is the number as the
    // client wrote it; 1.50 stays 1.50 when it serves as an id.
    JsonNode number(Kind kind, boost::json::string_view s) {
        m_part.append(s.data(), s.size());
        JsonNode node;
        node.kind = kind;
        node.text = std::exchange(m_part, {});
        return node;
    }
    // A container stays on m_open while its contents arrive. It reaches its parent, and is counted
    // as a value, only when close() hands it to add().
    bool open(Kind kind) {
        JsonNode node;
        node.kind = kind;
        m_open.push_back(std::move(node));
        return true;
    }
    bool close(boost::json::error_code &ec) {
        // The container is taken off the stack before add() runs, so that m_open.back() is its
        // parent there, or the stack is empty when it was the root.
        JsonNode node = std::move(m_open.back());
        m_open.pop_back();
        return add(std::move(node), ec);
    }
    // Stops the parse (with a limit named) once a document holds more
    // values, or a batch more requests, than any call needs: the tree
    // costs far more memory than the text.
    bool add(JsonNode node, boost::json::error_code &ec) {
        // Scalars and containers count alike and keys do not, so [1,2] makes 3 values. The 20000th
        // value is still taken; the next one stops the parse.
        if (++m_values > kMaxValues) {
            limit = Limit::Values;
            // This code only makes the parser stop. handle() has to look at limit before ok, or
            // the client would be told that its JSON is malformed.
            ec = boost::json::error::exception;
            return false;
        }
        // A stack of exactly one open array means that the finished node is a direct item of the
        // top-level array, so arrays inside a request's params are not held to kMaxBatch. The
        // check comes before the push: the item that would be number kMaxBatch + 1 is the one
        // refused.
        if (m_open.size() == 1 && m_open.back().kind == Kind::Array &&
            m_open.back().items.size() >= size_t(JsonRpcDispatcher::kMaxBatch)) {
            limit = Limit::Batch;
            ec = boost::json::error::exception;
            return false;
        }
        // With nothing open, the node is the whole document, be it a container just closed or a
        // bare scalar.
        if (m_open.empty()) {
            root = std::move(node);
        } else if (JsonNode &parent = m_open.back(); parent.kind == Kind::Array) {
            parent.items.push_back(std::move(node));
        } else {
            // The key on top of the stack belongs to this value, since the keys of anything nested
            // inside it were taken off when those values were added.
            parent.members.emplace_back(std::move(m_keys.back()), std::move(node));
            m_keys.pop_back();
        }
        return true;
    }

    // The containers begun and not yet closed, outermost first.
    std::vector<JsonNode> m_open;
    std::vector<std::string> m_keys;
    std::string m_part;
    int m_values = 0;
    std::size_t m_strings = 0;
};

// The outcome of parseStrict(). root is filled only when ok is true; otherwise either limit names
// the bound that was passed, or error and offset describe the failure for the log.
struct ParseResult {
    JsonNode root;
    bool ok = false;
    NodeBuilder::Limit limit = NodeBuilder::Limit::None;
    QString error;
    std::size_t offset = 0;
};

ParseResult parseStrict(std::string_view body) {
    boost::json::parse_options options; // strict: no comments, no trailing commas, UTF-8 only
    // Bounds the depth of the tree as well, and with it the recursion of toQt(); deeper nesting
    // comes back as a parse error.
    options.max_depth = 64;
    boost::json::basic_parser<NodeBuilder> parser(options);
    boost::json::error_code error;
    // The false says that no more input follows, so a document cut short is an error and not a
    // pause.
    const std::size_t used = parser.write_some(false, body.data(), body.size(), error);
    ParseResult result;
    result.offset = used;
    if (error) {
        result.limit = parser.handler().limit;
        result.error = QString::fromStdString(error.message());
        return result;
    }
    // The parser stops without an error after one complete document and the whitespace behind it.
    // For {} {} it leaves the second pair unread, and this comparison turns that into a failure.
    if (used != body.size()) {
        result.error = u"data after the document"_s;
        return result;
    }
    result.root = std::move(parser.handler().root);
    result.ok = true;
    return result;
}

// Converts a node and all it contains to the type the methods take. Strings have to be still
// decoded, which holds for params because keepWrittenIds() rewrites nothing but the requests' ids.
QJsonValue toQt(const JsonNode &node) {
    switch (node.kind) {
    case Kind::Null:
        return QJsonValue::Null;
    case Kind::Bool:
        return node.boolean;
    case Kind::Int64:
        return qint64(node.int64);
    case Kind::UInt64:
        // QJsonValue has no unsigned 64-bit integer. Values of this kind start at 2^63, where
        // doubles lie 2048 apart, so the low digits can be rounded: 18446744073709551615 becomes
        // 18446744073709551616.
        return double(node.uint64);
    case Kind::Double:
        return node.number;
    case Kind::String:
        return QString::fromUtf8(node.text.data(), qsizetype(node.text.size()));
    case Kind::Array: {
        QJsonArray array;
        for (const JsonNode &item : node.items)
            array.append(toQt(item));
        return array;
    }
    case Kind::Object: {
        QJsonObject object;
        // insert() replaces an earlier entry of the same key, so a repeated key ends with its last
        // value here too.
        for (const auto &[key, value] : node.members)
            object.insert(QString::fromUtf8(key.data(), qsizetype(key.size())), toQt(value));
        return object;
    }
    }
    return QJsonValue::Null;
}

// A JSON value as compact text; scalars too, which QJsonDocument refuses.
QByteArray toText(const QJsonValue &value) {
    if (value.isObject())
        return QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact);
    if (value.isArray())
        return QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact);
    // The scalar is written inside a one-element array and the brackets are cut off: the text "a"
    // gives ["a"], 5 bytes, of which the 3 from index 1 on are kept, quotes included.
    QByteArray wrapped = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return wrapped.mid(1, wrapped.size() - 2);
}

// The string values of a JSON text between their quotes as written, in
// document order, keys left out. Only for a text the strict parser took
// whole: every string in it is closed and every escape complete.
std::vector<std::string_view> writtenStrings(std::string_view text) {
    std::vector<std::string_view> found;
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text[at] != '"')
            continue;
        std::size_t end = at + 1;
        while (text[end] != '"')
            end += text[end] == '\\' ? 2 : 1;
        // What follows the closing quote, whitespace aside, tells a key from a value: only a key
        // is followed by a colon. In {"id" : "x"} the first string is left out and x gets index 0.
        std::size_t next = end + 1;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t' ||
                                      text[next] == '\n' || text[next] == '\r'))
            ++next;
        if (next == text.size() || text[next] != ':')
            found.push_back(text.substr(at + 1, end - at - 1));
        // Resumes at the closing quote, which the loop then steps over; otherwise it would be
        // taken for the start of another string.
        at = end;
    }
    return found;
}

// Puts the text of the requests' string ids back as the client wrote it,
// so that the replies echo them byte for byte ("\u00e9" stays so).
void keepWrittenIds(JsonNode &document, std::string_view body) {
    // The pointers lead into document.items, so that vector must not grow or shrink while they are
    // in use.
    std::vector<JsonNode *> requests;
    if (document.kind == Kind::Object)
        requests.push_back(&document);
    else if (document.kind == Kind::Array)
        for (JsonNode &item : document.items)
            requests.push_back(&item);
    // Filled when the first string id turns up, so a body whose ids are numbers or absent is not
    // scanned a second time.
    std::optional<std::vector<std::string_view>> written;
    for (JsonNode *request : requests) {
        auto id = std::find_if(request->members.rbegin(), request->members.rend(),
                               [](const auto &member) { return member.first == "id"; });
        if (id == request->members.rend() || id->second.kind != Kind::String)
            continue;
        if (!written)
            written = writtenStrings(body);
        if (id->second.ordinal >= written->size())
            continue; // cannot be: the parser and the scan saw the same strings
        const std::string_view text = (*written)[id->second.ordinal];
        // The text is copied, so the node does not depend on body from here on.
        id->second.text.assign(text.data(), text.size());
        id->second.asWritten = true;
    }
}

// The id to answer with, as JSON text: numbers and strings exactly as
// received.
QByteArray idText(const JsonNode &id) {
    if (id.isNumber())
        return QByteArray(id.text.data(), qsizetype(id.text.size()));
    if (id.kind == Kind::String && id.asWritten)
        return '"' + QByteArray(id.text.data(), qsizetype(id.text.size())) + '"';
    if (id.kind == Kind::String)
        return toText(toQt(id));
    return "null";
}

// Answers requests whose id is absent, unusable or unknown. It is JSON text ready to be inserted,
// like what idText() returns.
const QByteArray kNullId = "null";

// Keys in the order QJsonDocument wrote them (sorted), as clients saw so far.
QByteArray errorEnvelope(const QByteArray &id, int code, const QString &message) {
    // id is inserted as it stands and must be valid JSON text, quotes included for a string.
    // message is escaped by QJsonDocument. A result has the shape
    // {"error":{"code":-32600,"message":"..."},"id":7,"jsonrpc":"2.0"}.
    return "{\"error\":" +
           QJsonDocument(QJsonObject{{u"code"_s, code}, {u"message"_s, message}})
               .toJson(QJsonDocument::Compact) +
           ",\"id\":" + id + ",\"jsonrpc\":\"2.0\"}";
}

QByteArray resultEnvelope(const QByteArray &id, const QByteArray &result) {
    static constexpr char kHead[] = "{\"id\":";
    static constexpr char kMiddle[] = ",\"jsonrpc\":\"2.0\",\"result\":";
    QByteArray envelope;
    // Reserves once for the whole envelope, since a result may be large. Each sizeof also counts a
    // terminating zero, so the estimate is two bytes more than needed.
    envelope.reserve(qsizetype(sizeof kHead + sizeof kMiddle) + id.size() + result.size() + 1);
    envelope.append(kHead).append(id).append(kMiddle).append(result).append('}');
    return envelope;
}

// A method's result as JSON text: written text goes in as it stands.
QByteArray resultText(MethodResult result) {
    // The text is moved out of the by-value parameter to spare a copy. It is not checked, so a
    // method that returns RawJson has to supply one complete JSON value.
    if (RawJson *raw = std::get_if<RawJson>(&result))
        return std::move(raw->text);
    return toText(std::get<QJsonValue>(result));
}

// Keeps a name chosen by the client from filling the log and the replies. A longer one is cut at
// kMaxEchoedName and followed by its full length; the result is therefore somewhat longer than the
// limit.
QString echoed(const QString &text) {
    if (text.size() <= JsonRpcDispatcher::kMaxEchoedName)
        return text;
    return text.left(JsonRpcDispatcher::kMaxEchoedName) + u"... ("_s +
           QString::number(text.size()) + u" caracteres)"_s;
}

} // namespace

// For failures that concern the body as a whole, where no single request's id applies; the id in
// the answer is null.
QByteArray JsonRpcDispatcher::errorReply(int code, const QString &message) {
    return errorEnvelope(kNullId, code, message);
}

// For callers that want the reply as a value. The result is empty when there is nothing to send,
// as after a lone notification.
QByteArray JsonRpcDispatcher::handle(const RemoteObject &object, std::string_view body,
                                     CallContext &context) const {
    ReplyText reply;
    handle(object, body, context, reply);
    return QByteArray::fromStdString(reply.text());
}

void JsonRpcDispatcher::handle(const RemoteObject &object, std::string_view body,
                               CallContext &context, ReplyText &reply) const {
    // A reference to the string inside reply, not a copy. It has to be empty on entry: a batch
    // tells its first answer by that, and a lone notification leaves it untouched.
    std::string &out = reply.text();
    auto answer = [&](const QByteArray &text) {
        out.assign(text.constData(), std::size_t(text.size()));
        reply.settle();
    };
    ParseResult parsed = parseStrict(body);
    // The two limits are tested before ok because they also leave ok false, and they are answered
    // as invalid requests, not as parse errors.
    if (parsed.limit == NodeBuilder::Limit::Batch) {
        m_log.call(object.name(), 0,
                   u"invalid request -32600: batch of more than %1 requests"_s.arg(kMaxBatch));
        return answer(
            errorReply(rpc::kInvalidRequest,
                       u"Requisição inválida: lote com mais de %1 requisições."_s.arg(kMaxBatch)));
    }
    if (parsed.limit == NodeBuilder::Limit::Values) {
        m_log.call(object.name(), 0,
                   u"invalid request -32600: more than %1 values"_s.arg(NodeBuilder::kMaxValues));
        return answer(errorReply(
            rpc::kInvalidRequest,
            u"Requisição inválida: mais de %1 valores JSON."_s.arg(NodeBuilder::kMaxValues)));
    }
    if (!parsed.ok) {
        m_log.call(object.name(), 0,
                   u"parse error -32700: "_s + parsed.error + u" at offset "_s +
                       QString::number(parsed.offset));
        return answer(errorReply(rpc::kParseError, u"Requisição não é um JSON válido."_s));
    }
    // Has to come before any request is handled, since the replies take their ids from the tree.
    keepWrittenIds(parsed.root, body);
    const JsonNode &document = parsed.root;
    if (document.kind == Kind::Object) {
        if (const std::optional<QByteArray> one = handleOne(object, document, context))
            answer(*one);
        return;
    }
    if (document.kind != Kind::Array) {
        m_log.call(object.name(), 0, u"invalid request -32600: bare JSON value"_s);
        return answer(errorReply(rpc::kInvalidRequest,
                                 u"Requisição inválida: esperado um objeto JSON-RPC."_s));
    }
    if (document.items.empty()) {
        m_log.call(object.name(), 0, u"invalid request -32600: empty batch"_s);
        return answer(errorReply(rpc::kInvalidRequest, u"Requisição inválida: lote vazio."_s));
    }
    // Checked before the first call runs, so that a batch over a method's bound is refused whole
    // and leaves no part of its work done.
    if (std::optional<QByteArray> refusal = overMethodBound(object, document))
        return answer(*refusal);
    // Each call's answer is charged as it comes; a call runs only once the
    // budget has room for it and the reply stays within its bound, and the
    // calls left when either failed are answered as not run.
    for (std::size_t i = 0; i < document.items.size(); ++i) {
        const JsonNode &request = document.items[i];
        // The first call does not ask for room. Once its answer is in the reply, reserveFor()
        // below is told how many requests the batch has, and each later call asks before it runs.
        const ReplyText::Room room = i == 0 ? ReplyText::Room::Given : reply.roomForNextCall();
        const std::optional<QByteArray> one =
            room == ReplyText::Room::Given
                ? handleOne(object, request, context)
                : notRun(object, request,
                         room == ReplyText::Room::ReplyTooLarge ? reply.maxBytes() : 0);
        if (one) {
            // The opening bracket is written with the first answer, not ahead of the loop. If the
            // second of three requests is a notification the text becomes [r1,r3], and if all are
            // notifications it stays empty, because JSON-RPC sends no empty array.
            out += out.empty() ? '[' : ',';
            out.append(one->constData(), std::size_t(one->size()));
        }
        reply.settle();
        if (i == 0)
            reply.reserveFor(document.items.size());
    }
    if (!out.empty())
        out += ']';
    reply.settle();
}

// Answers a batch item in place of handleOne(), without running it. overBound is the reply's limit
// in bytes when that was the reason, or 0 when memory ran out; it selects the error code, the
// message and the log line.
std::optional<QByteArray> JsonRpcDispatcher::notRun(const RemoteObject &object,
                                                    const JsonNode &request,
                                                    std::int64_t overBound) const {
    const JsonNode *id = request.kind == Kind::Object ? request.member("id") : nullptr;
    const JsonNode *method = request.kind == Kind::Object ? request.member("method") : nullptr;
    // An item that is not an object cannot be a notification, so it still gets an answer, with a
    // null id.
    const bool notification = request.kind == Kind::Object && !id;
    const QString name =
        method && method->kind == Kind::String
            ? object.name() + u'.' +
                  echoed(QString::fromUtf8(method->text.data(), qsizetype(method->text.size())))
            : object.name();
    // Integer division rounds down: 2621440 bytes are shown as 2 MiB and 524288 as 512 KiB.
    const QString bound = overBound >= 1024 * 1024 ? u"%1 MiB"_s.arg(overBound / (1024 * 1024))
                                                   : u"%1 KiB"_s.arg(overBound / 1024);
    m_log.call(name, 0,
               (overBound ? u"invalid request -32600: not run, the batch's reply passes "_s + bound
                          : u"refused -32603: not run, the memory for replies is spent"_s) +
                   (notification ? u" (notification)"_s : QString()));
    if (notification)
        return std::nullopt;
    // The same rule for ids as in handleOne(); an id of another kind, such as true or a list, is
    // answered with null.
    const bool validId =
        id && (id->kind == Kind::String || id->isNumber() || id->kind == Kind::Null);
    const QByteArray replyId = validId ? idText(*id) : kNullId;
    if (overBound)
        return errorEnvelope(replyId, rpc::kInvalidRequest,
                             u"Requisição inválida: a resposta do lote passaria de "_s + bound +
                                 u"; esta chamada não foi executada (nada foi feito nem "
                                 "importado). Envie-a em outro lote, ou envie menos chamadas por "
                                 "lote."_s);
    return errorEnvelope(replyId, rpc::kInternalError,
                         u"Servidor sem memória para as respostas deste lote agora: esta chamada "
                         "não foi executada (nada foi feito nem importado). Envie-a de novo, ou "
                         "envie menos chamadas por lote."_s);
}

// Returns the refusal for the whole batch when one method is called more often than its
// maxPerBatch, or nothing when the batch may go on.
std::optional<QByteArray> JsonRpcDispatcher::overMethodBound(const RemoteObject &object,
                                                             const JsonNode &batch) const {
    QHash<const RemoteMethod *, int> calls;
    for (const JsonNode &request : batch.items) {
        // Items without a usable method name are passed over here; handleOne() answers each of
        // them on its own.
        const JsonNode *name = request.kind == Kind::Object ? request.member("method") : nullptr;
        if (!name || name->kind != Kind::String)
            continue;
        const RemoteMethod *method =
            object.find(QString::fromUtf8(name->text.data(), qsizetype(name->text.size())));
        // The order of the tests matters: a bound of 0 or less means none, and such a method is
        // not counted. With a bound of 2, the third call raises the count to 3 and the batch is
        // refused.
        if (!method || method->maxPerBatch <= 0 || ++calls[method] <= method->maxPerBatch)
            continue;
        m_log.call(
            object.name(), 0,
            u"invalid request -32600: batch of more than %1 %2 calls"_s.arg(method->maxPerBatch)
                .arg(method->name));
        return errorReply(rpc::kInvalidRequest,
                          u"Requisição inválida: lote com mais de %1 chamadas de %2 (cada uma é "
                          "um trabalho inteiro); envie-as em lotes de até %1 ou uma a uma."_s
                              .arg(method->maxPerBatch)
                              .arg(method->name));
    }
    return std::nullopt;
}

// Runs one request and returns its answer, or nothing for a notification. The shape is checked
// first, then the session, then the method and its parameters, so the earliest failure decides
// what the caller is told.
std::optional<QByteArray> JsonRpcDispatcher::handleOne(const RemoteObject &object,
                                                       const JsonNode &request,
                                                       CallContext &context) const {
    const QString where = object.name();
    // Bypasses the notification rule below: a malformed request is answered even without an id,
    // since it does not qualify as a notification.
    auto invalid = [&](const QByteArray &id, const QString &reason) {
        m_log.call(where, 0, u"invalid request -32600: "_s + reason);
        return errorEnvelope(id, rpc::kInvalidRequest, u"Requisição inválida: "_s + reason + u'.');
    };
    if (request.kind != Kind::Object)
        return invalid(kNullId, u"esperado um objeto JSON-RPC"_s);

    // The id is settled before the other members so that their errors can carry it. An id of null
    // is present and gets an answer; only a missing id makes a notification.
    const JsonNode *id = request.member("id");
    const bool isNotification = id == nullptr;
    if (id && !(id->kind == Kind::String || id->isNumber() || id->kind == Kind::Null))
        return invalid(kNullId, u"\"id\" deve ser texto, número ou nulo"_s);
    const QByteArray replyId = id ? idText(*id) : kNullId;
    const JsonNode *version = request.member("jsonrpc");
    if (!version || version->kind != Kind::String || version->text != "2.0")
        return invalid(replyId, u"\"jsonrpc\" deve ser \"2.0\""_s);
    const JsonNode *methodValue = request.member("method");
    if (!methodValue || methodValue->kind != Kind::String)
        return invalid(replyId, u"\"method\" ausente ou não é texto"_s);
    // A missing params counts as an empty list, while null is refused here. An object passes this
    // test and is refused further down, after the session check, with the code for invalid
    // parameters.
    const JsonNode *paramsValue = request.member("params");
    if (paramsValue && paramsValue->kind != Kind::Array && paramsValue->kind != Kind::Object)
        return invalid(replyId, u"\"params\" deve ser uma lista"_s);

    const QString methodName =
        QString::fromUtf8(methodValue->text.data(), qsizetype(methodValue->text.size()));
    const QString logName = where + u'.' + echoed(methodName);
    const auto started = std::chrono::steady_clock::now();
    auto elapsed = [&] {
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started)
            .count();
    };
    // Drops the answer of a notification at this one point; the call itself runs and is logged
    // like any other.
    auto reply = [&](QByteArray answer) -> std::optional<QByteArray> {
        if (isNotification)
            return std::nullopt;
        return answer;
    };
    // Takes two texts: message goes to the client, logged to the call log. Internal errors use
    // this to send a general message while the log keeps the details.
    auto fail = [&](int code, const QString &message, const QString &logged) {
        m_log.call(logName, elapsed(),
                   (code == rpc::kInternalError ? u"error "_s : u"refused "_s) +
                       QString::number(code) + u": "_s + logged +
                       (isNotification ? u" (notification)"_s : QString()));
        return reply(errorEnvelope(replyId, code, message));
    };

    const RemoteMethod *method = object.find(methodName);
    const bool positional = !paramsValue || paramsValue->kind == Kind::Array;
    const qsizetype given = paramsValue ? qsizetype(paramsValue->items.size()) : 0;
    // True only if the call will get as far as the handler, which then checks the session itself.
    // With a wrong parameter count it would be refused before that, so the check runs here and its
    // refusal comes ahead of the count message.
    const bool checkedByMethod =
        method && method->checksSession && positional && given == method->parameters.size();
    // A caller without a session learns nothing of the object, not even
    // its methods.
    if (const SessionCheck &check = object.sessionCheck(); check && !checkedByMethod) {
        try {
            // The context is shared by the calls of a batch, so once a code is set the later calls
            // skip the check. A failed check leaves it empty, and the next call tries again.
            if (context.operatorCode().isEmpty())
                context.setOperatorCode(check(context));
        } catch (const RpcError &e) {
            return fail(e.code(), e.message(), e.message());
        } catch (const pla::DatabaseError &e) {
            context.databaseFailed();
            return fail(rpc::kInternalError, rpc::kInternalMessage, e.message());
        }
    }
    if (!method)
        return fail(rpc::kMethodNotFound, u"Método não encontrado: "_s + echoed(methodName) + u'.',
                    u"method not found"_s);
    if (!positional) {
        const QString message = methodName + u" aceita apenas parâmetros posicionais (lista)."_s;
        return fail(rpc::kInvalidParams, message, message);
    }
    // From here on each declared parameter has exactly one value, which the pairing in Params
    // below relies on.
    if (given != method->parameters.size()) {
        const QString message = u"%1 espera %2 parâmetro(s); recebido(s) %3."_s.arg(methodName)
                                    .arg(method->parameters.size())
                                    .arg(given);
        return fail(rpc::kInvalidParams, message, message);
    }

    try {
        // Building the arguments and turning the result into text both happen inside the try, so
        // an exception from either is answered like one from the method.
        QJsonArray args;
        if (paramsValue)
            for (const JsonNode &item : paramsValue->items)
                args.append(toQt(item));
        const QByteArray result =
            resultText(method->handler(Params(args, method->parameters), context));
        m_log.call(logName, elapsed(), isNotification ? u"ok (notification)"_s : u"ok"_s);
        return reply(resultEnvelope(replyId, result));
    } catch (const RpcError &e) {
        // The first matching handler wins, so a more derived exception type has to stay above its
        // bases. The text of an RpcError is meant for the caller and goes out unchanged.
        return fail(e.code(), e.message(), e.message());
    } catch (const db::DatabaseBusy &e) {
        return fail(rpc::kBusy,
                    u"O cardápio está sendo alterado por outra operação; tente novamente."_s,
                    e.message());
    } catch (const db::DatabaseRefusal &e) {
        // The client gets the exception's user message and the log its full one. Like the busy
        // case, this does not report a database failure to the context.
        return fail(rpc::kInternalError, e.userMessage(), e.message());
    } catch (const pla::DatabaseError &e) {
        // Of the handlers around the method call, this is the only one that tells the context that
        // the database failed.
        context.databaseFailed();
        return fail(rpc::kInternalError, rpc::kInternalMessage, e.message());
    } catch (const pla::Exception &e) {
        return fail(rpc::kInternalError, rpc::kInternalMessage, e.message());
    } catch (const std::exception &e) {
        return fail(rpc::kInternalError, rpc::kInternalMessage, QString::fromUtf8(e.what()));
    }
}

} // namespace pla::server
