#include "host/menuserver.h"

#include <core/exceptions.h>
#include <framework/netconnection.h>

#include <QUuid>

using namespace Qt::StringLiterals;

namespace pla00121 {

qint64 MenuServer::GetQtdeDias() {
    const QVariant result = m_connection.AppServer().call(u"GetQtdeDias"_s);
    bool ok = false;
    const qint64 days = result.toLongLong(&ok);
    if (!ok || result.metaType().id() == QMetaType::QString) {
        throw pla::DataError(
            u"O servidor respondeu GetQtdeDias com um valor que não é um número."_s);
    }
    return days;
}

QVariant MenuServer::GetCardOrigem(const QString &branch, const QString &service,
                                   pla::TDateTime firstDayOfMonth) {
    return m_connection.AppServer().call(u"GetCardOrigem"_s,
                                         {branch, service, QVariant::fromValue(firstDayOfMonth)});
}

QVariant MenuServer::GetTemCard(const QString &branch, const QString &service) {
    return m_connection.AppServer().call(u"GetTemCard"_s, {branch, service});
}

QVariantList ImportArguments::toList() const {
    return {originBranch,
            originService,
            QVariant::fromValue(originStart),
            QVariant::fromValue(originEnd),
            destinationBranch,
            destinationService,
            QVariant::fromValue(destinationStart),
            QVariant::fromValue(destinationEnd),
            selection,
            copyDiners,
            dryRun,
            operatorCode,
            singleBranch};
}

QVariant MenuServer::ExportaCardapio(const ImportArguments &arguments) {
    // The same import confirmed again after its answer was lost keeps its key.
    const bool unansweredBefore = m_unanswered && m_unanswered->first == arguments;
    const QString key = unansweredBefore ? m_unanswered->second
                                         : QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_unanswered.reset();
    try {
        return m_connection.AppServer().call(u"ExportaCardapio"_s, arguments.toList(), key);
    } catch (const pla::ConnectionError &e) {
        if (!e.requestMayHaveArrived() && !unansweredBefore) {
            throw pla::ConnectionError(
                e.message() + u" A importação não foi realizada: o pedido não chegou ao "
                              "servidor. Quando a conexão voltar, confirme a importação de novo."_s,
                false);
        }
        // The server may have imported before the connection failed, now or
        // at an earlier confirmation whose answer was lost.
        m_unanswered.emplace(arguments, key);
        throw pla::ConnectionError(
            e.message() +
            u" A importação pode ter sido realizada antes da falha: confira o cardápio de "
            "destino, ou confirme de novo esta mesma importação, que não será repetida."_s);
    }
}

} // namespace pla00121
