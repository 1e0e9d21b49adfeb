#include <core/exceptions.h>

namespace pla {

Exception::Exception(QString message)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8()) {}

Exception::~Exception() = default;

ConnectionError::ConnectionError(QString message, bool requestMayHaveArrived)
    : Exception(std::move(message))
    , m_requestMayHaveArrived(requestMayHaveArrived) {}

ServerError::ServerError(int code, QString message)
    : Exception(std::move(message))
    , m_code(code) {}

} // namespace pla
