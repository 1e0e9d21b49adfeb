#include <core/filterexpression.h>

#include <core/exceptions.h>

using namespace Qt::StringLiterals;

namespace pla::detail {

namespace {

// Deeper nesting than this is no filter anyone writes; the limit keeps the
// recursive parser and evaluator off the end of the stack.
constexpr int kMaxNesting = 64;

enum class Token { Field, Text, Equal, NotEqual, Open, Close, And, Or, End };

bool isNameStart(QChar c) {
    return c.isLetter() || c == u'_';
}

bool isNamePart(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

class FilterParser {
public:
    FilterParser(FilterExpression &target, const QString &text)
        : m_target(target)
        , m_text(text) {}

    int parse() {
        advance();
        if (m_token == Token::End)
            return -1;
        const int root = parseOr(0);
        if (m_token != Token::End)
            fail(u"esperado AND, OR ou o fim"_s);
        return root;
    }

private:
    [[noreturn]] void fail(const QString &detail) const {
        throw ProgrammingError(u"Expressão de filtro inválida \"%1\": %2 na posição %3"_s.arg(
            m_text, detail, QString::number(m_tokenStart + 1)));
    }

    void advance() {
        while (m_pos < m_text.size() && m_text.at(m_pos).isSpace())
            ++m_pos;
        m_tokenStart = m_pos;
        m_value.clear();
        if (m_pos >= m_text.size()) {
            m_token = Token::End;
            return;
        }
        const QChar c = m_text.at(m_pos);
        if (c == u'=') {
            ++m_pos;
            m_token = Token::Equal;
        } else if (c == u'<' && m_pos + 1 < m_text.size() && m_text.at(m_pos + 1) == u'>') {
            m_pos += 2;
            m_token = Token::NotEqual;
        } else if (c == u'(') {
            ++m_pos;
            m_token = Token::Open;
        } else if (c == u')') {
            ++m_pos;
            m_token = Token::Close;
        } else if (c == u'\'') {
            readText();
        } else if (isNameStart(c)) {
            while (m_pos < m_text.size() && isNamePart(m_text.at(m_pos)))
                ++m_pos;
            m_value = m_text.mid(m_tokenStart, m_pos - m_tokenStart);
            if (m_value.compare(u"AND"_s, Qt::CaseInsensitive) == 0)
                m_token = Token::And;
            else if (m_value.compare(u"OR"_s, Qt::CaseInsensitive) == 0)
                m_token = Token::Or;
            else
                m_token = Token::Field;
        } else {
            fail(u"caractere inesperado '%1'"_s.arg(c));
        }
    }

    void readText() {
        ++m_pos; // opening quote
        for (;;) {
            if (m_pos >= m_text.size())
                fail(u"texto sem aspa de fechamento"_s);
            const QChar c = m_text.at(m_pos++);
            if (c != u'\'') {
                m_value.append(c);
            } else if (m_pos < m_text.size() && m_text.at(m_pos) == u'\'') {
                m_value.append(c); // doubled quote
                ++m_pos;
            } else {
                break;
            }
        }
        m_token = Token::Text;
    }

    int add(FilterExpression::Kind kind, QString text = QString(), QList<int> operands = {}) {
        m_target.m_nodes.append({kind, std::move(text), -1, std::move(operands)});
        return int(m_target.m_nodes.size() - 1);
    }

    int parseOr(int depth) {
        QList<int> operands{parseAnd(depth)};
        while (m_token == Token::Or) {
            advance();
            operands.append(parseAnd(depth));
        }
        return operands.size() == 1 ? operands.first()
                                    : add(FilterExpression::Kind::Or, {}, std::move(operands));
    }

    int parseAnd(int depth) {
        QList<int> operands{parsePrimary(depth)};
        while (m_token == Token::And) {
            advance();
            operands.append(parsePrimary(depth));
        }
        return operands.size() == 1 ? operands.first()
                                    : add(FilterExpression::Kind::And, {}, std::move(operands));
    }

    int parsePrimary(int depth) {
        if (m_token == Token::Open) {
            if (depth >= kMaxNesting)
                fail(u"parênteses aninhados demais"_s);
            advance();
            const int inner = parseOr(depth + 1);
            if (m_token != Token::Close)
                fail(u"esperado ')'"_s);
            advance();
            return inner;
        }
        const int left = parseOperand();
        FilterExpression::Kind kind;
        if (m_token == Token::Equal)
            kind = FilterExpression::Kind::Equal;
        else if (m_token == Token::NotEqual)
            kind = FilterExpression::Kind::NotEqual;
        else
            fail(u"esperado = ou <>"_s);
        advance();
        const int right = parseOperand();
        return add(kind, {}, {left, right});
    }

    int parseOperand() {
        int node = -1;
        if (m_token == Token::Field)
            node = add(FilterExpression::Kind::Field, m_value);
        else if (m_token == Token::Text)
            node = add(FilterExpression::Kind::Text, m_value);
        else
            fail(u"esperado um campo ou um texto entre aspas"_s);
        advance();
        return node;
    }

    FilterExpression &m_target;
    const QString &m_text;
    qsizetype m_pos = 0;
    qsizetype m_tokenStart = 0;
    Token m_token = Token::End;
    QString m_value;
};

FilterExpression::FilterExpression(const QString &text)
    : m_text(text) {
    m_root = FilterParser(*this, m_text).parse();
}

QStringList FilterExpression::fieldNames() const {
    QStringList names;
    for (const Node &node : m_nodes) {
        if (node.kind == Kind::Field && !names.contains(node.text, Qt::CaseInsensitive))
            names.append(node.text);
    }
    return names;
}

void FilterExpression::bindColumns(const std::function<int(const QString &)> &columnOf) {
    QList<Node> bound = m_nodes;
    for (Node &node : bound) {
        if (node.kind != Kind::Field)
            continue;
        node.column = columnOf(node.text);
        if (node.column < 0)
            throw ProgrammingError(
                u"Expressão de filtro inválida \"%1\": campo desconhecido %2"_s.arg(m_text,
                                                                                    node.text));
    }
    m_nodes = std::move(bound);
}

bool FilterExpression::matches(const std::function<QString(int)> &textOf) const {
    return m_root < 0 || evaluate(m_root, textOf);
}

QString FilterExpression::operandText(int node, const std::function<QString(int)> &textOf) const {
    const Node &operand = m_nodes.at(node);
    return operand.kind == Kind::Field ? textOf(operand.column) : operand.text;
}

bool FilterExpression::evaluate(int node, const std::function<QString(int)> &textOf) const {
    const Node &current = m_nodes.at(node);
    switch (current.kind) {
    case Kind::Or:
        for (int operand : current.operands) {
            if (evaluate(operand, textOf))
                return true;
        }
        return false;
    case Kind::And:
        for (int operand : current.operands) {
            if (!evaluate(operand, textOf))
                return false;
        }
        return true;
    case Kind::Equal:
    case Kind::NotEqual: {
        const bool equal = operandText(current.operands.at(0), textOf) ==
                           operandText(current.operands.at(1), textOf);
        return current.kind == Kind::Equal ? equal : !equal;
    }
    case Kind::Field:
    case Kind::Text:
        break;
    }
    return false;
}

} // namespace pla::detail
