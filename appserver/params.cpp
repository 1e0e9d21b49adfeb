#include "params.h"

#include "rpcerror.h"

#include <core/datapacket.h>
#include <core/texts.h>

#include <QJsonValue>
#include <QSet>
#include <QTime>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

QString quoted(const QString &text) {
    return u'"' + (text.size() > 40 ? text.left(40) + u"..."_s : text) + u'"';
}

bool isAsciiDigit(QChar c) {
    return c >= u'0' && c <= u'9';
}

// The value of `count` ASCII digits at `at`, or -1.
int digitsAt(QStringView text, qsizetype at, qsizetype count) {
    int value = 0;
    for (qsizetype i = at; i < at + count; ++i) {
        if (!isAsciiDigit(text[i]))
            return -1;
        value = value * 10 + (text[i].unicode() - u'0');
    }
    return value;
}

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS" in ASCII digits, a real date and
// time; the date, or an invalid one for anything else. Checked character
// by character, so that no other notation slips through a lenient parser
// (nor a trailing newline, nor digits of another script). 1899-12-30 at
// midnight is the host's null date and no date here either.
QDate isoDate(QStringView text) {
    if (text.size() != 10 && text.size() != 19)
        return {};
    const int year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2);
    if (year < 0 || month < 0 || day < 0 || text[4] != u'-' || text[7] != u'-')
        return {};
    const QDate date(year, month, day);
    if (!date.isValid())
        return {};
    bool midnight = true;
    if (text.size() == 19) {
        const int h = digitsAt(text, 11, 2), m = digitsAt(text, 14, 2), s = digitsAt(text, 17, 2);
        if (text[10] != u'T' || text[13] != u':' || text[16] != u':' || h < 0 || m < 0 || s < 0 ||
            !QTime::isValid(h, m, s))
            return {};
        midnight = h == 0 && m == 0 && s == 0;
    }
    if (midnight && date == QDate(1899, 12, 30))
        return {};
    return date;
}

// Items of three ASCII digits, each followed by "_".
bool isColumnList(QStringView text) {
    if (text.isEmpty() || text.size() % 4 != 0)
        return false;
    for (qsizetype at = 0; at < text.size(); at += 4)
        if (digitsAt(text, at, 3) < 0 || text[at + 3] != u'_')
            return false;
    return true;
}

} // namespace

Params::Params(QJsonArray values, QStringList labels)
    : m_values(std::move(values))
    , m_labels(std::move(labels)) {}

void Params::refuse(int index, const QString &problem) const {
    const QString label = index < m_labels.size() ? u" ("_s + m_labels.at(index) + u')' : QString();
    throw RpcError(rpc::kInvalidParams,
                   u"Parâmetro "_s + QString::number(index + 1) + label + u": "_s + problem + u'.');
}

QString Params::rawString(int index) const {
    const QJsonValue value = m_values.at(index);
    if (!value.isString())
        refuse(index, u"esperado um texto, recebido "_s + pla::jsonTypeName(value));
    return value.toString();
}

QString Params::string(int index) const {
    const QString text = rawString(index);
    // No argument is meant to carry control characters, and a NUL would
    // reach the database driver (PostgreSQL refuses it with an error of its
    // own): refused here, alike on both engines.
    for (qsizetype at = 0; at < text.size(); ++at)
        if (text.at(at).category() == QChar::Other_Control)
            refuse(index, u"caractere de controle (código %1) na posição %2 do texto"_s
                              .arg(text.at(at).unicode())
                              .arg(at + 1));
    return text;
}

QString Params::code(int index, int width) const {
    const QString value = string(index).trimmed();
    if (value.isEmpty())
        refuse(index, u"código não informado"_s);
    if (value.size() > width)
        refuse(index, u"código "_s + quoted(value) + u" com mais de "_s + QString::number(width) +
                          u" caracteres"_s);
    return Ajusta(value, width);
}

QString Params::text(int index, int maxLength) const {
    const QString value = string(index).trimmed();
    if (value.isEmpty())
        refuse(index, u"não informado"_s);
    if (value.size() > maxLength)
        refuse(index,
               quoted(value) + u" tem mais de "_s + QString::number(maxLength) + u" caracteres"_s);
    return value;
}

QByteArray Params::secret(int index, int maxBytes) const {
    const QJsonValue value = m_values.at(index);
    if (!value.isString())
        refuse(index, u"esperado um texto, recebido "_s + pla::jsonTypeName(value));
    const QByteArray bytes = value.toString().toUtf8();
    if (bytes.isEmpty())
        refuse(index, u"não informado"_s);
    if (bytes.size() > maxBytes)
        refuse(index, u"mais de "_s + QString::number(maxBytes) + u" bytes"_s);
    return bytes;
}

QDate Params::date(int index) const {
    const QJsonValue value = m_values.at(index);
    if (!value.isString())
        refuse(index, u"esperada uma data (AAAA-MM-DD), recebido "_s + pla::jsonTypeName(value));
    const QString text = value.toString();
    const QDate date = isoDate(text);
    if (!date.isValid()) {
        if (text.trimmed().isEmpty())
            refuse(index, u"data não informada"_s);
        refuse(index, u"data inválida "_s + quoted(text));
    }
    return date;
}

bool Params::flag(int index) const {
    const QString value = string(index);
    if (value != u"S"_s && value != u"N"_s)
        refuse(index, u"esperado \"S\" ou \"N\", recebido "_s + quoted(value));
    return value == u"S"_s;
}

bool Params::boolean(int index) const {
    const QJsonValue value = m_values.at(index);
    if (!value.isBool())
        refuse(index, u"esperado verdadeiro ou falso (true/false), recebido "_s +
                          pla::jsonTypeName(value));
    return value.toBool();
}

QList<int> Params::columnList(int index, QString *text) const {
    // Its shape admits digits and "_" only, control characters included.
    const QString value = rawString(index);
    if (value.isEmpty())
        refuse(index, u"nenhuma coluna selecionada"_s);
    if (value.size() > 4000 || !isColumnList(value))
        refuse(index, u"lista mal formada "_s + quoted(value) +
                          u": esperados itens de três dígitos seguidos de \"_\""_s);
    QList<int> numbers;
    QSet<int> seen;
    for (qsizetype at = 0; at < value.size(); at += 4) {
        const int number = value.mid(at, 3).toInt();
        if (seen.contains(number))
            refuse(index, u"coluna "_s + value.mid(at, 3) + u" repetida"_s);
        seen.insert(number);
        numbers << number;
    }
    if (text)
        *text = value;
    return numbers;
}

} // namespace pla::server
