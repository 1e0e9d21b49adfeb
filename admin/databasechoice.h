#pragma once

#include <db/database.h>

#include <QString>

namespace pla::admin {

// The database pla-admin works on: --database when given; otherwise
// database= in [database] of the server's settings (--config, else the
// packaged /etc/pla/appserver.ini when it exists), relative paths taken
// from that file's folder. Other sections and keys of the file are the
// server's and are not read. Raises pla::DataError naming what is wrong.
db::DatabaseTarget chooseDatabase(const QString &databaseOption, const QString &configOption);

// The settings file read when neither option is given.
QString defaultConfigFile();

} // namespace pla::admin
