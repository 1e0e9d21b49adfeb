#pragma once

#include <QString>
#include <exception>

namespace pla::server {

// JSON-RPC 2.0 error codes, and the server-defined ones this server uses.
namespace rpc {
inline constexpr int kParseError = -32700;
inline constexpr int kInvalidRequest = -32600;
inline constexpr int kMethodNotFound = -32601;
inline constexpr int kInvalidParams = -32602;
inline constexpr int kInternalError = -32603;
// A business rule refuses the call; nothing was changed.
inline constexpr int kRefused = -32001;
// Another import held the menu longer than the lock time-out; try again.
inline constexpr int kBusy = -32002;
// The caller may not do this: a wrong network key, unknown operator,
// operator without access to a branch, another operator named than the
// session's, a branch outside the single branch.
inline constexpr int kUnauthorized = -32003;
// No valid session: none sent, unknown, ended or expired. The client signs
// in (Sessao.Entrar) and sends the call again.
inline constexpr int kSessionRequired = -32004;
// A sign-in refused: operator or password wrong (never told which), or
// too many failures just before (the message says how long to wait).
inline constexpr int kSignInRefused = -32005;

inline const QString kInternalMessage = QStringLiteral("Erro interno do servidor.");
} // namespace rpc

// A call answered with a JSON-RPC error. The message is for the user, in
// Portuguese; it never carries SQL, paths or internals.
class RpcError : public std::exception {
public:
    RpcError(int code, QString message)
        : m_code(code)
        , m_message(std::move(message)) {}
    int code() const noexcept { return m_code; }
    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return "JSON-RPC error"; }

private:
    int m_code;
    QString m_message;
};

} // namespace pla::server
