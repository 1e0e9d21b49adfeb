#include "databasechoice.h"

#include <core/exceptions.h>

#include <QDir>
#include <QFileInfo>
#include <QSettings>

using namespace Qt::StringLiterals;

namespace pla::admin {

QString defaultConfigFile() {
    const QByteArray fromEnvironment = qgetenv("PLA_ADMIN_CONFIG");
    return fromEnvironment.isEmpty() ? u"/etc/pla/appserver.ini"_s
                                     : QString::fromLocal8Bit(fromEnvironment);
}

db::DatabaseTarget chooseDatabase(const QString &databaseOption, const QString &configOption) {
    if (!databaseOption.isEmpty())
        return db::DatabaseTarget::parse(databaseOption, QDir::currentPath());
    const QString config = configOption.isEmpty() ? defaultConfigFile() : configOption;
    const QFileInfo file(config);
    if (!file.exists()) {
        if (configOption.isEmpty())
            throw pla::DataError(u"Banco de dados não informado: use --database BANCO ou "
                                 "--config ARQUIVO (as configurações do servidor; %1 não existe)."_s
                                     .arg(config));
        throw pla::DataError(u"O arquivo de configurações %1 não existe."_s.arg(config));
    }
    if (!file.isReadable())
        throw pla::DataError(u"Sem permissão de leitura em %1: rode pla-admin como o dono do "
                             "banco ou use --database."_s
                                 .arg(file.absoluteFilePath()));
    QSettings ini(file.absoluteFilePath(), QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw pla::DataError(u"O arquivo de configurações %1 não pôde ser lido como INI."_s.arg(
            file.absoluteFilePath()));
    const QVariant value = ini.value(u"database/database"_s);
    // QSettings splits a value at commas into a list; a conninfo has none,
    // but a path may.
    const QString text = value.typeId() == QMetaType::QStringList
                             ? value.toStringList().join(u',')
                             : value.toString().trimmed();
    if (text.isEmpty())
        throw pla::DataError(u"%1 não define database= na seção [database]."_s.arg(
            file.absoluteFilePath()));
    return db::DatabaseTarget::parse(text, file.absolutePath());
}

} // namespace pla::admin
