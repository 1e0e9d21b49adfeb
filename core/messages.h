#pragma once

#include <core/export.h>

#include <QList>
#include <QString>
#include <QStringList>

namespace pla {

// A screen's message catalogue: rows "KEY|text", looked up by key without
// regard to letter case. The key ends at the first "|" and is trimmed; the
// text is the rest, "|" included. Of two rows with one key the first wins.
class PLA_CORE_EXPORT TMessages {
public:
    TMessages() = default;
    explicit TMessages(const QStringList &rows);

    // Replaces the catalogue. A row without "|" or with an empty key is a
    // ProgrammingError naming the row.
    void setRows(const QStringList &rows);
    const QStringList &rows() const { return m_rows; }

    // The text of the row with that key. An unknown key is a ProgrammingError
    // that names the key.
    QString Msg(const QString &key) const;
    bool contains(const QString &key) const;

private:
    QStringList m_rows;
    QList<QPair<QString, QString>> m_entries; // folded key, text
};

} // namespace pla
