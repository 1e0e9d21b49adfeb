#include "menufile.h"

#include <core/exceptions.h>
#include <core/menusheet.h>

#include <QDir>
#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <tuple>

using namespace Qt::StringLiterals;

namespace pla::admin::data {

using db::direct::Param;

namespace {

constexpr std::string_view kMenuExists =
    "SELECT 1 FROM CNFMES WHERE CDFILIAL = $1 AND CDSERVFILI = $2 AND DTREFECNFMES = $3";
constexpr std::string_view kMenuColumns =
    "SELECT c.NRSEQCNFMES, c.CDTIPOPRAT, c.IDOPCCNFMES, t.NMTIPOPRAT FROM COLCNFMES c "
    "JOIN TIPOPRAT t ON t.CDTIPOPRAT = c.CDTIPOPRAT "
    "WHERE c.CDFILIAL = $1 AND c.CDSERVFILI = $2 AND c.DTREFECNFMES = $3 ORDER BY c.NRORDCNFMES";
constexpr std::string_view kMenuCells =
    "SELECT NRSEQCNFMES, DTDIA, CDPRATO FROM DIACNFMES "
    "WHERE CDFILIAL = $1 AND CDSERVFILI = $2 AND DTREFECNFMES = $3";
constexpr std::string_view kMonthDiners =
    "SELECT DTDIA, QTCOMENS FROM COMENSDIA "
    "WHERE CDFILIAL = $1 AND CDSERVFILI = $2 AND DTDIA >= $3 AND DTDIA <= $4";
constexpr std::string_view kInsertMenu =
    "INSERT INTO CNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES) VALUES ($1, $2, $3)";
constexpr std::string_view kDeleteCells =
    "DELETE FROM DIACNFMES WHERE CDFILIAL = $1 AND CDSERVFILI = $2 AND DTREFECNFMES = $3";
constexpr std::string_view kDeleteColumns =
    "DELETE FROM COLCNFMES WHERE CDFILIAL = $1 AND CDSERVFILI = $2 AND DTREFECNFMES = $3";
constexpr std::string_view kDeleteDiners =
    "DELETE FROM COMENSDIA WHERE CDFILIAL = $1 AND CDSERVFILI = $2 AND DTDIA >= $3 AND DTDIA <= $4";
constexpr std::string_view kInsertColumn =
    "INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, "
    "CDTIPOPRAT, IDOPCCNFMES) VALUES ($1, $2, $3, $4, $5, $6, $7)";
constexpr std::string_view kInsertCell =
    "INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, CDPRATO) "
    "VALUES ($1, $2, $3, $4, $5, $6)";
constexpr std::string_view kInsertDiners =
    "INSERT INTO COMENSDIA (CDFILIAL, CDSERVFILI, DTDIA, QTCOMENS) VALUES ($1, $2, $3, $4)";
// PostgreSQL: each table's rows of a menu in one statement, from arrays,
// all sent in one round trip.
constexpr std::string_view kInsertColumnsFromArrays =
    "INSERT INTO COLCNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, NRORDCNFMES, "
    "CDTIPOPRAT, IDOPCCNFMES) SELECT $1, $2, $3::date, s, o, t, p "
    "FROM unnest($4::int[], $5::int[], $6::text[], $7::text[]) AS a(s, o, t, p)";
constexpr std::string_view kInsertCellsFromArrays =
    "INSERT INTO DIACNFMES (CDFILIAL, CDSERVFILI, DTREFECNFMES, NRSEQCNFMES, DTDIA, CDPRATO) "
    "SELECT $1, $2, $3::date, s, d, p FROM unnest($4::int[], $5::date[], $6::text[]) AS a(s, d, p)";
constexpr std::string_view kInsertDinersFromArrays =
    "INSERT INTO COMENSDIA (CDFILIAL, CDSERVFILI, DTDIA, QTCOMENS) "
    "SELECT $1, $2, d, q FROM unnest($3::date[], $4::int[]) AS a(d, q)";

// A menu's content in a form two menus compare by: columns in display
// order, cells and diner totals by day.
struct Content {
    QList<std::tuple<int, QString, bool>> columns; // sequence, dish type, option
    QMap<std::pair<int, QDate>, QString> cells;    // (sequence, day) -> dish
    QMap<QDate, int> diners;

    bool isEmpty() const { return columns.isEmpty() && diners.isEmpty(); }
    bool operator==(const Content &) const = default;
};

Content contentOf(const menusheet::Sheet &sheet) {
    Content content;
    for (const menusheet::Column &column : sheet.columns)
        content.columns << std::tuple{column.sequence, column.dishType, column.option};
    for (const menusheet::Day &day : sheet.days) {
        if (day.diners)
            content.diners.insert(day.date, *day.diners);
        for (qsizetype i = 0; i < sheet.columns.size() && i < day.dishes.size(); ++i)
            if (!day.dishes.at(i).isEmpty())
                content.cells.insert({sheet.columns.at(i).sequence, day.date}, day.dishes.at(i));
    }
    return content;
}

QDate lastDay(QDate month) {
    return QDate(month.year(), month.month(), month.daysInMonth());
}

Content storedContent(db::direct::Connection &connection, const QString &branch,
                      const QString &service, QDate month, QStringList *titles = nullptr) {
    Content content;
    db::direct::Rows columns = connection.query(kMenuColumns, {branch, service, month});
    while (columns.next()) {
        content.columns << std::tuple{int(columns.integer(0)), columns.string(1),
                                      columns.string(2) == u"S"_s};
        if (titles)
            *titles << columns.string(3);
    }
    db::direct::Rows cells = connection.query(kMenuCells, {branch, service, month});
    while (cells.next())
        content.cells.insert({int(cells.integer(0)), cells.date(1)}, cells.string(2));
    db::direct::Rows diners =
        connection.query(kMonthDiners, {branch, service, month, lastDay(month)});
    while (diners.next())
        content.diners.insert(diners.date(0), int(diners.integer(1)));
    return content;
}

bool exists(db::direct::Connection &connection, std::string_view sql,
            std::initializer_list<Param> params) {
    db::direct::Rows rows = connection.query(sql, params);
    return rows.next();
}

// A PostgreSQL array literal of texts.
QByteArray textArray(const QStringList &values) {
    QByteArray out = "{";
    for (qsizetype i = 0; i < values.size(); ++i) {
        if (i > 0)
            out += ',';
        QByteArray value = values.at(i).toUtf8();
        value.replace('\\', "\\\\").replace('"', "\\\"");
        out += '"' + value + '"';
    }
    return out + '}';
}

QByteArray plainArray(const QStringList &values) {
    return '{' + values.join(u',').toUtf8() + '}';
}

void writeContent(db::direct::Connection &connection, const menusheet::Sheet &sheet,
                  const Content &content) {
    const Param branch(sheet.branch);
    const Param service(sheet.service);
    const Param month(sheet.month);
    if (connection.isPostgres()) {
        QStringList sequences, orders, types, options, cellSequences, cellDays, cellDishes,
            dinerDays, dinerCounts;
        int order = 0;
        for (const auto &[sequence, type, option] : content.columns) {
            sequences << QString::number(sequence);
            orders << QString::number(++order);
            types << type;
            options << (option ? u"S"_s : u"N"_s);
        }
        for (auto cell = content.cells.cbegin(); cell != content.cells.cend(); ++cell) {
            cellSequences << QString::number(cell.key().first);
            cellDays << cell.key().second.toString(Qt::ISODate);
            cellDishes << cell.value();
        }
        for (auto day = content.diners.cbegin(); day != content.diners.cend(); ++day) {
            dinerDays << day.key().toString(Qt::ISODate);
            dinerCounts << QString::number(day.value());
        }
        const std::vector<db::direct::Step> steps{
            {kInsertColumnsFromArrays,
             {branch, service, month, Param(plainArray(sequences)), Param(plainArray(orders)),
              Param(textArray(types)), Param(textArray(options))}},
            {kInsertCellsFromArrays,
             {branch, service, month, Param(plainArray(cellSequences)), Param(plainArray(cellDays)),
              Param(textArray(cellDishes))}},
            {kInsertDinersFromArrays,
             {branch, service, Param(plainArray(dinerDays)), Param(plainArray(dinerCounts))}},
        };
        connection.batch(steps);
        return;
    }
    int order = 0;
    for (const auto &[sequence, type, option] : content.columns)
        connection.execute(kInsertColumn, {branch, service, month, sequence, ++order, type,
                                           option ? u"S"_s : u"N"_s});
    for (auto cell = content.cells.cbegin(); cell != content.cells.cend(); ++cell)
        connection.execute(kInsertCell, {branch, service, month, cell.key().first,
                                         cell.key().second, cell.value()});
    for (auto day = content.diners.cbegin(); day != content.diners.cend(); ++day)
        connection.execute(kInsertDiners, {branch, service, day.key(), day.value()});
}

QString menuName(const QString &branch, const QString &service, QDate month) {
    return u"filial %1, serviço %2, %3"_s.arg(branch, service, month.toString(u"MM/yyyy"_s));
}

// Checks what the sheet names against the database.
void checkAgainstDatabase(db::direct::Connection &connection, const menusheet::Sheet &sheet,
                          DishCatalog &catalog, csv::Problems &problems) {
    bool branchKnown = false;
    if (!sheet.branch.isEmpty()) {
        branchKnown =
            exists(connection, "SELECT 1 FROM FILIAL WHERE CDFILIAL = $1", {sheet.branch});
        if (!branchKnown)
            problems.add(
                sheet.branchLine, 2,
                u"a filial %1 não está cadastrada; carregue antes as filiais"_s.arg(sheet.branch));
    }
    if (branchKnown && !sheet.service.isEmpty() &&
        !exists(connection, "SELECT 1 FROM SERVICO WHERE CDFILIAL = $1 AND CDSERVFILI = $2",
                {sheet.branch, sheet.service}))
        problems.add(
            sheet.serviceLine, 2,
            u"o serviço %1 não está cadastrado na filial %2"_s.arg(sheet.service, sheet.branch));
    for (qsizetype i = 0; i < sheet.columns.size(); ++i) {
        const QString &type = sheet.columns.at(i).dishType;
        if (!type.isEmpty() && !catalog.hasDishType(type))
            problems.add(sheet.dishTypeLine, menusheet::kFirstDishColumn + int(i),
                         u"o tipo de prato %1 não está cadastrado"_s.arg(type));
    }
    if (!branchKnown)
        return;
    for (const menusheet::Day &day : sheet.days)
        for (qsizetype i = 0; i < day.dishes.size(); ++i) {
            const QString &dish = day.dishes.at(i);
            if (dish.isEmpty() || catalog.hasDish(sheet.branch, dish))
                continue;
            // Asking which branch has it costs a query: only for the errors shown.
            const QString other = problems.total() < 100 ? catalog.branchWithDish(dish) : QString();
            problems.add(
                day.line, menusheet::kFirstDishColumn + int(i),
                other.isEmpty()
                    ? u"o prato %1 não está cadastrado na filial %2"_s.arg(dish, sheet.branch)
                    : u"o prato %1 é da filial %2, não da filial %3 do cardápio"_s.arg(
                          dish, other, sheet.branch));
        }
}

// A piece of a file name from a code: letters, digits, - and _ only, so
// that no code leads the file out of the folder.
QString fileNamePart(const QString &code) {
    static const QRegularExpression other(u"[^A-Za-z0-9_-]"_s);
    return QString(code).replace(other, u"_"_s);
}

} // namespace

bool DishCatalog::hasDishType(const QString &code) {
    if (!m_dishTypes) {
        m_dishTypes.emplace();
        db::direct::Rows rows = m_connection.query("SELECT CDTIPOPRAT FROM TIPOPRAT");
        while (rows.next())
            m_dishTypes->insert(rows.string(0));
    }
    return m_dishTypes->contains(code);
}

bool DishCatalog::hasDish(const QString &branch, const QString &dish) {
    auto found = m_dishes.find(branch);
    if (found == m_dishes.end()) {
        QSet<QString> dishes;
        db::direct::Rows rows =
            m_connection.query("SELECT CDPRATO FROM PRATO WHERE CDFILIAL = $1", {branch});
        while (rows.next())
            dishes.insert(rows.string(0));
        found = m_dishes.insert(branch, dishes);
    }
    return found->contains(dish);
}

QString DishCatalog::branchWithDish(const QString &dish) {
    db::direct::Rows rows = m_connection.query(
        "SELECT CDFILIAL FROM PRATO WHERE CDPRATO = $1 ORDER BY CDFILIAL", {dish});
    return rows.next() ? rows.string(0) : QString();
}

MenuResult importMenu(db::direct::Connection &connection, const QString &path,
                      const LoadOptions &options, DishCatalog &catalog, csv::Problems &problems) {
    MenuResult result;
    const std::optional<csv::Document> document = readDocument(path, options.csv, problems);
    if (!document)
        return result;
    const menusheet::Sheet sheet = menusheet::read(*document, problems);
    const Content content = contentOf(sheet);
    result.columns = int(content.columns.size());
    result.cells = int(content.cells.size());
    result.diners = int(content.diners.size());

    db::direct::Transaction transaction(
        connection, options.dryRun ? db::direct::Connection::TransactionKind::Read
                                   : db::direct::Connection::TransactionKind::Write);
    checkAgainstDatabase(connection, sheet, catalog, problems);
    if (!problems.isEmpty())
        return result;
    result.menu = menuName(sheet.branch, sheet.service, sheet.month);

    const bool menuExists =
        exists(connection, kMenuExists, {sheet.branch, sheet.service, sheet.month});
    const Content stored = storedContent(connection, sheet.branch, sheet.service, sheet.month);
    if (menuExists && stored == content) {
        result.outcome = MenuOutcome::Unchanged;
        return result;
    }
    const bool replacing = !stored.isEmpty();
    if (replacing && !options.replace) {
        problems.add(sheet.dishTypeLine, 0,
                     u"o cardápio da %1 já tem %2 colunas e %3 totais de comensais, diferentes "
                     "dos do arquivo; use --replace para substituí-lo"_s.arg(result.menu)
                         .arg(stored.columns.size())
                         .arg(stored.diners.size()));
        return result;
    }
    result.outcome = replacing ? MenuOutcome::Replaced : MenuOutcome::Added;
    if (options.dryRun)
        return result;
    if (!menuExists)
        connection.execute(kInsertMenu, {sheet.branch, sheet.service, sheet.month});
    if (replacing) {
        connection.execute(kDeleteCells, {sheet.branch, sheet.service, sheet.month});
        connection.execute(kDeleteColumns, {sheet.branch, sheet.service, sheet.month});
        connection.execute(kDeleteDiners,
                           {sheet.branch, sheet.service, sheet.month, lastDay(sheet.month)});
    }
    writeContent(connection, sheet, content);
    transaction.commit();
    return result;
}

QStringList exportMenus(db::direct::Connection &connection, const MenuFilter &filter,
                        const QString &directory, const csv::Format &format, Progress &progress) {
    // Only the conditions of the filters given; their values are bound.
    QByteArray sql =
        "SELECT m.CDFILIAL, m.CDSERVFILI, m.DTREFECNFMES, f.NMFILIAL, s.NMSERVICO FROM CNFMES m "
        "JOIN FILIAL f ON f.CDFILIAL = m.CDFILIAL "
        "JOIN SERVICO s ON s.CDFILIAL = m.CDFILIAL AND s.CDSERVFILI = m.CDSERVFILI WHERE 1 = 1";
    std::vector<Param> params;
    if (!filter.branch.isEmpty()) {
        params.emplace_back(filter.branch);
        sql += " AND m.CDFILIAL = $" + QByteArray::number(params.size());
    }
    if (!filter.service.isEmpty()) {
        params.emplace_back(filter.service);
        sql += " AND m.CDSERVFILI = $" + QByteArray::number(params.size());
    }
    if (filter.month.isValid()) {
        params.emplace_back(filter.month);
        sql += " AND m.DTREFECNFMES = $" + QByteArray::number(params.size());
    }
    sql += " ORDER BY m.CDFILIAL, m.CDSERVFILI, m.DTREFECNFMES";
    const std::string text = sql.toStdString(); // the cursor keeps a view of it
    db::direct::Rows keys = connection.query(text, params);
    QList<menusheet::Sheet> menus;
    while (keys.next()) {
        menusheet::Sheet sheet;
        sheet.branch = keys.string(0);
        sheet.service = keys.string(1);
        sheet.month = keys.date(2);
        sheet.branchName = keys.string(3);
        sheet.serviceName = keys.string(4);
        menus << sheet;
    }
    QStringList written;
    const QDir folder(directory);
    for (menusheet::Sheet &sheet : menus) {
        QStringList titles;
        const Content content =
            storedContent(connection, sheet.branch, sheet.service, sheet.month, &titles);
        for (qsizetype i = 0; i < content.columns.size(); ++i) {
            const auto &[sequence, type, option] = content.columns.at(i);
            sheet.columns << menusheet::Column{type, sequence, option, titles.at(i)};
        }
        for (QDate day = sheet.month; day <= lastDay(sheet.month); day = day.addDays(1)) {
            menusheet::Day row;
            row.date = day;
            if (const auto diners = content.diners.constFind(day); diners != content.diners.cend())
                row.diners = *diners;
            for (const menusheet::Column &column : sheet.columns)
                row.dishes << content.cells.value({column.sequence, day});
            sheet.days << row;
        }
        const QString path = folder.filePath(
            u"cardapio-%1-%2-%3.csv"_s.arg(fileNamePart(sheet.branch), fileNamePart(sheet.service),
                                           sheet.month.toString(u"yyyy-MM"_s)));
        QSaveFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(menusheet::write(sheet, format)) < 0 ||
            !file.commit())
            throw pla::DataError(
                u"Não foi possível gravar %1: %2."_s.arg(path, file.errorString()));
        written << path;
        progress.show(directory, written.size(), menus.size(), u"cardápios exportados"_s);
        sheet = {};
    }
    progress.done();
    return written;
}

} // namespace pla::admin::data
