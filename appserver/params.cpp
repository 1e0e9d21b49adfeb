#include "params.h"

#include "rpcerror.h"

#include <core/datapacket.h>
#include <core/digits.h>
#include <core/tdatetime.h>
#include <core/texts.h>

#include <QJsonValue>
#include <QSet>

using namespace Qt::StringLiterals;

namespace pla::server {

namespace {

QString quoted(const QString &text) {
    return u'"' + (text.size() > 40 ? text.left(40) + u"..."_s : text) + u'"';
}

// "YYYY-MM-DD" or "YYYY-MM-DDTHH:MM:SS", read as the wire's dates are read
// everywhere: exactly that shape in ASCII digits, a real date and time.
// Empty text and 1899-12-30 at midnight (the host's null date) are no date
// here.
QDate isoDate(const QString &text) {
    bool ok = false;
    const TDateTime value = TDateTime::fromIsoString(text, &ok);
    return ok && !value.isNull() ? value.toDate() : QDate();
}

// Items of three ASCII digits, each followed by "_".
bool isColumnList(QStringView text) {
    if (text.isEmpty() || text.size() % 4 != 0)
        return false;
    for (qsizetype at = 0; at < text.size(); at += 4)
        if (!pla::digitsAt(text, at, 3) || text[at + 3] != u'_')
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
