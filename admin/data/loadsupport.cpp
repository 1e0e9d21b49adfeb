#include "loadsupport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

using namespace Qt::StringLiterals;

namespace pla::admin::data {

void Progress::show(const QString &file, qint64 done, qint64 total, const QString &unit) {
    if (!m_interactive)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (m_shown && now - m_lastMs < 200 && done < total)
        return;
    m_lastMs = now;
    m_shown = true;
    m_err << "\r\x1b[K" << file << ": " << done << " de " << total << ' ' << unit;
    m_err.flush();
}

void Progress::done() {
    if (m_shown) {
        m_err << "\r\x1b[K";
        m_err.flush();
        m_shown = false;
    }
}

QByteArray readWholeFile(const QString &path, csv::Problems &problems) {
    QFile file(path);
    if (!QFileInfo(path).isFile()) {
        problems.add(0, 0, u"o arquivo não existe ou não é um arquivo comum"_s);
        return {};
    }
    if (!file.open(QIODevice::ReadOnly)) {
        problems.add(0, 0, u"o arquivo não pôde ser lido: %1"_s.arg(file.errorString()));
        return {};
    }
    return file.readAll();
}

std::optional<csv::Document> readDocument(const QString &path, const csv::ReadOptions &options,
                                          csv::Problems &problems) {
    const QByteArray bytes = readWholeFile(path, problems);
    if (!problems.isEmpty())
        return std::nullopt;
    try {
        return csv::read(bytes, options);
    } catch (const csv::CsvError &e) {
        problems.add(e);
        return std::nullopt;
    }
}

QString countsText(const Counts &counts) {
    const auto part = [](int n, const QString &one, const QString &many) -> QString {
        return QString::number(n) + u' ' + (n == 1 ? one : many);
    };
    return part(counts.added, u"acrescentada"_s, u"acrescentadas"_s) + u", "_s +
           part(counts.changed, u"alterada"_s, u"alteradas"_s) + u", "_s +
           part(counts.unchanged, u"igual"_s, u"iguais"_s);
}

} // namespace pla::admin::data
