#pragma once

#include <core/export.h>

#include <QByteArray>
#include <QString>
#include <exception>

namespace pla {

// Root of every error the system raises on purpose. The message is written
// for the user, in Portuguese, unless the type says otherwise.
class PLA_CORE_EXPORT Exception : public std::exception {
public:
    explicit Exception(QString message);
    ~Exception() override;

    const QString &message() const noexcept { return m_message; }
    const char *what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_message;
    QByteArray m_utf8;
};

// A failed check that has already been shown to the user (MensErro raises it).
// Its message is exactly the catalogue text. The UI ends the action silently.
class PLA_CORE_EXPORT CheckFailure : public Exception {
public:
    using Exception::Exception;
};

// A mistake in the program itself: an unknown catalogue key, a field name
// that does not exist, a dataset used while closed.
class PLA_CORE_EXPORT ProgrammingError : public Exception {
public:
    using Exception::Exception;
};

// Bad data: a malformed packet, a value of the wrong type, a text too long
// for its stored width.
class PLA_CORE_EXPORT DataError : public Exception {
public:
    using Exception::Exception;
};

// A database failure (host database through QtSql).
class PLA_CORE_EXPORT DatabaseError : public Exception {
public:
    using Exception::Exception;
};

// The menu server could not be reached or answered something that is not
// JSON-RPC: refused connection, time-out, garbage, wrong id.
//
// requestMayHaveArrived() is false only when no byte of the request can
// have reached the server (a refused connection, a name not found, a TLS
// handshake that failed): whatever the call would have done was not done.
class PLA_CORE_EXPORT ConnectionError : public Exception {
public:
    explicit ConnectionError(QString message, bool requestMayHaveArrived = true);
    bool requestMayHaveArrived() const noexcept { return m_requestMayHaveArrived; }

private:
    bool m_requestMayHaveArrived;
};

// The menu server answered with a JSON-RPC error object. The message is the
// server's own text, written for the user.
class PLA_CORE_EXPORT ServerError : public Exception {
public:
    ServerError(int code, QString message);
    int code() const noexcept { return m_code; }

private:
    int m_code;
};

} // namespace pla
