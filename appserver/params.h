#pragma once

#include <QDate>
#include <QJsonArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace pla::server {

// The positional arguments of one call, each with the name the messages
// give it. Every reader checks type and form and refuses with an
// invalid-params RpcError naming the argument, e.g.
//   Parâmetro 3 (início do período de origem): data inválida "2026-02-30".
// Indexes count from 0; messages count from 1.
class Params {
public:
    Params(QJsonArray values, QStringList labels);

    // A branch, service or similar code of at most width characters, in its
    // stored form (Ajusta): "1" becomes "0001" for width 4.
    QString code(int index, int width) const;
    // A non-empty text of at most maxLength characters, surrounding blanks removed.
    QString text(int index, int maxLength) const;
    // A secret (a password): text of 1 to maxBytes bytes of UTF-8, as sent.
    // Messages never repeat it.
    QByteArray secret(int index, int maxBytes) const;
    // A date as "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS"; the time of day is dropped.
    QDate date(int index) const;
    // "S" or "N", exactly: true for "S".
    bool flag(int index) const;
    // JSON true or false.
    bool boolean(int index) const;
    // The selected columns: items of three digits, each followed by "_"
    // ("001_004_012_"), none repeated. The numbers in list order.
    QList<int> columnList(int index, QString *text) const;

    // A text as sent, empty allowed, control characters refused.
    QString rawText(int index) const { return string(index); }

    [[noreturn]] void refuse(int index, const QString &problem) const;

private:
    // A text without control characters.
    QString string(int index) const;
    QString rawString(int index) const;

    QJsonArray m_values;
    QStringList m_labels;
};

} // namespace pla::server
