#pragma once

#include "entry/export.h"

#include <core/clientdataset.h>
#include <core/datapacket.h>

#include <QList>
#include <QString>
#include <QVariant>

namespace pla06100 {

// Codes of the log rows (IDNUMERRO), as the menu server writes them.
inline const QString kDishMissing = QStringLiteral("1"); // not at the destination: day left empty
inline const QString kNameDiffers = QStringLiteral("2"); // another name there: copied

// The order the rows are shown and saved in.
inline const QString kLogIndex =
    QStringLiteral("IDNUMERRO;CDFILDESTLOG;CDSERDESTLOG;DTCARDESTLOG;CDPRATLOG");

// The persistent fields of the log dataset, as the menu server sends them.
QList<pla::FieldDef> logFieldDefs();

// What a row's code means, in the words the screen shows.
QString observationText(const QString &code);

// The four values IniProc receives, once checked.
struct LogParameters {
    pla::DataPacket log;
    QString originBranch;
    QString destinationBranch;
    bool justImported = false;
};

// Reads and checks IniProc's array. A bad one raises DataError
// "PLA06100: parâmetros inválidos: ..." naming the value at fault, and for
// a log packet also the missing field or the row that does not fit.
LogParameters readParameters(const QVariant &params);

} // namespace pla06100
