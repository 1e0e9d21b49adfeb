#pragma once

// Private to the core library: the filter of a client dataset.

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace pla::detail {

// A parsed filter expression: comparisons of fields and quoted texts with =
// or <>, joined with AND / OR (any case) and grouped with parentheses; AND
// binds tighter than OR. A quote inside a text is doubled ('it''s').
// Fields compare as text, exactly (case-sensitive).
class FilterExpression {
public:
    // The empty text (or blanks only) matches every row. Raises
    // ProgrammingError naming the expression when it does not parse.
    explicit FilterExpression(const QString &text = QString());

    const QString &text() const { return m_text; }
    bool matchesEverything() const { return m_root < 0; }

    // The field names the expression reads, as written, without repeats.
    QStringList fieldNames() const;

    // Ties each field name to a column; columnOf returns -1 for an unknown
    // name, which raises ProgrammingError naming the field and the expression.
    void bindColumns(const std::function<int(const QString &name)> &columnOf);

    // textOf gives the text of a column in the row being tested.
    bool matches(const std::function<QString(int column)> &textOf) const;

private:
    enum class Kind { Or, And, Equal, NotEqual, Field, Text };
    struct Node {
        Kind kind;
        QString text;    // field name or text
        int column = -1; // Field, once bound
        QList<int> operands;
    };
    friend class FilterParser;

    bool evaluate(int node, const std::function<QString(int)> &textOf) const;
    QString operandText(int node, const std::function<QString(int)> &textOf) const;

    QString m_text;
    QList<Node> m_nodes;
    int m_root = -1;
};

} // namespace pla::detail
