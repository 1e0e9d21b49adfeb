#pragma once

#include "packetwriter.h"

#include <core/datapacket.h>

#include <QDate>
#include <QString>

namespace pla::db::direct {
class Connection;
}

namespace pla::server {

// The reads the dialog makes before an import: the lead-time day count,
// the dish-type columns of a month's menu and the months that have a menu.
// On SQLite the caller runs a call's reads in one read transaction (each
// transaction takes SQLite's lock on the database's shared memory, one for
// every connection of the process): the right, the names and the rows then
// come from one snapshot.
class MenuReader {
public:
    explicit MenuReader(db::direct::Connection &connection)
        : m_connection(connection) {}

    // PARAMETRO.QTDIASANTEC, whole (the dialog keeps 8 bits of it; we don't).
    qint64 leadTimeDays();
    // One row per column of the menu of the month of `month` (any day of it),
    // in display order; fields, no rows, when that month has no menu. The
    // packet's JSON text (originColumnFields()). The operator's right to the
    // branch is checked first (requireAccess).
    RawJson originColumns(const QString &operatorCode, const QString &branch,
                          const QString &service, QDate month);
    // One row per month that has a menu, in date order (monthFields()).
    RawJson monthsWithMenu(const QString &branch, const QString &service);

    // Refuses (RpcError kUnauthorized) a registered branch the operator
    // may not work in (OPERFILI); an unknown branch is left to the read,
    // which says so.
    void requireAccess(const QString &operatorCode, const QString &branch);

    static QList<PacketField> originColumnFields();
    static QList<PacketField> monthFields();

private:
    // Called when a read found nothing: an unknown branch or service is a
    // refusal rather than an empty answer.
    void requireBranchAndService(const QString &branch, const QString &service);

    db::direct::Connection &m_connection;
};

} // namespace pla::server
