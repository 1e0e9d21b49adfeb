#pragma once

#include <core/tdatetime.h>

#include <QString>
#include <QVariant>
#include <QVariantList>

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
    // the integration log, empty for a clean import.
    QVariant ExportaCardapio(const ImportArguments &arguments);

private:
    pla::fw::TNetConnection &m_connection;
};

} // namespace pla00121
