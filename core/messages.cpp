#include <core/messages.h>

#include <core/exceptions.h>

#include <algorithm>

// Keys are compared case-folded and with surrounding blanks removed, so that
// "Data_inf", "DATA_INF" and " data_inf" name the same row. When two rows have
// the same key, the first one wins: Msg returns its text, the later row is
// kept in rows() but never found.

namespace pla {

namespace {

QString foldedKey(const QString &key) {
    return key.trimmed().toCaseFolded();
}

} // namespace

TMessages::TMessages(const QStringList &rows) {
    setRows(rows);
}

void TMessages::setRows(const QStringList &rows) {
    // Built aside, so that a bad row leaves the catalogue as it was.
    QList<QPair<QString, QString>> entries;
    entries.reserve(rows.size());
    for (const QString &row : rows) {
        const qsizetype bar = row.indexOf(u'|');
        const QString key = bar < 0 ? QString() : foldedKey(row.left(bar));
        if (key.isEmpty()) {
            throw ProgrammingError(
                QStringLiteral("Linha de mensagem sem chave: \"%1\" (esperado CHAVE|texto).")
                    .arg(row));
        }
        entries.append({key, row.mid(bar + 1)});
    }
    m_rows = rows;
    m_entries = std::move(entries);
}

QString TMessages::Msg(const QString &key) const {
    const QString folded = foldedKey(key);
    for (const auto &entry : m_entries) {
        if (entry.first == folded) {
            return entry.second;
        }
    }
    throw ProgrammingError(QStringLiteral("Chave de mensagem desconhecida: %1").arg(key));
}

bool TMessages::contains(const QString &key) const {
    const QString folded = foldedKey(key);
    return std::any_of(m_entries.cbegin(), m_entries.cend(),
                       [&folded](const auto &entry) { return entry.first == folded; });
}

} // namespace pla
