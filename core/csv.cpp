#include "csv.h"

#include <QStringDecoder>
#include <array>

using namespace Qt::StringLiterals;

namespace pla::csv {

namespace {

// Windows-1252 from 0x80 to 0x9F; the five bytes it leaves undefined keep
// their Latin-1 code points, as Windows itself decodes them.
constexpr std::array<char16_t, 32> kWindows1252High{
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

QString decodeWindows1252(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        *out++ =
            QChar(byte >= 0x80 && byte < 0xA0 ? kWindows1252High[byte - 0x80] : char16_t(byte));
    }
    return text;
}

std::optional<char> windows1252Byte(QChar c) {
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return char(u);
    for (std::size_t i = 0; i < kWindows1252High.size(); ++i)
        if (kWindows1252High[i] == u)
            return char(0x80 + i);
    return std::nullopt;
}

// The offset of the first byte that does not start or continue a valid
// UTF-8 sequence, or -1.
qsizetype firstInvalidUtf8(QByteArrayView bytes) {
    const qsizetype n = bytes.size();
    for (qsizetype i = 0; i < n;) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        int length = 0;
        char32_t minimum = 0;
        if (b < 0x80) {
            ++i;
            continue;
        }
        if ((b & 0xE0) == 0xC0) {
            length = 2;
            minimum = 0x80;
        } else if ((b & 0xF0) == 0xE0) {
            length = 3;
            minimum = 0x800;
        } else if ((b & 0xF8) == 0xF0) {
            length = 4;
            minimum = 0x10000;
        } else {
            return i;
        }
        if (i + length > n)
            return i;
        char32_t code = b & (0xFF >> (length + 1));
        for (int k = 1; k < length; ++k) {
            const auto c = static_cast<unsigned char>(bytes[i + k]);
            if ((c & 0xC0) != 0x80)
                return i;
            code = (code << 6) | (c & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
            return i;
        i += length;
    }
    return -1;
}

QString hex(unsigned value, int width) {
    return QString::number(value, 16).toUpper().rightJustified(width, u'0');
}

int lineAt(QByteArrayView bytes, qsizetype offset) {
    int line = 1;
    for (qsizetype i = 0; i < offset; ++i)
        if (bytes[i] == '\n')
            ++line;
    return line;
}

bool looksUtf16(QByteArrayView bytes) {
    if (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
        return true;
    // Text files have no NUL; UTF-16 of Latin text has one every other byte.
    return bytes.first(std::min<qsizetype>(bytes.size(), 64)).contains('\0');
}

QString decode(QByteArrayView bytes, const ReadOptions &options, Format &found) {
    if (looksUtf16(bytes))
        throw CsvError(1, 0,
                       u"o arquivo está em UTF-16; salve-o como CSV em UTF-8 ou Windows-1252"_s);
    const bool bom = bytes.startsWith("\xEF\xBB\xBF");
    if (options.encoding == Encoding::Windows1252) {
        if (bom)
            throw CsvError(1, 0,
                           u"o arquivo começa com a marca de UTF-8 (BOM), mas foi pedida a "
                           "codificação Windows-1252; tire --encoding ou use --encoding utf-8"_s);
        found.encoding = Encoding::Windows1252;
        found.byteOrderMark = false;
        return decodeWindows1252(bytes);
    }
    const QByteArrayView body = bom ? bytes.sliced(3) : bytes;
    const qsizetype invalid = firstInvalidUtf8(body);
    if (invalid >= 0) {
        if (options.encoding == Encoding::Utf8 || bom) {
            const int line = lineAt(body, invalid);
            throw CsvError(line, 0,
                           u"o byte 0x%1 não é UTF-8; o arquivo parece estar em Windows-1252: "
                           "use --encoding windows-1252 ou deixe a codificação ser detectada"_s.arg(
                               hex(static_cast<unsigned char>(body[invalid]), 2)));
        }
        found.encoding = Encoding::Windows1252;
        found.byteOrderMark = false;
        return decodeWindows1252(bytes);
    }
    found.encoding = Encoding::Utf8;
    found.byteOrderMark = bom;
    return QString::fromUtf8(body);
}

// ";" when the first record with text holds one outside quotes, else ",".
QChar detectSeparator(const QString &text) {
    bool quoted = false;
    bool semicolon = false;
    bool comma = false;
    bool content = false;
    int line = 1;
    for (const QChar c : text) {
        if (c == u'"') {
            quoted = !quoted;
            content = true;
        } else if (!quoted && (c == u'\n' || c == u'\r')) {
            if (semicolon || comma || content)
                break;
            if (c == u'\n')
                ++line;
        } else if (!quoted && c == u';') {
            semicolon = true;
        } else if (!quoted && c == u',') {
            comma = true;
        } else if (!c.isSpace()) {
            content = true;
        }
    }
    if (semicolon)
        return u';';
    if (comma)
        return u',';
    throw CsvError(line, 0,
                   u"a primeira linha não tem ; nem , entre os campos: salve a planilha como "
                   "CSV separado por ponto e vírgula ou por vírgula"_s);
}

bool isFormulaStart(QChar c) {
    return c == u'=' || c == u'+' || c == u'-' || c == u'@' || c == u'\t' || c == u'\r';
}

// The value begins, after any quotes of the defence, with what a
// spreadsheet would run as a formula.
bool needsDefence(const QString &value) {
    for (const QChar c : value) {
        if (c != u'\'')
            return isFormulaStart(c);
    }
    return false;
}

QString undefended(QString value) {
    if (value.startsWith(u'\'') && needsDefence(value.sliced(1)))
        value.remove(0, 1);
    return value;
}

// The line end of the first record, past line breaks inside quotes.
bool firstLineEndIsCrlf(const QString &text) {
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'"')
            quoted = !quoted;
        else if (!quoted && (c == u'\r' || c == u'\n'))
            return c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n';
    }
    return false;
}

QList<Record> split(const QString &text, QChar separator) {
    QList<Record> records;
    const qsizetype n = text.size();
    qsizetype i = 0;
    int line = 1;
    while (i < n) {
        Record record;
        record.line = line;
        for (;;) {
            QString value;
            if (i < n && text.at(i) == u'"') {
                const int column = int(record.fields.size()) + 1;
                ++i;
                for (;;) {
                    if (i >= n)
                        throw CsvError(record.line, column,
                                       u"as aspas abertas neste campo não se fecham até o fim do "
                                       "arquivo (arquivo truncado?)"_s);
                    const QChar c = text.at(i);
                    if (c == u'"') {
                        if (i + 1 < n && text.at(i + 1) == u'"') {
                            value += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    if (c == u'\n')
                        ++line;
                    value += c;
                    ++i;
                }
                if (i < n && text.at(i) != separator && text.at(i) != u'\r' && text.at(i) != u'\n')
                    throw CsvError(line, column,
                                   u"há texto depois das aspas que fecham o campo; aspas dentro "
                                   "de um campo se escrevem dobradas (\"\")"_s);
            } else {
                const qsizetype start = i;
                while (i < n && text.at(i) != separator && text.at(i) != u'\r' &&
                       text.at(i) != u'\n')
                    ++i;
                value = text.sliced(start, i - start);
            }
            record.fields << undefended(std::move(value));
            if (i >= n) {
                record.unterminated = true;
                break;
            }
            const QChar c = text.at(i);
            if (c == separator) {
                ++i;
                continue;
            }
            i += (c == u'\r' && i + 1 < n && text.at(i + 1) == u'\n') ? 2 : 1;
            ++line;
            break;
        }
        records << std::move(record);
    }
    return records;
}

} // namespace

bool Record::isBlank() const {
    for (const QString &value : fields)
        if (!value.trimmed().isEmpty())
            return false;
    return true;
}

CsvError::CsvError(int line, int column, const QString &reason)
    : DataError(column > 0 ? u"linha %1, coluna %2: %3"_s.arg(line).arg(columnName(column), reason)
                           : u"linha %1: %2"_s.arg(line).arg(reason))
    , m_line(line)
    , m_column(column)
    , m_reason(reason) {}

Document read(const QByteArray &bytes, const ReadOptions &options) {
    Document document;
    const QString text = decode(bytes, options, document.format);
    document.format.separator = options.separator ? *options.separator : detectSeparator(text);
    document.format.crlf = firstLineEndIsCrlf(text);
    document.records = split(text, document.format.separator);
    return document;
}

QString field(const QString &value, QChar separator) {
    QString out = needsDefence(value) ? u'\'' + value : value;
    if (out.contains(separator) || out.contains(u'"') || out.contains(u'\n') ||
        out.contains(u'\r')) {
        out.replace(u"\""_s, u"\"\""_s);
        out = u'"' + out + u'"';
    }
    return out;
}

QString text(const QList<QStringList> &rows, const Format &format) {
    const QString end = format.crlf ? u"\r\n"_s : u"\n"_s;
    QString out;
    for (const QStringList &row : rows) {
        for (qsizetype i = 0; i < row.size(); ++i) {
            if (i > 0)
                out += format.separator;
            out += field(row.at(i), format.separator);
        }
        out += end;
    }
    return out;
}

QByteArray encode(const QString &text, const Format &format) {
    if (format.encoding == Encoding::Utf8)
        return (format.byteOrderMark ? QByteArray("\xEF\xBB\xBF") : QByteArray()) + text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const std::optional<char> byte = windows1252Byte(c);
        if (!byte)
            throw DataError(u"O caractere \"%1\" (U+%2) não existe em Windows-1252; exporte em "
                            "UTF-8."_s.arg(c)
                                .arg(hex(c.unicode(), 4)));
        bytes += *byte;
    }
    return bytes;
}

QByteArray write(const QList<QStringList> &rows, const Format &format) {
    return encode(text(rows, format), format);
}

QString columnName(int column) {
    QString name;
    for (int n = column; n > 0; n = (n - 1) / 26)
        name.prepend(QChar(u'A' + (n - 1) % 26));
    return name;
}

QString foldedTitle(const QString &text) {
    const QString decomposed = text.trimmed().toLower().normalized(QString::NormalizationForm_D);
    QString out;
    for (const QChar c : decomposed)
        if (c.category() != QChar::Mark_NonSpacing)
            out += c;
    if (out.endsWith(u':'))
        out.chop(1);
    return out.simplified();
}

Problems::Problems(QString file, int bound)
    : m_file(std::move(file))
    , m_bound(bound) {}

void Problems::add(int line, int column, const QString &reason) {
    ++m_total;
    if (m_kept.size() < m_bound)
        m_kept << Problem{line, column, reason};
}

QStringList Problems::messages() const {
    QStringList lines;
    for (const Problem &problem : m_kept) {
        QString where = m_file;
        if (problem.line > 0)
            where += u", linha %1"_s.arg(problem.line);
        if (problem.column > 0)
            where += u", coluna %1"_s.arg(columnName(problem.column));
        lines << where + u": "_s + problem.reason;
    }
    if (m_total > m_kept.size())
        lines << (m_total - m_kept.size() == 1
                      ? u"%1: e mais 1 erro não listado."_s.arg(m_file)
                      : u"%1: e mais %2 erros não listados."_s.arg(m_file).arg(m_total -
                                                                               m_kept.size()));
    return lines;
}

} // namespace pla::csv
