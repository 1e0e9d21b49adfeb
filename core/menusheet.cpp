#include "menusheet.h"

#include <core/texts.h>

#include <QHash>
#include <QRegularExpression>
#include <QSet>
#include <map>
#include <tuple>

using namespace Qt::StringLiterals;

namespace pla::menusheet {

namespace {

enum class Label { None, Branch, Service, Month, DishType, Sequence, Option, Title, DayHeader };

Label labelOf(const QString &text) {
    static const QHash<QString, Label> labels{
        {u"filial"_s, Label::Branch},
        {u"servico"_s, Label::Service},
        {u"mes"_s, Label::Month},
        {u"tipo de prato"_s, Label::DishType},
        {u"tipo"_s, Label::DishType},
        {u"sequencia"_s, Label::Sequence},
        {u"nrseqcnfmes"_s, Label::Sequence},
        {u"opcao"_s, Label::Option},
        {u"nome"_s, Label::Title},
        {u"titulo"_s, Label::Title},
        {u"dia"_s, Label::DayHeader},
    };
    return labels.value(csv::foldedTitle(text), Label::None);
}

const QString kLabelList = u"Filial, Serviço, Mês, Tipo de prato, Sequência, Opção, Nome e Dia"_s;

QString monthText(QDate month) {
    return month.toString(u"MM/yyyy"_s);
}

// mm/aaaa, aaaa-mm, or the first day of the month as a date.
QDate parseMonth(const QString &text) {
    static const QRegularExpression slashed(u"^(\\d{1,2})/(\\d{4})$"_s);
    static const QRegularExpression iso(u"^(\\d{4})-(\\d{1,2})$"_s);
    const QString value = text.trimmed();
    if (const auto m = slashed.match(value); m.hasMatch())
        return QDate(m.captured(2).toInt(), m.captured(1).toInt(), 1);
    if (const auto m = iso.match(value); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), 1);
    const QDate date = parseDate(value);
    return date.isValid() && date.day() == 1 ? date : QDate();
}

// The fields of a header row from column C on, trailing empty cells left
// out (spreadsheets write them up to the widest row).
QStringList headerValues(const csv::Record &record) {
    QStringList values = record.fields.mid(kFirstDishColumn - 1);
    while (!values.isEmpty() && values.last().trimmed().isEmpty())
        values.removeLast();
    return values;
}

QString codeProblem(const QString &what, const QString &value, int width) {
    return u"o código de %1 \"%2\" tem mais de %3 caracteres"_s.arg(what, value.trimmed(),
                                                                    QString::number(width));
}

// Reads the sheet in two passes over its rows: the header rows by their
// labels (each once, above the days), then the days against the columns
// the header gave.
class Reader {
public:
    explicit Reader(csv::Problems &problems)
        : m_problems(problems) {}

    Sheet read(const csv::Document &document);

private:
    void branchRow(const csv::Record &record);
    void serviceRow(const csv::Record &record);
    void monthRow(const csv::Record &record);
    void dishTypeRow(const csv::Record &record);
    void sequenceRow(const csv::Record &record);
    void optionRow(const csv::Record &record);
    void titleRow(const csv::Record &record);
    void dayRow(const csv::Record &record);
    void checkValuesFit(const csv::Record &record, const QString &what);
    // A row of a code in column B and its name in column C.
    struct NamedCode {
        int *line;
        QString *code;
        QString *name;
    };
    void namedCodeRow(const csv::Record &record, int width, const QString &what, NamedCode &into);
    QString codeAt(const csv::Record &record, int column, int width, const QString &what);
    QDate dayDate(const csv::Record &record);
    void problem(int line, int column, const QString &reason) {
        m_problems.add(line, column, reason);
    }

    csv::Problems &m_problems;
    Sheet m_sheet;
    QHash<QDate, int> m_dayLines;
};

QString Reader::codeAt(const csv::Record &record, int column, int width, const QString &what) {
    try {
        return code(record.field(column - 1), width);
    } catch (const pla::DataError &) {
        problem(record.line, column, codeProblem(what, record.field(column - 1), width));
        return {};
    }
}

Sheet Reader::read(const csv::Document &document) {
    std::map<Label, const csv::Record *> headers;
    QList<const csv::Record *> days;
    for (const csv::Record &record : document.records) {
        if (record.isBlank())
            continue;
        const Label label = labelOf(record.field(0));
        if (label == Label::DayHeader)
            continue;
        if (label == Label::None) {
            if (headers.count(Label::DishType))
                days << &record;
            else
                problem(record.line, kDayColumn,
                        u"rótulo desconhecido \"%1\": as linhas do cabeçalho começam por %2"_s.arg(
                            record.field(0).trimmed(), kLabelList));
        } else if (!days.isEmpty()) {
            problem(record.line, kDayColumn,
                    u"a linha \"%1\" vem depois dos dias; o cabeçalho fica acima deles"_s.arg(
                        record.field(0).trimmed()));
        } else if (const auto first = headers.find(label); first != headers.end()) {
            problem(record.line, kDayColumn,
                    u"a linha \"%1\" repete a da linha %2"_s.arg(record.field(0).trimmed())
                        .arg(first->second->line));
        } else {
            headers.emplace(label, &record);
        }
    }
    const auto missing = [this](const QString &what) {
        problem(1, 0, u"falta a linha \"%1\" no cabeçalho da planilha"_s.arg(what));
    };
    using Row = void (Reader::*)(const csv::Record &);
    const std::tuple<Label, Row, QString> steps[] = {
        {Label::Branch, &Reader::branchRow, u"Filial"_s},
        {Label::Service, &Reader::serviceRow, u"Serviço"_s},
        {Label::Month, &Reader::monthRow, u"Mês"_s},
        {Label::DishType, &Reader::dishTypeRow, u"Tipo de prato"_s},
        {Label::Sequence, &Reader::sequenceRow, {}},
        {Label::Option, &Reader::optionRow, {}},
        {Label::Title, &Reader::titleRow, {}},
    };
    for (const auto &[label, row, required] : steps) {
        if (const auto found = headers.find(label); found != headers.end())
            (this->*row)(*found->second);
        else if (!required.isEmpty())
            missing(required);
    }
    if (!headers.count(Label::Sequence)) {
        m_sheet.sequencesGiven = false;
        for (qsizetype i = 0; i < m_sheet.columns.size(); ++i)
            m_sheet.columns[i].sequence = int(i) + 1;
    }
    for (const csv::Record *record : days)
        dayRow(*record);
    return std::move(m_sheet);
}

void Reader::namedCodeRow(const csv::Record &record, int width, const QString &what,
                          NamedCode &into) {
    *into.line = record.line;
    *into.code = codeAt(record, 2, width, what);
    *into.name = record.field(2).trimmed();
    if (record.field(1).trimmed().isEmpty())
        problem(record.line, 2, u"falta o código de %1"_s.arg(what));
}

void Reader::branchRow(const csv::Record &record) {
    NamedCode into{&m_sheet.branchLine, &m_sheet.branch, &m_sheet.branchName};
    namedCodeRow(record, kBranchWidth, u"filial"_s, into);
}

void Reader::serviceRow(const csv::Record &record) {
    NamedCode into{&m_sheet.serviceLine, &m_sheet.service, &m_sheet.serviceName};
    namedCodeRow(record, kServiceWidth, u"serviço"_s, into);
}

void Reader::monthRow(const csv::Record &record) {
    m_sheet.monthLine = record.line;
    m_sheet.month = parseMonth(record.field(1));
    if (!m_sheet.month.isValid())
        problem(record.line, 2,
                u"\"%1\" não é um mês: escreva mm/aaaa (12/2026)"_s.arg(record.field(1).trimmed()));
}

void Reader::dishTypeRow(const csv::Record &record) {
    m_sheet.dishTypeLine = record.line;
    const QStringList values = headerValues(record);
    for (qsizetype i = 0; i < values.size(); ++i) {
        const int column = kFirstDishColumn + int(i);
        Column menuColumn;
        menuColumn.dishType = codeAt(record, column, kDishTypeWidth, u"tipo de prato"_s);
        if (values.at(i).trimmed().isEmpty())
            problem(record.line, column, u"falta o tipo de prato desta coluna"_s);
        m_sheet.columns << menuColumn;
    }
}

// A sequence, option or title row has nothing right of the last column.
void Reader::checkValuesFit(const csv::Record &record, const QString &what) {
    const qsizetype extra = headerValues(record).size() - m_sheet.columns.size();
    if (extra > 0)
        problem(record.line, kFirstDishColumn + int(m_sheet.columns.size()),
                u"%1 numa coluna sem tipo de prato"_s.arg(what));
}

void Reader::sequenceRow(const csv::Record &record) {
    checkValuesFit(record, u"sequência"_s);
    QHash<int, int> seen; // sequence -> column
    for (qsizetype i = 0; i < m_sheet.columns.size(); ++i) {
        const int column = kFirstDishColumn + int(i);
        const QString value = record.field(column - 1).trimmed();
        bool ok = false;
        const int sequence = value.toInt(&ok);
        if (value.isEmpty()) {
            problem(record.line, column,
                    u"falta a sequência (NRSEQCNFMES) desta coluna; sem a linha Sequência as "
                    "colunas são numeradas na ordem da planilha"_s);
        } else if (!ok || sequence < 1 || sequence > kMaxSequence) {
            problem(record.line, column,
                    u"a sequência \"%1\" não é um número de 1 a %2"_s.arg(value).arg(kMaxSequence));
        } else if (seen.contains(sequence)) {
            problem(record.line, column,
                    u"a sequência %1 já é a da coluna %2"_s.arg(sequence).arg(
                        csv::columnName(seen.value(sequence))));
        } else {
            seen.insert(sequence, column);
            m_sheet.columns[i].sequence = sequence;
        }
    }
}

void Reader::optionRow(const csv::Record &record) {
    checkValuesFit(record, u"opção"_s);
    for (qsizetype i = 0; i < m_sheet.columns.size(); ++i) {
        const int column = kFirstDishColumn + int(i);
        const QString value = csv::foldedTitle(record.field(column - 1));
        if (value == u"s"_s || value == u"sim"_s)
            m_sheet.columns[i].option = true;
        else if (!value.isEmpty() && value != u"n"_s && value != u"nao"_s)
            problem(record.line, column,
                    u"a opção \"%1\" não é S nem N"_s.arg(record.field(column - 1).trimmed()));
    }
}

void Reader::titleRow(const csv::Record &record) {
    for (qsizetype i = 0; i < m_sheet.columns.size(); ++i)
        m_sheet.columns[i].title = record.field(kFirstDishColumn - 1 + i).trimmed();
}

QDate Reader::dayDate(const csv::Record &record) {
    const QString value = record.field(0).trimmed();
    const QDate month = m_sheet.month;
    bool isNumber = false;
    const int number = value.toInt(&isNumber);
    if (isNumber) {
        if (!month.isValid())
            return {};
        if (number < 1 || number > month.daysInMonth()) {
            problem(record.line, kDayColumn,
                    u"o mês %1 não tem dia %2"_s.arg(monthText(month)).arg(number));
            return {};
        }
        return QDate(month.year(), month.month(), number);
    }
    const QDate date = parseDate(value);
    if (!date.isValid()) {
        problem(record.line, kDayColumn,
                u"\"%1\" não é uma data: escreva dd/mm/aaaa (ou só o dia do mês)"_s.arg(value));
        return {};
    }
    if (month.isValid() && (date.year() != month.year() || date.month() != month.month())) {
        problem(record.line, kDayColumn,
                u"o dia %1 não é do mês %2 da planilha"_s.arg(date.toString(u"dd/MM/yyyy"_s),
                                                              monthText(month)));
        return {};
    }
    return date;
}

void Reader::dayRow(const csv::Record &record) {
    const qsizetype width = kFirstDishColumn - 1 + m_sheet.columns.size();
    if (record.unterminated && record.fields.size() < width) {
        problem(record.line, int(record.fields.size()),
                u"a última linha termina no campo %1 de %2, sem fim de linha: o arquivo parece "
                "cortado"_s.arg(record.fields.size())
                    .arg(width));
        return;
    }
    Day day;
    day.line = record.line;
    day.date = dayDate(record);
    if (day.date.isValid()) {
        if (const int first = m_dayLines.value(day.date); first > 0)
            problem(record.line, kDayColumn,
                    u"o dia %1 já está na linha %2"_s.arg(day.date.toString(u"dd/MM/yyyy"_s))
                        .arg(first));
        else
            m_dayLines.insert(day.date, record.line);
    }
    const QString diners = record.field(kDinersColumn - 1).trimmed();
    if (!diners.isEmpty()) {
        bool ok = false;
        const int value = diners.toInt(&ok);
        if (!ok)
            problem(record.line, kDinersColumn,
                    u"o total de comensais \"%1\" não é um número inteiro"_s.arg(diners));
        else if (value < 0)
            problem(record.line, kDinersColumn,
                    u"o total de comensais não pode ser negativo (%1)"_s.arg(value));
        else if (value > kMaxDiners)
            problem(record.line, kDinersColumn,
                    u"o total de comensais %1 passa de %2"_s.arg(value).arg(kMaxDiners));
        else
            day.diners = value;
    }
    for (qsizetype i = 0; i < m_sheet.columns.size(); ++i)
        day.dishes << codeAt(record, kFirstDishColumn + int(i), kDishWidth, u"prato"_s);
    for (qsizetype i = width; i < record.fields.size(); ++i)
        if (!record.fields.at(i).trimmed().isEmpty()) {
            problem(
                record.line, int(i) + 1,
                u"prato \"%1\" numa coluna sem tipo de prato"_s.arg(record.fields.at(i).trimmed()));
            break;
        }
    m_sheet.days << std::move(day);
}

} // namespace

QString code(const QString &text, int width) {
    return Ajusta(text, width).trimmed().toUpper();
}

QDate parseDate(const QString &text) {
    static const QRegularExpression slashed(u"^(\\d{1,2})/(\\d{1,2})/(\\d{4})$"_s);
    static const QRegularExpression iso(u"^(\\d{4})-(\\d{2})-(\\d{2})$"_s);
    const QString value = text.trimmed();
    if (const auto m = slashed.match(value); m.hasMatch())
        return QDate(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
    if (const auto m = iso.match(value); m.hasMatch())
        return QDate(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    return {};
}

QList<QStringList> rows(const Sheet &sheet) {
    QStringList types{u"Tipo de prato"_s, QString()};
    QStringList sequences{u"Sequência"_s, QString()};
    QStringList options{u"Opção"_s, QString()};
    QStringList titles{u"Nome"_s, QString()};
    for (const Column &column : sheet.columns) {
        types << column.dishType;
        sequences << QString::number(column.sequence);
        options << (column.option ? u"S"_s : u"N"_s);
        titles << column.title;
    }
    QList<QStringList> out{
        {u"Filial"_s, sheet.branch, sheet.branchName},
        {u"Serviço"_s, sheet.service, sheet.serviceName},
        {u"Mês"_s, monthText(sheet.month)},
        types,
        sequences,
        options,
        titles,
        {u"Dia"_s, u"Comensais"_s},
    };
    for (const Day &day : sheet.days) {
        QStringList row{day.date.toString(u"dd/MM/yyyy"_s),
                        day.diners ? QString::number(*day.diners) : QString()};
        for (qsizetype i = 0; i < sheet.columns.size(); ++i)
            row << (i < day.dishes.size() ? day.dishes.at(i) : QString());
        out << row;
    }
    return out;
}

QString text(const Sheet &sheet, const csv::Format &format) {
    return csv::text(rows(sheet), format);
}

QByteArray write(const Sheet &sheet, const csv::Format &format) {
    return csv::write(rows(sheet), format);
}

Sheet read(const csv::Document &document, csv::Problems &problems) {
    return Reader(problems).read(document);
}

} // namespace pla::menusheet
