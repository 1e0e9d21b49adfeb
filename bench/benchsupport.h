#pragma once

// What the benchmark programs share: medians, loopback ports and the way a
// run gives up.

#include <QList>
#include <QProcess>
#include <QTcpSocket>
#include <QThread>
#include <QString>
#include <QTcpServer>

#include <algorithm>
#include <functional>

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

// Waits until a started server accepts connections on port; ends the run
// (with what log() gives) when it ends or does not come up.
inline void waitAccepting(QProcess &process, quint16 port, const QString &program,
                          const std::function<QString()> &log = {}) {
    const auto tail = [&log] { return log ? QStringLiteral(": ") + log() : QString(); };
    if (!process.waitForStarted(10000))
        die(QStringLiteral("the server did not start: ") + program);
    for (int attempt = 0; attempt < 200; ++attempt) {
        QTcpSocket socket;
        socket.connectToHost(QHostAddress::LocalHost, port);
        if (socket.waitForConnected(100))
            return;
        if (process.state() != QProcess::Running)
            die(QStringLiteral("the server ended at start") + tail());
        QThread::msleep(25);
    }
    die(QStringLiteral("the server does not accept connections") + tail());
}

} // namespace pla::bench
