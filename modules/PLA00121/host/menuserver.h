#pragma once

#include <core/tdatetime.h>

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <optional>
#include <utility>

namespace pla::fw {
class TNetConnection;
}

namespace pla00121 {

// The remote object Pla00121.rdmImpTP, called late-bound by method name
// through the dialog's connection. Results come back as the server sent
// them; data packets still go through CheckResultServ.
// The arguments of ExportaCardapio, in the order they travel.
struct ImportArguments {
    QString originBranch;
    QString originService;
    pla::TDateTime originStart;
    pla::TDateTime originEnd;
    QString destinationBranch;
    QString destinationService;
    pla::TDateTime destinationStart;
    pla::TDateTime destinationEnd;
    QString selection;  // "001_004_012_": sequence numbers of the ticked columns
    QString copyDiners; // "S" or "N"
    QString dryRun;     // "N": the import is carried out
    QString operatorCode;
    bool singleBranch = false;

    QVariantList toList() const;
    bool operator==(const ImportArguments &) const = default;
};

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
    // Appends the selected columns to the destination menu; the result is
    // the integration log, empty for a clean import. Each import goes with
    // a new idempotency key, except the same import confirmed again after
    // its answer was lost: that one keeps the key, so the server gives the
    // first run's answer if it did complete.
    QVariant ExportaCardapio(const ImportArguments &arguments);

private:
    pla::fw::TNetConnection &m_connection;
    // The import whose outcome is unknown (no answer came back), if any.
    std::optional<std::pair<ImportArguments, QString>> m_unanswered;
};

} // namespace pla00121
