#include "log/csvtext.h"

using namespace Qt::StringLiterals;

namespace pla06100 {

namespace {

QString csvField(const QString &text) {
    const bool needsQuotes =
        text.contains(u';') || text.contains(u'"') || text.contains(u'\n') || text.contains(u'\r');
    if (!needsQuotes) {
        return text;
    }
    QString quoted = text;
    quoted.replace(u"\""_s, u"\"\""_s);
    return u'"' + quoted + u'"';
}

} // namespace

QString csvRecord(const QStringList &fields) {
    QStringList encoded;
    encoded.reserve(fields.size());
    for (const QString &field : fields) {
        encoded << csvField(field);
    }
    return encoded.join(u';') + u"\r\n"_s;
}

QByteArray csvDocument(const QList<QStringList> &records) {
    QString text;
    for (const QStringList &record : records) {
        text += csvRecord(record);
    }
    return QByteArray("\xEF\xBB\xBF", 3) + text.toUtf8();
}

} // namespace pla06100
