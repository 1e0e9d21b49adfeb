#include "log/csvtext.h"

using namespace Qt::StringLiterals;

namespace pla06100 {

namespace {

// A spreadsheet program runs a cell that begins with one of these as a
// formula ("=HYPERLINK(...)" becomes a live link). Every cell of the log is
// text, so such a cell gets the apostrophe that makes it plain text there.
bool readAsFormula(const QString &text) {
    static const QString starts = u"=+-@\t\r"_s;
    return !text.isEmpty() && starts.contains(text.front());
}

QString csvField(const QString &field) {
    const QString text = readAsFormula(field) ? u'\'' + field : field;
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
