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
    const QString key = m_unanswered && m_unanswered->first == arguments
                            ? m_unanswered->second
                            : QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_unanswered.reset();
    try {
        return m_connection.AppServer().call(u"ExportaCardapio"_s, arguments.toList(), key);
    } catch (const pla::ConnectionError &) {
        m_unanswered.emplace(arguments, key);
        throw;
    }
}

} // namespace pla00121
