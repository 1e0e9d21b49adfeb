#include "keptlog.h"

#include <core/datapacket.h>
#include <core/exceptions.h>
#include <framework/eventdispatcher.h>
#include <framework/messagedlg.h>
#include <framework/moduleloader.h>

#include <QVariantList>

using namespace Qt::StringLiterals;

const QString KeptLogOpener::kLogViewer = u"PLA06100"_s;

KeptLogOpener::KeptLogOpener(MenuCatalog catalog)
    : m_catalog(std::move(catalog)) {}

QString KeptLogOpener::missingReason(const ImportLogEntry &entry) {
    if (entry.result != u'S') {
        return u"Esta importação não foi realizada: não há log de observações."_s;
    }
    if (entry.observations == 0) {
        return u"Esta importação não teve observações: todos os pratos existiam com o mesmo "
               "nome na filial de destino."_s;
    }
    if (!entry.hasKeptLog) {
        return u"O log desta importação (%1 observações) não foi guardado pelo servidor de "
               "cardápios."_s.arg(entry.observations);
    }
    return {};
}

void KeptLogOpener::open(const ImportLogEntry &entry) const {
    const QString reason = missingReason(entry);
    if (!reason.isEmpty()) {
        pla::fw::MessageDlg(reason, pla::fw::MsgDlgType::Information, pla::fw::mbOK);
        return;
    }
    pla::fw::runHandler([this, &entry] {
        const QByteArray text = m_catalog.keptLog(entry.number);
        if (text.isEmpty()) {
            throw pla::DataError(
                u"O log da importação nº %1 não está mais no banco de dados."_s.arg(entry.number));
        }
        const pla::DataPacket log = pla::DataPacket::fromJsonText(text);
        // Origin and destination branch, and "not just imported".
        pla::fw::LoadBPL(kLogViewer, QVariantList{QVariant::fromValue(log), entry.originBranch,
                                                  entry.destinationBranch, false});
    });
}
