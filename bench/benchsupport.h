#pragma once

// What the benchmark programs share: medians and loopback ports.

#include <QList>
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

} // namespace pla::bench
