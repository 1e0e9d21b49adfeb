// The header: whether the log comes from an import just made, the origin
// and destination branches with their names, and the destination service.

#include "form/tfrmlogintcard.h"

#include <framework/dbconnection.h>

#include <QSqlQuery>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace {

const QString kBranchNameSql = u"SELECT NMFILIAL FROM FILIAL WHERE CDFILIAL = :CDFILIAL"_s;

// The branch's name in the host's database; empty when the connection is
// not open, the branch is not there or the query fails, and the header then
// shows the code alone: the log is worth reading without the name.
QString branchNameFromDatabase(const QString &code) {
    pla::fw::DatabaseConnection &connection = pla::fw::dtmDBGeral();
    if (!connection.isOpen()) {
        return {};
    }
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    if (!query.prepare(kBranchNameSql)) {
        qWarning("PLA06100: %s", qPrintable(pla::fw::describeSqlError(query.lastError())));
        return {};
    }
    query.bindValue(u":CDFILIAL"_s, code);
    if (!query.exec()) {
        qWarning("PLA06100: %s", qPrintable(pla::fw::describeSqlError(query.lastError())));
        return {};
    }
    return query.next() ? query.value(0).toString().trimmed() : QString();
}

QString codeAndName(const QString &code, const QString &name) {
    return name.isEmpty() ? code : code + u" - "_s + name;
}

} // namespace

void TfrmLogIntCard::ShowHeader() {
    FNmFilOrig = NomeFilial(FCdFilOrig, u"NMFILORIG"_s, u"CDFILORIGLOG"_s);
    FNmFilDest = NomeFilial(FCdFilDest, u"NMFILDEST"_s, u"CDFILDESTLOG"_s);
    if (!FImportouAgora) {
        lblSituacao->setText(u"Consulta do log de uma importação já realizada."_s);
    } else if (cdsLogIntCard->Data().isEmpty()) {
        lblSituacao->setText(u"Importação concluída agora, sem observações."_s);
    } else {
        lblSituacao->setText(u"Importação concluída agora, com observações."_s);
    }
    lblOrigem->setText(codeAndName(FCdFilOrig, FNmFilOrig));
    lblDestino->setText(codeAndName(FCdFilDest, FNmFilDest));
    lblServico->setText(ServicosDestino());
}

// The name the log gives the branch on a row of its own, else the one in
// the host's database.
QString TfrmLogIntCard::NomeFilial(const QString &code, const QString &nameField,
                                   const QString &codeField) const {
    const pla::DataPacket log = cdsLogIntCard->Data();
    const int codeColumn = log.fieldIndex(codeField);
    const int nameColumn = log.fieldIndex(nameField);
    for (const QVariantList &row : log.rows()) {
        const QString name = row.at(nameColumn).toString().trimmed();
        if (!name.isEmpty() && row.at(codeColumn).toString().trimmed() == code) {
            return name;
        }
    }
    return branchNameFromDatabase(code);
}

// Every destination service the log names, in its order (a log covers one
// service as the import screen makes it).
QString TfrmLogIntCard::ServicosDestino() const {
    const pla::DataPacket log = cdsLogIntCard->Data();
    const int codeColumn = log.fieldIndex(u"CDSERDESTLOG"_s);
    const int nameColumn = log.fieldIndex(u"NMSERVICO"_s);
    QStringList services;
    for (const QVariantList &row : log.rows()) {
        const QString service = codeAndName(row.at(codeColumn).toString().trimmed(),
                                            row.at(nameColumn).toString().trimmed());
        if (!service.isEmpty() && !services.contains(service)) {
            services << service;
        }
    }
    return services.isEmpty() ? u"não consta do log"_s : services.join(u"; "_s);
}
