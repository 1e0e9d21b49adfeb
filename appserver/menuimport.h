#pragma once

#include <core/datapacket.h>

#include <QDate>
#include <QList>
#include <QString>
#include <optional>

namespace pla::db::direct {
class Connection;
class Rows;
struct Step;
} // namespace pla::db::direct

namespace pla::server {

class CallLog;

// The thirteen arguments of ExportaCardapio, read and checked one by one.
struct ImportRequest {
    QString originBranch;
    QString originService;
    QDate originStart;
    QDate originEnd;
    QString destinationBranch;
    QString destinationService;
    QDate destinationStart;
    QDate destinationEnd;
    QList<int> columns; // origin sequence numbers, as listed
    QString columnList; // as sent, for the audit row
    bool copyDiners = false;
    bool dryRun = false;
    QString operatorCode;
    bool singleBranch = false;
    // The client's Idempotency-Key: a completed import with the same key is
    // answered again instead of being run twice. Empty: none.
    QString idempotencyKey;
};

// Codes of the log rows (IDNUMERRO).
namespace importlog {
inline const QString kDishMissing = QStringLiteral("1"); // not at the destination: day left empty
inline const QString kNameDiffers = QStringLiteral("2"); // another name there: copied
} // namespace importlog

// Appends the selected dish-type columns of an origin menu to the end of a
// destination menu, all or nothing, set-based: one statement per table
// whatever the number of days and columns. Imports into one destination
// menu are serialised (a row lock in PostgreSQL, the write lock in SQLite),
// so sequence numbers never repeat. Any client may call it, so it refuses
// whatever the dialog refuses (closed days, periods, the same menu,
// rescinded branches, access) before writing anything. A refusal is an
// RpcError and changes nothing; every import that passes the argument
// checks leaves an audit row in IMPORTLOG except a dry run, which writes
// nothing at all.
//
// Log rows (IDNUMERRO): "1" the dish is not registered in the destination
// branch, so that day of the column is left empty; "2" the dish has another
// name there and is copied.
class MenuImporter {
public:
    MenuImporter(db::direct::Connection &connection, CallLog &log)
        : m_connection(connection)
        , m_log(log) {}

    // The log packet (cdsLogIntCard's fields), empty for a clean import.
    DataPacket run(const ImportRequest &request);

    static QList<PacketField> logFields();

private:
    struct Facts;
    DataPacket import(const ImportRequest &request);
    static Facts readFacts(db::direct::Rows &rows);
    // The answer of the completed import that had this request's key, when
    // there is one; refuses a key used for another import.
    std::optional<DataPacket> earlierAnswer(const ImportRequest &request, db::direct::Rows &rows);
    // After the key's unique index refused the audit row: another server
    // completed an import under the same key meanwhile. Its answer, or the
    // refusal of other arguments; nullopt when no import holds the key.
    std::optional<DataPacket> answerOfKeyTakenMeanwhile(const ImportRequest &request);
    // The audit row of an import; a completed one with a key keeps its
    // answer for a retry.
    db::direct::Step auditStep(const ImportRequest &request, const QString &outcome,
                               const QString &message, int observations, int days,
                               const DataPacket *answer) const;
    // Writes the audit row of a refused or failed import on its own.
    void audit(const ImportRequest &request, const QString &outcome, const QString &message);
    void prepareColumnMap();

    db::direct::Connection &m_connection;
    CallLog &m_log;
};

} // namespace pla::server
