#pragma once

#include <QProcess>
#include <QStringList>
#include <memory>

namespace pla::test {

// The menu server program run by a test on a loopback port, ended with the
// test (also when the test crashes). Everything it writes goes on to the
// test's output and is kept as lines.
//
// A port found free may be taken again before the server binds it (by
// another test's server, or as some connection's local port), so the server
// counts as up only once its own log says it listens on the port asked for,
// and one that could not bind is started again on another port.
class MenuServerProcess {
public:
    // Starts program ("pla-appserver") over database on port, or on a free
    // one when port is 0 or cannot be had; qFatal when it does not come up.
    MenuServerProcess(const QString &program, const QString &database, quint16 port = 0);
    // Stops it, unless stopped or killed already.
    ~MenuServerProcess();
    MenuServerProcess(const MenuServerProcess &) = delete;
    MenuServerProcess &operator=(const MenuServerProcess &) = delete;

    quint16 port() const { return m_port; }

    // Stops it as SIGTERM does (calls in flight finish); killed after 10 s.
    void stop();
    // Ends it at once, as a crash would: open connections break.
    void kill();

    // The whole lines it has written since the last call; what it wrote
    // before its last answer is read first.
    QStringList takeLines();

    // Signs a demo operator in (pla-demodb's password) and returns the
    // session token; qFatal when refused.
    QString signInDemo(const QString &operatorCode = QStringLiteral("ADMIN")) const;

private:
    bool launch(const QString &program, const QString &database);
    void read();

    std::unique_ptr<QProcess> m_process;
    quint16 m_port = 0;
    QByteArray m_partialLine;
    QStringList m_lines;
};

// A loopback port free right now.
quint16 freeLoopbackPort();

} // namespace pla::test
