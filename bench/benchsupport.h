#pragma once

// What the benchmark programs share: medians, loopback ports and the way a
// run gives up.

#include <QFile>
#include <QList>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

#include <algorithm>

namespace pla::bench {

inline double median(QList<double> values) {
    std::sort(values.begin(), values.end());
    const qsizetype n = values.size();
    return n == 0 ? 0 : (n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2);
}

// A loopback port free right now (0 when none could be had).
inline quint16 freePort() {
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, 0) ? probe.serverPort() : 0;
}

// Ends a run: caught in main, after what was made is taken down.
struct Failure {
    QString why;
};
[[noreturn]] inline void die(const QString &why) {
    throw Failure{why};
}

// The menu server program on a free loopback port for one benchmark,
// stopped with it. Its output goes to logFile when one is given (the call
// log writes a line per call), otherwise on to the benchmark's stderr. The
// run ends when the server does not come up.
class ServerProcess {
public:
    ServerProcess(const QString &program, const QString &database,
                  const QStringList &moreArguments = {}, const QString &logFile = {})
        : m_port(freePort())
        , m_logFile(logFile) {
        if (logFile.isEmpty()) {
            m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        } else {
            m_process.setStandardOutputFile(logFile);
            m_process.setStandardErrorFile(logFile);
        }
        m_process.start(program, QStringList{QStringLiteral("--listen"),
                                             QStringLiteral("127.0.0.1:%1").arg(m_port),
                                             QStringLiteral("--database"), database} +
                                     moreArguments);
        if (!m_process.waitForStarted(10000))
            die(QStringLiteral("the server did not start: ") + program);
        for (int attempt = 0; attempt < 200; ++attempt) {
            QTcpSocket socket;
            socket.connectToHost(QHostAddress::LocalHost, m_port);
            if (socket.waitForConnected(100))
                return;
            if (m_process.state() != QProcess::Running)
                die(QStringLiteral("the server ended at start") + logTail());
            QThread::msleep(25);
        }
        die(QStringLiteral("the server does not accept connections") + logTail());
    }
    ~ServerProcess() {
        m_process.terminate();
        if (!m_process.waitForFinished(10000))
            m_process.kill();
    }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    quint16 port() const { return m_port; }

private:
    QString logTail() const {
        QFile file(m_logFile);
        if (m_logFile.isEmpty() || !file.open(QIODevice::ReadOnly))
            return {};
        return QStringLiteral(": ") + QString::fromUtf8(file.readAll().right(2000));
    }

    quint16 m_port;
    QString m_logFile;
    QProcess m_process;
};

} // namespace pla::bench
