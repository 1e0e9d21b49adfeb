#pragma once

#include <QByteArray>
#include <QString>
#include <QTextStream>

namespace pla::admin {

// A new password for pla-admin: from a terminal, typed twice without
// echo; from anything else (a script's pipe), the first line of standard
// input. Raises pla::DataError when the two do not match, nothing came,
// or the password breaks the rules (db::passwords::problem).
QByteArray readNewPassword(const QString &operatorCode, QTextStream &err);

} // namespace pla::admin
