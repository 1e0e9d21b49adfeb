#include "calllog.h"

#include <QDateTime>

#include <cstdio>

using namespace Qt::StringLiterals;

namespace pla::server {

CallLog::CallLog()
    : m_sink([](const QString &line) {
        const QByteArray bytes = line.toUtf8() + '\n';
        std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
        std::fflush(stderr);
    }) {}

CallLog::CallLog(Sink sink)
    : m_sink(std::move(sink)) {}

void CallLog::call(const QString &method, double milliseconds, const QString &outcome) {
    write(method + u' ' + QString::number(milliseconds, 'f', 2) + u" ms "_s + outcome);
}

void CallLog::note(const QString &text) {
    write(text);
}

namespace {

// Method names and refused values come from clients: a line break in them
// must not start a line of its own in the log.
QString oneLine(const QString &text) {
    QString line;
    line.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'\n')
            line += u"\\n"_s;
        else if (c == u'\r')
            line += u"\\r"_s;
        else if (c.category() == QChar::Other_Control)
            line += u'?';
        else
            line += c;
    }
    return line;
}

} // namespace

void CallLog::write(const QString &text) {
    const QString line =
        QDateTime::currentDateTime().toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s) + u' ' + oneLine(text);
    std::lock_guard lock(m_mutex);
    m_sink(line);
}

} // namespace pla::server
