#pragma once

#include <core/tdatetime.h>

#include <QString>
#include <QVariant>

namespace pla::fw {
class TNetConnection;
}

namespace pla00121 {

// The remote object Pla00121.rdmImpTP, called late-bound by method name
// through the dialog's connection. Results come back as the server sent
// them; data packets still go through CheckResultServ.
class MenuServer {
public:
    static inline const QString kObjectName = QStringLiteral("Pla00121.rdmImpTP");

    explicit MenuServer(pla::fw::TNetConnection &connection)
        : m_connection(connection) {}

    // The lead time in days that the destination date rule adds.
    qint64 GetQtdeDias();
    QVariant GetCardOrigem(const QString &branch, const QString &service,
                           pla::TDateTime firstDayOfMonth);
    QVariant GetTemCard(const QString &branch, const QString &service);

private:
    pla::fw::TNetConnection &m_connection;
};

} // namespace pla00121
