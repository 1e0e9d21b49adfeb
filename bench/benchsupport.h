#pragma once

// What the benchmark programs share: medians, loopback ports and the way a
// run gives up.

#include <QList>
#include <QString>
#include <QTcpServer>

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

} // namespace pla::bench
