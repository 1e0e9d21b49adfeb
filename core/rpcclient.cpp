#include <core/rpcclient.h>

#include <core/datapacket.h>
#include <core/exceptions.h>
#include <core/tdatetime.h>

#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QJsonValue>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslError>
#include <QSslSocket>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cmath>
#include <limits>

namespace pla {

namespace {

QUrl endpointUrl(const RpcEndpoint &endpoint) {
    QUrl url;
    url.setScheme(endpoint.tls ? QStringLiteral("https") : QStringLiteral("http"));
    url.setHost(endpoint.host);
    url.setPort(endpoint.port);
    url.setPath(QLatin1Char('/') + endpoint.objectName);
    return url;
}

// "30", "0,3": seconds as the user reads them.
QString secondsText(int milliseconds) {
    QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    locale.setNumberOptions(QLocale::OmitGroupSeparator);
    return locale.toString(milliseconds / 1000.0, 'f', QLocale::FloatingPointShortest);
}

// The JSON text of a scalar value, for messages.
QString jsonText(const QJsonValue &value) {
    const QByteArray array = QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// The start of an unexpected body, enough to recognise an HTML page or a stack trace.
QString bodyExcerpt(const QByteArray &body) {
    constexpr qsizetype maxChars = 60;
    if (body.trimmed().isEmpty())
        return QStringLiteral("resposta vazia");
    QString text = QString::fromUtf8(body.left(maxChars * 4)).simplified();
    if (text.size() > maxChars)
        text = text.left(maxChars) + QChar(0x2026);
    return QLatin1Char('"') + text + QLatin1Char('"');
}

QString connectionFailed(const QString &address, const QString &why) {
    return QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1: %2.")
        .arg(address, why);
}

QString communicationFailed(const QString &address, const QString &why) {
    return QStringLiteral("A comunicação com o servidor de aplicação em %1 falhou: %2.")
        .arg(address, why);
}

QString notResponding(const QString &address, int timeoutMs) {
    return QStringLiteral("O servidor de aplicação em %1 não respondeu em %2 s.")
        .arg(address, secondsText(timeoutMs));
}

QString notJsonRpc(const QString &address, const QString &why) {
    return QStringLiteral("O servidor de aplicação em %1 respondeu algo que não é JSON-RPC (%2).")
        .arg(address, why);
}

[[noreturn]] void refuseParameter(const QString &method, qsizetype position, const QString &why) {
    throw ProgrammingError(
        QStringLiteral("Chamada %1: o parâmetro %2 não pode ser enviado ao servidor (%3).")
            .arg(method)
            .arg(position)
            .arg(why));
}

QJsonValue encodeParameter(const QVariant &value, const QString &method, qsizetype position) {
    if (!value.isValid() || value.isNull())
        return QJsonValue(QJsonValue::Null);

    const QMetaType type = value.metaType();
    if (type == QMetaType::fromType<TDateTime>()) {
        // The null date is "no value", as in packets.
        const TDateTime date = value.value<TDateTime>();
        return date.isNull() ? QJsonValue(QJsonValue::Null) : QJsonValue(date.toIsoString());
    }
    if (type == QMetaType::fromType<DataPacket>())
        return value.value<DataPacket>().toJson();

    switch (type.id()) {
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return value.toLongLong();
    case QMetaType::ULong:
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        if (number > static_cast<qulonglong>(std::numeric_limits<qint64>::max()))
            refuseParameter(method, position,
                            QStringLiteral("inteiro %1 fora do intervalo").arg(number));
        return static_cast<qint64>(number);
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (!std::isfinite(number))
            refuseParameter(method, position, QStringLiteral("número não finito"));
        return number;
    }
    default:
        refuseParameter(
            method, position,
            QStringLiteral("tipo %1 sem codificação").arg(QString::fromLatin1(type.name())));
    }
}

QByteArray requestBody(const QString &method, const QVariantList &params, qint64 id) {
    QJsonArray encoded;
    for (qsizetype i = 0; i < params.size(); ++i)
        encoded.append(encodeParameter(params.at(i), method, i + 1));
    const QJsonObject request{{QStringLiteral("jsonrpc"), QStringLiteral("2.0")},
                              {QStringLiteral("method"), method},
                              {QStringLiteral("params"), encoded},
                              {QStringLiteral("id"), id}};
    return QJsonDocument(request).toJson(QJsonDocument::Compact);
}

// Whole numbers come back as qint64 whatever their notation (a server's 200.0
// is written "200" anyway); fractions as double.
QVariant decodeNumber(const QJsonValue &value) {
    const QVariant exact = value.toVariant();
    if (exact.typeId() == QMetaType::LongLong)
        return exact;
    const double number = value.toDouble();
    constexpr double twoTo63 = 9223372036854775808.0;
    if (std::trunc(number) == number && number >= -twoTo63 && number < twoTo63)
        return QVariant::fromValue(static_cast<qint64>(number));
    return number;
}

QVariant decodeResult(const QJsonValue &value) {
    switch (value.type()) {
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        return {};
    case QJsonValue::Bool:
        return value.toBool();
    case QJsonValue::Double:
        return decodeNumber(value);
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Object:
        // A malformed packet raises DataError from the codec: its message says what is wrong.
        if (DataPacket::looksLikePacket(value.toObject()))
            return QVariant::fromValue(DataPacket::fromJson(value.toObject()));
        return QVariant::fromValue(value);
    case QJsonValue::Array:
        return QVariant::fromValue(value);
    }
    return {};
}

// Reads the answer to one request: the result, or the matching exception.
class ResponseReader {
public:
    ResponseReader(QString address, qint64 id)
        : m_address(std::move(address))
        , m_id(id) {}

    QVariant read(const QByteArray &body, int httpStatus, const QString &reasonPhrase) const {
        QJsonParseError parseError{};
        const QJsonDocument document = QJsonDocument::fromJson(body, &parseError);
        const QJsonObject response = document.object();

        if (httpStatus != 200) {
            // A server may report its JSON-RPC error with a 4xx/5xx status.
            if (isErrorResponse(response))
                throwServerError(response);
            const QString status = reasonPhrase.isEmpty()
                                       ? QString::number(httpStatus)
                                       : QStringLiteral("%1 %2").arg(httpStatus).arg(reasonPhrase);
            throw ConnectionError(
                QStringLiteral("O servidor de aplicação em %1 respondeu com HTTP %2 (%3).")
                    .arg(m_address, status, bodyExcerpt(body)));
        }

        if (parseError.error != QJsonParseError::NoError)
            refuse(QStringLiteral("a resposta não é JSON: %1").arg(bodyExcerpt(body)));
        if (!document.isObject())
            refuse(QStringLiteral("a resposta não é um objeto JSON"));
        checkVersion(response);

        const bool hasError = response.contains(QLatin1String("error"));
        const bool hasResult = response.contains(QLatin1String("result"));
        checkId(response.value(QLatin1String("id")), hasError);
        if (hasError && hasResult)
            refuse(QStringLiteral("resultado e erro na mesma resposta"));
        if (hasError)
            throwServerError(response);
        if (!hasResult)
            refuse(QStringLiteral("sem resultado nem erro"));
        return decodeResult(response.value(QLatin1String("result")));
    }

private:
    [[noreturn]] void refuse(const QString &why) const {
        throw ConnectionError(notJsonRpc(m_address, why));
    }

    static bool isWellFormedError(const QJsonValue &error) {
        const QJsonObject object = error.toObject();
        return error.isObject() && object.value(QLatin1String("code")).isDouble() &&
               object.value(QLatin1String("message")).isString();
    }

    bool idMatches(const QJsonValue &id) const {
        return id.isDouble() && id.toDouble() == static_cast<double>(m_id) &&
               id.toInteger(m_id + 1) == m_id;
    }

    bool isErrorResponse(const QJsonObject &response) const {
        const QJsonValue id = response.value(QLatin1String("id"));
        return response.value(QLatin1String("jsonrpc")) == QJsonValue(QStringLiteral("2.0")) &&
               isWellFormedError(response.value(QLatin1String("error"))) &&
               (id.isNull() || id.isUndefined() || idMatches(id));
    }

    void checkVersion(const QJsonObject &response) const {
        const QJsonValue version = response.value(QLatin1String("jsonrpc"));
        if (version.isUndefined())
            refuse(QStringLiteral("sem o campo \"jsonrpc\""));
        if (version != QJsonValue(QStringLiteral("2.0")))
            refuse(QStringLiteral("versão %1 em vez de \"2.0\"").arg(jsonText(version)));
    }

    // An error answer may carry a null id: the server could not read ours.
    void checkId(const QJsonValue &id, bool isError) const {
        if (isError && id.isNull())
            return;
        if (id.isUndefined())
            refuse(QStringLiteral("sem identificador"));
        if (!idMatches(id))
            refuse(QStringLiteral("identificador %1 em vez de %2").arg(jsonText(id)).arg(m_id));
    }

    [[noreturn]] void throwServerError(const QJsonObject &response) const {
        const QJsonValue error = response.value(QLatin1String("error"));
        if (!isWellFormedError(error))
            refuse(QStringLiteral("objeto de erro sem \"code\" e \"message\""));
        const QJsonObject object = error.toObject();
        throw ServerError(object.value(QLatin1String("code")).toInt(),
                          object.value(QLatin1String("message")).toString());
    }

    QString m_address;
    qint64 m_id;
};

// Where the fix lies, for messages about TLS.
const QString kCaSetting = QStringLiteral("ca_file na seção [server] das configurações do host");

QString dateText(const QDateTime &when) {
    return when.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

// The names a certificate is valid for, as the user would compare them
// with the server's address.
QString certificateNames(const QSslCertificate &certificate) {
    QStringList names;
    const auto alternatives = certificate.subjectAlternativeNames();
    for (auto it = alternatives.cbegin(); it != alternatives.cend(); ++it)
        names << it.value();
    if (names.isEmpty())
        names = certificate.subjectInfo(QSslCertificate::CommonName);
    return names.isEmpty() ? QStringLiteral("sem nome") : names.join(QStringLiteral(", "));
}

// Why the server's certificate was refused, in the user's words and with
// what to do. The chain's trust comes first: a certificate nobody vouches
// for says nothing worth hearing about its name or dates.
QString certificateRefused(const QList<QSslError> &errors, const RpcEndpoint &endpoint) {
    auto find = [&errors](std::initializer_list<QSslError::SslError> kinds) -> const QSslError * {
        for (const QSslError &error : errors)
            if (std::find(kinds.begin(), kinds.end(), error.error()) != kinds.end())
                return &error;
        return nullptr;
    };
    if (find({QSslError::UnableToGetLocalIssuerCertificate, QSslError::UnableToGetIssuerCertificate,
              QSslError::UnableToVerifyFirstCertificate, QSslError::SelfSignedCertificate,
              QSslError::SelfSignedCertificateInChain, QSslError::CertificateUntrusted,
              QSslError::CertificateRejected, QSslError::InvalidCaCertificate})) {
        if (endpoint.caFile.isEmpty())
            return QStringLiteral("o certificado do servidor não é de uma autoridade certificadora "
                                  "(CA) em que este computador confia; indique o arquivo PEM da "
                                  "CA que o emitiu em %1")
                .arg(kCaSetting);
        return QStringLiteral("o certificado do servidor não foi emitido pela autoridade "
                              "certificadora (CA) de %1; indique o arquivo PEM da CA que o emitiu "
                              "em %2")
            .arg(endpoint.caFile, kCaSetting);
    }
    if (const QSslError *error = find({QSslError::CertificateExpired}))
        return QStringLiteral("o certificado do servidor expirou em %1; o administrador do "
                              "servidor precisa renová-lo")
            .arg(dateText(error->certificate().expiryDate()));
    if (const QSslError *error = find({QSslError::CertificateNotYetValid}))
        return QStringLiteral("o certificado do servidor só vale a partir de %1; confira a data "
                              "e a hora deste computador")
            .arg(dateText(error->certificate().effectiveDate()));
    if (const QSslError *error = find({QSslError::HostNameMismatch}))
        return QStringLiteral("o certificado do servidor é de outro nome (%1), não de %2; use "
                              "no endereço do servidor um nome que o certificado cubra, ou peça "
                              "ao administrador um certificado para %2")
            .arg(certificateNames(error->certificate()), endpoint.host);
    if (const QSslError *error = find({QSslError::CertificateRevoked}))
        return QStringLiteral("o certificado do servidor foi revogado (%1)")
            .arg(error->errorString());
    return QStringLiteral("o certificado do servidor foi recusado (%1)")
        .arg(errors.isEmpty() ? QStringLiteral("sem detalhe") : errors.first().errorString());
}

// Why a reply ended without an HTTP answer to read.
QString transportFailure(const QNetworkReply &reply, const QString &address,
                         const RpcEndpoint &endpoint, const QList<QSslError> &sslErrors) {
    switch (reply.error()) {
    case QNetworkReply::ConnectionRefusedError:
        return connectionFailed(address, QStringLiteral("conexão recusada"));
    case QNetworkReply::HostNotFoundError:
        return connectionFailed(address, QStringLiteral("servidor não encontrado"));
    case QNetworkReply::TimeoutError:
        return connectionFailed(address, QStringLiteral("tempo esgotado"));
    case QNetworkReply::RemoteHostClosedError:
    // What a request that went out gets when its connection closes
    // unanswered: Qt cannot send its body again (see OneShotBody).
    case QNetworkReply::ContentReSendError:
        // Also what Qt reports after dropping a connection that sent no HTTP.
        return communicationFailed(
            address, QStringLiteral("a conexão foi encerrada sem uma resposta HTTP válida"));
    case QNetworkReply::ProtocolFailure:
        return notJsonRpc(address, QStringLiteral("a resposta não é HTTP"));
    case QNetworkReply::SslHandshakeFailedError:
        if (!sslErrors.isEmpty())
            return connectionFailed(address, certificateRefused(sslErrors, endpoint));
        // No certificate to judge: the other end answered something that
        // is not TLS, or no version or cipher in common.
        return connectionFailed(
            address, QStringLiteral("o servidor não respondeu em TLS; confira se ele atende "
                                    "HTTPS nessa porta (se ele atende só HTTP, use tls=não em "
                                    "[server]) (%1)")
                         .arg(reply.errorString()));
    default:
        return communicationFailed(address, reply.errorString());
    }
}

QString replyTooLarge(const QString &address, qint64 maxBytes) {
    const QString size = maxBytes % (1024 * 1024) == 0
                             ? QStringLiteral("%1 MiB").arg(maxBytes / (1024 * 1024))
                             : QStringLiteral("%1 bytes").arg(maxBytes);
    return QStringLiteral("A resposta do servidor de aplicação em %1 passou de %2, o limite "
                          "deste computador, e foi recusada; se uma resposta tão grande é "
                          "esperada, aumente max_reply_mib na seção [server] das configurações "
                          "do host.")
        .arg(address, size);
}

// The request body as a device Qt's HTTP layer cannot rewind. When a
// connection closes before the answer, Qt would send a buffered request
// again by itself, unseen by this client (up to several times); this body
// makes the reply fail instead (ContentReSendError), and the client alone
// decides whether the request goes once more.
class OneShotBody : public QIODevice {
public:
    OneShotBody(QByteArray bytes, QObject *parent)
        : QIODevice(parent)
        , m_bytes(std::move(bytes)) {
        open(QIODevice::ReadOnly);
    }
    bool isSequential() const override { return false; }
    qint64 size() const override { return m_bytes.size(); }
    bool reset() override { return m_offset == 0; }
    bool seek(qint64 position) override {
        if (m_offset > 0 && position == 0)
            return false; // back to the start: a second send
        if (!QIODevice::seek(position))
            return false;
        m_offset = position;
        return true;
    }

protected:
    qint64 readData(char *data, qint64 maxSize) override {
        const qint64 count = std::min(maxSize, qint64(m_bytes.size()) - m_offset);
        std::copy_n(m_bytes.constData() + m_offset, count, data);
        m_offset += count;
        return count;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    qint64 m_offset = 0;
};

// callStarted/callFinished around a call, on every way out. The client may be
// gone by the end (destroyed from inside the call's event loop).
class CallBracket {
public:
    CallBracket(RpcClient *client, QString method)
        : m_client(client)
        , m_method(std::move(method)) {
        Q_EMIT client->callStarted(m_method);
    }
    ~CallBracket() {
        if (m_client)
            Q_EMIT m_client->callFinished(m_method);
    }
    CallBracket(const CallBracket &) = delete;
    CallBracket &operator=(const CallBracket &) = delete;

private:
    QPointer<RpcClient> m_client;
    QString m_method;
};

struct ReplyDeleter {
    void operator()(QNetworkReply *reply) const { reply->deleteLater(); }
};

} // namespace

QString RpcEndpoint::address() const {
    return endpointUrl(*this).toString();
}

struct RpcClient::Impl {
    QNetworkAccessManager *manager = nullptr; // child of the client
    // The CAs of RpcEndpoint::caFile, read once per file.
    QString caFile;
    QList<QSslCertificate> caCertificates;

    // TLS settings of a request: verification always on.
    QSslConfiguration tlsConfiguration(const RpcEndpoint &endpoint, const QString &address);
};

QSslConfiguration RpcClient::Impl::tlsConfiguration(const RpcEndpoint &endpoint,
                                                    const QString &address) {
    if (!QSslSocket::supportsSsl())
        throw ConnectionError(connectionFailed(
            address, QStringLiteral("este computador não tem suporte a TLS (falta ao Qt o seu "
                                    "módulo de TLS ou a biblioteca OpenSSL); instale-os para "
                                    "falar HTTPS com o servidor")));
    QSslConfiguration configuration = QSslConfiguration::defaultConfiguration();
    configuration.setProtocol(QSsl::TlsV1_2OrLater);
    configuration.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (!endpoint.caFile.isEmpty()) {
        if (endpoint.caFile != caFile || caCertificates.isEmpty()) {
            caCertificates = QSslCertificate::fromPath(endpoint.caFile, QSsl::Pem,
                                                       QSslCertificate::PatternSyntax::FixedString);
            caFile = endpoint.caFile;
        }
        if (caCertificates.isEmpty())
            throw ConnectionError(connectionFailed(
                address, QStringLiteral("o arquivo de CA %1 (%2) não tem um certificado PEM "
                                        "legível")
                             .arg(endpoint.caFile, kCaSetting)));
        // Only these: the system's CAs no longer count.
        configuration.setCaCertificates(caCertificates);
    }
    return configuration;
}

RpcClient::RpcClient(QObject *parent)
    : RpcClient(RpcEndpoint{}, parent) {}

RpcClient::RpcClient(RpcEndpoint endpoint, QObject *parent)
    : QObject(parent)
    , m_endpoint(std::move(endpoint))
    , d(std::make_unique<Impl>()) {
    // One manager: it keeps the HTTP/1.1 connection to the server alive between calls.
    d->manager = new QNetworkAccessManager(this);
    d->manager->setProxy(QNetworkProxy::NoProxy);
    d->manager->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

RpcClient::~RpcClient() = default;

void RpcClient::setEndpoint(const RpcEndpoint &endpoint) {
    m_endpoint = endpoint;
}

// What one POST came back with.
struct RpcClient::Attempt {
    enum class Outcome { Answered, TimedOut, TooLarge, ClientGone };
    Outcome outcome = Outcome::Answered;
    std::unique_ptr<QNetworkReply, ReplyDeleter> reply;
    QByteArray body; // read as it came, never beyond the bound
    // Kept for the message; the errors are never ignored, so the reply fails.
    QList<QSslError> sslErrors;

    QVariant httpStatus() const {
        return reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    }

    // Whether any byte of the request can have reached the server. Only a
    // connection that never opened says no: Qt does not send the request
    // again by itself (OneShotBody), so a refusal is the first try's.
    bool mayHaveArrived() const {
        if (outcome != Outcome::Answered || httpStatus().isValid())
            return true;
        const int error = reply->error();
        return error != QNetworkReply::ConnectionRefusedError &&
               error != QNetworkReply::HostNotFoundError &&
               error != QNetworkReply::SslHandshakeFailedError;
    }

    // No answer from the server itself: the request may have reached it,
    // and may be sent again only under an idempotency key. A refused
    // connection counts too (a server restarting gets the pause), and so
    // do the statuses with which a proxy or load balancer in front of the
    // server says that the server did not answer it.
    bool answerLost() const {
        if (outcome != Outcome::Answered)
            return false;
        const QVariant status = httpStatus();
        if (status.isValid()) {
            const int code = status.toInt();
            return code == 502 || code == 503 || code == 504;
        }
        const int error = reply->error();
        if (error == QNetworkReply::ContentReSendError)
            return true;
        // A refused certificate stays refused.
        return error != QNetworkReply::HostNotFoundError &&
               error != QNetworkReply::SslHandshakeFailedError && error > 0 && error < 200;
    }
};

RpcClient::Attempt RpcClient::send(const QNetworkRequest &request, const QByteArray &body,
                                   const RpcEndpoint &endpoint) {
    auto *upload = new OneShotBody(body, nullptr);
    const QPointer<QNetworkReply> reply = d->manager->post(request, upload);
    upload->setParent(reply);
    // Qt reads ahead of this client no further than this.
    constexpr qint64 kReadAhead = 1024 * 1024;
    reply->setReadBufferSize(kReadAhead);

    QEventLoop loop;
    QList<QSslError> sslErrors;
    QByteArray answer;
    bool tooLarge = false;
    bool timedOut = false;
    const qint64 maxBytes = endpoint.maxReplyBytes;
    // The bound holds as soon as it is passed: a Content-Length beyond it
    // is refused before its body, a body without one as it comes.
    const auto refuseIfTooLarge = [reply, &tooLarge, maxBytes](qint64 bytes) {
        if (bytes <= maxBytes || tooLarge)
            return;
        tooLarge = true;
        reply->abort();
    };
    // What has come, one byte beyond the bound at most.
    const auto take = [reply, &answer, maxBytes, refuseIfTooLarge] {
        const qint64 room = maxBytes + 1 - answer.size();
        answer += reply->read(std::min(reply->bytesAvailable(), room));
        refuseIfTooLarge(answer.size());
    };
    QObject::connect(reply, &QNetworkReply::sslErrors, &loop,
                     [&sslErrors](const QList<QSslError> &errors) { sslErrors = errors; });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [reply, refuseIfTooLarge] {
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            refuseIfTooLarge(length.toLongLong());
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&tooLarge, take] {
        if (!tooLarge)
            take();
    });
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(reply, &QObject::destroyed, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, reply, [reply, &timedOut] {
        timedOut = true;
        reply->abort();
    });
    timer.start(endpoint.timeoutMs);
    // User input waits until the call ends, so the same action cannot start twice;
    // painting and timers go on.
    if (!reply->isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();

    // From here on `this` may be gone: use only what lives on this frame.
    Attempt attempt;
    attempt.sslErrors = sslErrors;
    if (!reply) {
        attempt.outcome = Attempt::Outcome::ClientGone;
        return attempt;
    }
    attempt.reply.reset(reply.data());
    if (!tooLarge && !timedOut)
        take();
    attempt.body = std::move(answer);
    if (tooLarge)
        attempt.outcome = Attempt::Outcome::TooLarge;
    else if (timedOut)
        attempt.outcome = Attempt::Outcome::TimedOut;
    return attempt;
}

QNetworkRequest RpcClient::buildRequest(const RpcEndpoint &endpoint, const QString &address,
                                        const QString &idempotencyKey) {
    QNetworkRequest request(endpointUrl(endpoint));
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setRawHeader(QByteArrayLiteral("Accept"), QByteArrayLiteral("application/json"));
    // Our own value also stops Qt from offering br (and deflate) by itself.
    request.setRawHeader(QByteArrayLiteral("Accept-Encoding"), QByteArrayLiteral("identity"));
    if (!endpoint.token.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Authorization"),
                             QByteArrayLiteral("Bearer ") + endpoint.token.toUtf8());
    if (!idempotencyKey.isEmpty())
        request.setRawHeader(QByteArrayLiteral("Idempotency-Key"), idempotencyKey.toLatin1());
    // The server speaks HTTP/1.1 only: no HTTP/2, no h2c upgrade attempt.
    request.setAttribute(QNetworkRequest::Http2AllowedAttribute, false);
    request.setAttribute(QNetworkRequest::Http2CleartextAllowedAttribute, false);
    // The body goes straight from OneShotBody, never through a copy that
    // Qt could send again.
    request.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
    if (endpoint.tls)
        request.setSslConfiguration(d->tlsConfiguration(endpoint, address));
    return request;
}

QVariant RpcClient::call(const QString &method, const QVariantList &params) {
    return call(method, params, QString());
}

QVariant RpcClient::call(const QString &method, const QVariantList &params,
                         const QString &idempotencyKey) {
    const CallBracket bracket(this, method);
    // Everything the call needs lives on this stack frame: a call made from
    // inside this one's event loop has its own id, reply, loop and timer.
    const RpcEndpoint endpoint = m_endpoint;
    const QString address = endpoint.address();
    const qint64 id = m_nextId++;
    if (endpoint.timeoutMs <= 0)
        throw ProgrammingError(QStringLiteral("Chamada %1: tempo limite %2 ms inválido.")
                                   .arg(method)
                                   .arg(endpoint.timeoutMs));
    if (endpoint.maxReplyBytes <= 0)
        throw ProgrammingError(QStringLiteral("Chamada %1: limite de resposta %2 inválido.")
                                   .arg(method)
                                   .arg(endpoint.maxReplyBytes));
    const QByteArray body = requestBody(method, params, id);
    QNetworkRequest request = buildRequest(endpoint, address, idempotencyKey);
    request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());

    const QPointer<RpcClient> self(this);
    Attempt attempt = send(request, body, endpoint);
    bool mayHaveArrived = attempt.mayHaveArrived();
    if (!idempotencyKey.isEmpty() && attempt.answerLost()) {
        QEventLoop pause;
        QTimer::singleShot(endpoint.retryPauseMs, &pause, &QEventLoop::quit);
        pause.exec(QEventLoop::ExcludeUserInputEvents);
        if (self)
            attempt = self->send(request, body, endpoint);
        else
            attempt = Attempt{Attempt::Outcome::ClientGone, {}, {}, {}};
        mayHaveArrived = mayHaveArrived || attempt.mayHaveArrived();
    }

    switch (attempt.outcome) {
    case Attempt::Outcome::ClientGone:
        throw ConnectionError(
            communicationFailed(address,
                                QStringLiteral("a conexão foi encerrada antes da resposta")),
            mayHaveArrived);
    case Attempt::Outcome::TimedOut:
        throw ConnectionError(notResponding(address, endpoint.timeoutMs), mayHaveArrived);
    case Attempt::Outcome::TooLarge:
        throw ConnectionError(replyTooLarge(address, endpoint.maxReplyBytes), mayHaveArrived);
    case Attempt::Outcome::Answered:
        break;
    }

    QNetworkReply &reply = *attempt.reply;
    const QVariant status = attempt.httpStatus();
    const int error = reply.error();
    // Network and proxy failures (codes below 200) leave no answer to read;
    // an HTTP error status still has a body worth reading.
    if (!status.isValid() || (error > 0 && error < 200))
        throw ConnectionError(transportFailure(reply, address, endpoint, attempt.sslErrors),
                              mayHaveArrived);
    return ResponseReader(address, id)
        .read(attempt.body, status.toInt(),
              reply.attribute(QNetworkRequest::HttpReasonPhraseAttribute).toString());
}

} // namespace pla
