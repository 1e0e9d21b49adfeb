#pragma once

#include <QByteArray>
#include <QElapsedTimer>

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace pla::test {

// One TCP connection written and read byte for byte, for requests no
// well-behaved client sends: split, pipelined, malformed, trickled. It can
// leave from another loopback address (127.0.0.2) to stand for another
// client machine.
class Wire {
public:
    struct Reply {
        int status = 0; // 0: none within the time
        QByteArray head;
        QByteArray body;
    };

    // Takes one whole reply off the front of what was received.
    static bool takeReply(QByteArray &pending, Reply *reply) {
        const qsizetype end = pending.indexOf("\r\n\r\n");
        if (end < 0)
            return false;
        const QByteArray head = pending.left(end + 4);
        const QByteArray lower = head.toLower();
        qsizetype length = 0;
        if (const qsizetype at = lower.indexOf("\r\ncontent-length:"); at >= 0)
            length =
                lower.mid(at + 17, lower.indexOf("\r\n", at + 2) - at - 17).trimmed().toLongLong();
        if (pending.size() < end + 4 + length)
            return false;
        reply->head = head;
        reply->status = head.mid(9, 3).toInt();
        reply->body = pending.mid(end + 4, length);
        pending.remove(0, end + 4 + length);
        return true;
    }

    explicit Wire(quint16 port, const char *from = "127.0.0.1") {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in local{};
        local.sin_family = AF_INET;
        ::inet_pton(AF_INET, from, &local.sin_addr);
        ::bind(m_fd, reinterpret_cast<sockaddr *>(&local), sizeof local);
        sockaddr_in server{};
        server.sin_family = AF_INET;
        server.sin_port = htons(port);
        ::inet_pton(AF_INET, "127.0.0.1", &server.sin_addr);
        m_connected = ::connect(m_fd, reinterpret_cast<sockaddr *>(&server), sizeof server) == 0;
        const int on = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
        ::fcntl(m_fd, F_SETFL, ::fcntl(m_fd, F_GETFL) | O_NONBLOCK);
    }
    ~Wire() { ::close(m_fd); }
    Wire(const Wire &) = delete;
    Wire &operator=(const Wire &) = delete;

    bool connected() const { return m_connected; }

    // Everything, within timeoutMs; false if the server stopped taking it.
    bool send(const QByteArray &bytes, int timeoutMs = 2000) {
        QElapsedTimer clock;
        clock.start();
        qsizetype sent = 0;
        while (sent < bytes.size()) {
            const ssize_t n =
                ::send(m_fd, bytes.constData() + sent, size_t(bytes.size() - sent), MSG_NOSIGNAL);
            if (n > 0) {
                sent += n;
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                return false;
            if (!wait(POLLOUT, int(timeoutMs - clock.elapsed())))
                return false;
        }
        return true;
    }

    // Sends bytes as long as the server takes them while watching for its
    // reply; stops at the reply, at the end of bytes, or after timeoutMs.
    // Returns how much was sent.
    qsizetype sendWatching(const QByteArray &bytes, Reply *reply, int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        qsizetype sent = 0;
        while (clock.elapsed() < timeoutMs) {
            if (receiveSome() && parse(reply))
                return sent;
            if (sent < bytes.size()) {
                const ssize_t n =
                    ::send(m_fd, bytes.constData() + sent,
                           size_t(std::min<qsizetype>(bytes.size() - sent, 65536)), MSG_NOSIGNAL);
                if (n > 0)
                    sent += n;
                else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                    break; // reset: what came before it is still readable
            }
            pollfd p{m_fd, short(POLLIN | (sent < bytes.size() ? POLLOUT : 0)), 0};
            ::poll(&p, 1, 50);
        }
        receiveSome();
        parse(reply);
        return sent;
    }

    // The next reply, within timeoutMs.
    Reply read(int timeoutMs = 2000) {
        QElapsedTimer clock;
        clock.start();
        Reply reply;
        while (!parse(&reply)) {
            if (clock.elapsed() >= timeoutMs || !wait(POLLIN, int(timeoutMs - clock.elapsed())))
                return {};
            if (!receiveSome() && m_closed && !parse(&reply))
                return {};
        }
        return reply;
    }

    // Whether the server closes the connection within timeoutMs (what it
    // still sends is dropped).
    bool closedWithin(int timeoutMs) {
        QElapsedTimer clock;
        clock.start();
        while (!m_closed && clock.elapsed() < timeoutMs) {
            wait(POLLIN, int(timeoutMs - clock.elapsed()));
            receiveSome();
            m_pending.clear();
        }
        return m_closed;
    }

    // Whether the server has closed the connection, without waiting (what
    // it sent is dropped).
    bool closedNow() {
        receiveSome();
        m_pending.clear();
        return m_closed;
    }

private:
    bool wait(short events, int timeoutMs) {
        if (timeoutMs <= 0)
            return false;
        pollfd p{m_fd, events, 0};
        return ::poll(&p, 1, timeoutMs) > 0;
    }
    // Reads what is there; true if anything came.
    bool receiveSome() {
        bool any = false;
        char chunk[16384];
        for (;;) {
            const ssize_t n = ::recv(m_fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                m_pending.append(chunk, n);
                any = true;
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK))
                m_closed = true;
            return any;
        }
    }
    bool parse(Reply *reply) { return takeReply(m_pending, reply); }

    int m_fd = -1;
    bool m_connected = false;
    bool m_closed = false;
    QByteArray m_pending;
};

} // namespace pla::test
