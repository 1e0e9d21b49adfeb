#pragma once

// The menu server program started by a test, on a free loopback port.

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

#include <csignal>
#include <sys/prctl.h>

namespace pla::test {

// The program on a free loopback port, until the test ends.
class ServerProcess {
public:
    ServerProcess() {
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        // A test that dies must not leave its server behind.
        m_process.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    }
    ~ServerProcess() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    ServerProcess(const ServerProcess &) = delete;
    ServerProcess &operator=(const ServerProcess &) = delete;

    // Its port once its log says it listens, or 0.
    quint16 start(const QString &database, const QStringList &arguments) {
        m_process.start(qEnvironmentVariable("PLA_BINARY_DIR") +
                            QStringLiteral("/bin/pla-appserver"),
                        QStringList{QStringLiteral("--listen"), QStringLiteral("127.0.0.1:0"),
                                    QStringLiteral("--database"), database} +
                            arguments);
        if (!m_process.waitForStarted())
            return 0;
        static const QRegularExpression listening(
            QStringLiteral("listening on 127\\.0\\.0\\.1:(\\d+) "));
        QRegularExpressionMatch match;
        while (!(match = listening.match(m_log)).hasMatch()) {
            if (!m_process.waitForReadyRead(5000))
                return 0;
            m_log += QString::fromUtf8(m_process.readAll());
        }
        m_port = quint16(match.captured(1).toUInt());
        return m_port;
    }
    quint16 port() const { return m_port; }
    QProcess &process() { return m_process; }
    QString log() {
        m_log += QString::fromUtf8(m_process.readAll());
        return m_log;
    }
    // Whether a line with text shows up in the log within timeoutMs.
    bool logs(const QString &text, int timeoutMs = 2000) {
        QElapsedTimer clock;
        clock.start();
        while (!log().contains(text) && clock.elapsed() < timeoutMs)
            m_process.waitForReadyRead(50);
        return m_log.contains(text);
    }

private:
    QProcess m_process;
    QString m_log;
    quint16 m_port = 0;
};

} // namespace pla::test
