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
// The caller may not do this: bad or missing token, unknown operator,
// operator without access to a branch, a branch outside the single branch.
inline constexpr int kUnauthorized = -32003;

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
