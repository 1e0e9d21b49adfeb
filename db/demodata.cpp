#include "demodata.h"

#include "passwords.h"
#include "schema.h"

#include <QList>
#include <QSet>
#include <QSqlQuery>
#include <QStringList>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace pla::db {

namespace {

struct DishType {
    QString code;
    QString name;
};

struct Dish {
    QString code;
    QString type;
    QString name;
};

struct Branch {
    QString code;
    QString name;
    int processingOffset; // days from the demo's processing day
    bool rescinded;
    QStringList missingDishes;
    QList<std::pair<QString, QString>> renamedDishes;
    QList<Dish> ownDishes; // served here only
};

struct Service {
    QString branch;
    QString code;
    QString name;
    QString kind;
    QString layout;    // key of kLayouts
    QList<int> months; // -1 previous, 0 current, 1 next
    int diners;        // on a weekday
};

struct MenuColumn {
    QString type;
    QString option;
    int sequence;
};

const QList<DishType> kDishTypes{
    {u"01"_s, u"Arroz"_s},     {u"02"_s, u"Feijão"_s},        {u"03"_s, u"Prato principal"_s},
    {u"04"_s, u"Guarnição"_s}, {u"05"_s, u"Salada"_s},        {u"06"_s, u"Sobremesa"_s},
    {u"07"_s, u"Suco"_s},      {u"08"_s, u"Vegetariano"_s},   {u"09"_s, u"Sopa"_s},
    {u"10"_s, u"Pão"_s},       {u"11"_s, u"Bebida quente"_s}, {u"12"_s, u"Fruta"_s},
};

const QList<Dish> kDishes{
    {u"ARR01"_s, u"01"_s, u"Arroz branco"_s},
    {u"ARR02"_s, u"01"_s, u"Arroz à grega"_s},
    {u"ARR03"_s, u"01"_s, u"Arroz integral"_s},
    {u"ARR04"_s, u"01"_s, u"Arroz com brócolis"_s},
    {u"FEI01"_s, u"02"_s, u"Feijão carioca"_s},
    {u"FEI02"_s, u"02"_s, u"Feijão preto"_s},
    {u"FEI03"_s, u"02"_s, u"Feijão tropeiro"_s},
    {u"PRI01"_s, u"03"_s, u"Frango grelhado"_s},
    {u"PRI02"_s, u"03"_s, u"Bife acebolado"_s},
    {u"PRI03"_s, u"03"_s, u"Peixe ao molho de maracujá"_s},
    {u"PRI04"_s, u"03"_s, u"Carne assada com batatas"_s},
    {u"PRI05"_s, u"03"_s, u"Strogonoff de frango"_s},
    {u"PRI06"_s, u"03"_s, u"Lasanha à bolonhesa"_s},
    {u"PRI07"_s, u"03"_s, u"Feijoada completa"_s},
    {u"GUA01"_s, u"04"_s, u"Purê de batata"_s},
    {u"GUA02"_s, u"04"_s, u"Farofa de ovos"_s},
    {u"GUA03"_s, u"04"_s, u"Legumes sauté"_s},
    {u"GUA04"_s, u"04"_s, u"Polenta frita"_s},
    {u"GUA05"_s, u"04"_s, u"Couve refogada"_s},
    {u"SAL01"_s, u"05"_s, u"Salada de alface"_s},
    {u"SAL02"_s, u"05"_s, u"Salada de tomate com cebola"_s},
    {u"SAL03"_s, u"05"_s, u"Salada de repolho com cenoura"_s},
    {u"SAL04"_s, u"05"_s, u"Salada de beterraba"_s},
    {u"SAL05"_s, u"05"_s, u"Salpicão de frango"_s},
    {u"SOB01"_s, u"06"_s, u"Pudim de leite"_s},
    {u"SOB02"_s, u"06"_s, u"Gelatina de morango"_s},
    {u"SOB03"_s, u"06"_s, u"Mousse de maracujá"_s},
    {u"SOB04"_s, u"06"_s, u"Doce de abóbora"_s},
    {u"SOB05"_s, u"06"_s, u"Arroz-doce"_s},
    {u"SUC01"_s, u"07"_s, u"Suco de laranja"_s},
    {u"SUC02"_s, u"07"_s, u"Suco de caju"_s},
    {u"SUC03"_s, u"07"_s, u"Suco de acerola"_s},
    {u"SUC04"_s, u"07"_s, u"Limonada suíça"_s},
    {u"VEG01"_s, u"08"_s, u"Omelete de legumes"_s},
    {u"VEG02"_s, u"08"_s, u"Quibe de abóbora"_s},
    {u"VEG03"_s, u"08"_s, u"Escondidinho de mandioca"_s},
    {u"VEG04"_s, u"08"_s, u"Hambúrguer de grão-de-bico"_s},
    {u"SOP01"_s, u"09"_s, u"Caldo verde"_s},
    {u"SOP02"_s, u"09"_s, u"Sopa de legumes"_s},
    {u"SOP03"_s, u"09"_s, u"Canja de galinha"_s},
    {u"PAO01"_s, u"10"_s, u"Pão francês"_s},
    {u"PAO02"_s, u"10"_s, u"Pão de queijo"_s},
    {u"PAO03"_s, u"10"_s, u"Pão integral"_s},
    {u"BEB01"_s, u"11"_s, u"Café com leite"_s},
    {u"BEB02"_s, u"11"_s, u"Chá de camomila"_s},
    {u"BEB03"_s, u"11"_s, u"Chocolate quente"_s},
    {u"FRU01"_s, u"12"_s, u"Mamão formosa"_s},
    {u"FRU02"_s, u"12"_s, u"Banana prata"_s},
    {u"FRU03"_s, u"12"_s, u"Melancia"_s},
};

// Branches other than the first lack some dishes, call others by another
// name and serve house dishes of their own, so that importing between them
// in either direction gives the log both kinds of observations.
const QList<Branch> kBranches{
    {u"0001"_s, u"Filial Centro"_s, 0, false, {}, {}, {}},
    {u"0002"_s,
     u"Restaurante São José"_s,
     -2,
     false,
     {u"PRI06"_s, u"SOB03"_s, u"VEG03"_s},
     {{u"ARR02"_s, u"Arroz à grega com passas"_s}, {u"SAL03"_s, u"Salada de repolho"_s}},
     {{u"PRI08"_s, u"03"_s, u"Galinhada da casa"_s}, {u"SOB06"_s, u"06"_s, u"Quindim"_s}}},
    {u"0003"_s,
     u"Filial Jardim Botânico"_s,
     0,
     false,
     {u"FEI03"_s, u"SUC04"_s},
     {{u"PRI05"_s, u"Estrogonofe de frango"_s}, {u"GUA02"_s, u"Farofa da casa"_s}},
     {{u"VEG05"_s, u"08"_s, u"Moqueca de banana-da-terra"_s}}},
    {u"0004"_s, u"Filial Água Branca"_s, -40, true, {}, {}, {}},
};

const QList<Service> kServices{
    {u"0001"_s, u"00001"_s, u"Almoço"_s, u"N"_s, u"almoco"_s, {-1, 0, 1}, 420},
    {u"0001"_s, u"00002"_s, u"Jantar"_s, u"N"_s, u"jantar"_s, {-1, 0, 1}, 150},
    {u"0001"_s, u"00003"_s, u"Café da manhã"_s, u"N"_s, u"cafe"_s, {-1, 0, 1}, 90},
    {u"0001"_s, u"00009"_s, u"Eventos corporativos"_s, u"E"_s, u"eventos"_s, {-1, 0, 1}, 40},
    {u"0002"_s, u"00001"_s, u"Almoço"_s, u"N"_s, u"almoco"_s, {-1, 0, 1}, 260},
    {u"0002"_s, u"00002"_s, u"Jantar"_s, u"N"_s, u"jantar"_s, {-1, 0, 1}, 110},
    {u"0002"_s, u"00009"_s, u"Eventos"_s, u"E"_s, u"eventos"_s, {0}, 30},
    {u"0003"_s, u"00001"_s, u"Almoço executivo"_s, u"N"_s, u"executivo"_s, {-1, 0, 1}, 180},
    {u"0003"_s, u"00003"_s, u"Café da manhã"_s, u"N"_s, u"cafe"_s, {-1, 0}, 60},
    {u"0004"_s, u"00001"_s, u"Almoço"_s, u"N"_s, u"almoco"_s, {-1}, 200},
};

// Columns in display order. Sequence numbers are not always in that order:
// a column added later and placed in the middle keeps its higher number.
QList<MenuColumn> layout(const QString &name) {
    if (name == u"almoco"_s)
        return {{u"01"_s, u"N"_s, 1}, {u"02"_s, u"N"_s, 2}, {u"03"_s, u"N"_s, 3},
                {u"03"_s, u"S"_s, 8}, {u"04"_s, u"N"_s, 4}, {u"05"_s, u"N"_s, 5},
                {u"06"_s, u"N"_s, 6}, {u"07"_s, u"N"_s, 7}};
    if (name == u"jantar"_s)
        return {{u"09"_s, u"N"_s, 1},
                {u"03"_s, u"N"_s, 2},
                {u"08"_s, u"S"_s, 3},
                {u"05"_s, u"N"_s, 4},
                {u"06"_s, u"N"_s, 6}};
    if (name == u"cafe"_s)
        return {
            {u"10"_s, u"N"_s, 1}, {u"11"_s, u"N"_s, 2}, {u"12"_s, u"N"_s, 3}, {u"11"_s, u"S"_s, 4}};
    if (name == u"executivo"_s)
        return {{u"01"_s, u"N"_s, 1}, {u"02"_s, u"N"_s, 2}, {u"03"_s, u"N"_s, 3},
                {u"08"_s, u"S"_s, 4}, {u"05"_s, u"N"_s, 5}, {u"06"_s, u"N"_s, 6}};
    return {{u"03"_s, u"N"_s, 1},
            {u"04"_s, u"N"_s, 2},
            {u"05"_s, u"N"_s, 3},
            {u"06"_s, u"N"_s, 4},
            {u"07"_s, u"S"_s, 5}};
}

const QStringList kDeleteOrder{u"SESSAO"_s,    u"SENHAOPER"_s, u"FALHAENTRADA"_s, u"IMPORTLOG"_s,
                               u"COMENSDIA"_s, u"DIACNFMES"_s, u"COLCNFMES"_s,
                               u"CNFMES"_s,    u"PRATO"_s,     u"TIPOPRAT"_s,  u"OPERFILI"_s,
                               u"OPERADOR"_s,  u"SERVICO"_s,   u"FILIAL"_s,    u"PARAMETRO"_s};

// Collects rows and writes them as multi-row INSERTs: one round trip per
// batch instead of one per row, which is what costs on PostgreSQL. Rows go
// out in the order given (a batch is written as soon as rows for another
// table come), so parents always precede their children.
class Writer {
public:
    explicit Writer(Connection &connection)
        : m_connection(connection) {}
    ~Writer() = default;

    void insert(const QString &table, const QStringList &columns, const QVariantList &values) {
        if (table != m_table || columns != m_columns || m_rows.size() >= kBatch)
            flush();
        m_table = table;
        m_columns = columns;
        m_rows << values;
    }

    void flush() {
        if (m_rows.isEmpty())
            return;
        QStringList tuples;
        for (qsizetype r = 0; r < m_rows.size(); ++r) {
            QStringList holders;
            for (qsizetype c = 0; c < m_columns.size(); ++c)
                holders << u":P%1_%2"_s.arg(r).arg(c);
            tuples << u'(' + holders.join(u", "_s) + u')';
        }
        QSqlQuery &query =
            m_connection.prepared(u"INSERT INTO "_s + m_table + u" ("_s + m_columns.join(u", "_s) +
                                  u") VALUES "_s + tuples.join(u", "_s));
        for (qsizetype r = 0; r < m_rows.size(); ++r)
            for (qsizetype c = 0; c < m_columns.size(); ++c)
                query.bindValue(u":P%1_%2"_s.arg(r).arg(c), m_rows.at(r).at(c));
        m_connection.execute(query);
        m_rows.clear();
    }

private:
    static constexpr qsizetype kBatch = 100;
    Connection &m_connection;
    QString m_table;
    QStringList m_columns;
    QList<QVariantList> m_rows;
};

bool hasData(Connection &connection) {
    QSqlQuery query(connection.database());
    query.setForwardOnly(true);
    if (!query.exec(u"SELECT (SELECT COUNT(*) FROM FILIAL) + (SELECT COUNT(*) FROM CNFMES) "
                    "+ (SELECT COUNT(*) FROM PARAMETRO)"_s))
        connection.fail(query);
    const bool any = query.next() && query.value(0).toInt() > 0;
    query.finish();
    return any;
}

QList<Dish> dishesOf(const Branch &branch) {
    QList<Dish> dishes;
    for (Dish dish : kDishes) {
        if (branch.missingDishes.contains(dish.code))
            continue;
        for (const auto &[code, name] : branch.renamedDishes)
            if (code == dish.code)
                dish.name = name;
        dishes << dish;
    }
    return dishes + branch.ownDishes;
}

int dinersOn(QDate day, const Service &service, int branchIndex) {
    const int weekday = day.dayOfWeek();
    if (service.kind == u"E"_s && weekday >= 6)
        return 0;
    const int base = weekday == 7   ? service.diners * 4 / 10
                     : weekday == 6 ? service.diners * 6 / 10
                                    : service.diners;
    return base + (day.day() * 37 + branchIndex * 11) % 25;
}

} // namespace

QString demoPassword(const QString &operatorCode) {
    return operatorCode.toLower() + u"-demo"_s;
}

QStringList demoOperators() {
    return {u"ADMIN"_s, u"MARIA"_s, u"JOAO"_s};
}

DemoSummary createDemoData(Connection &connection, const DemoOptions &options) {
    ensureSchema(connection);
    Transaction transaction(connection, Connection::TransactionKind::Write);
    if (hasData(connection)) {
        if (!options.force)
            throw DataError(u"O banco de dados já tem dados; use --force para substituí-los."_s);
        for (const QString &table : kDeleteOrder)
            connection.exec(u"DELETE FROM "_s + table);
    }

    Writer writer(connection);
    DemoSummary summary;
    const QDate thisMonth(options.today.year(), options.today.month(), 1);
    // Yesterday, but never before the 1st nor after the 15th: part of the
    // current month stays open whatever the day the data is made.
    const QDate processed = std::clamp(options.today.addDays(-1), thisMonth, thisMonth.addDays(14));

    writer.insert(u"PARAMETRO"_s, {u"NRPARAMETRO"_s, u"QTDIASANTEC"_s}, {1, 2});

    for (const DishType &type : kDishTypes)
        writer.insert(u"TIPOPRAT"_s, {u"CDTIPOPRAT"_s, u"NMTIPOPRAT"_s}, {type.code, type.name});

    QHash<QString, QList<Dish>> branchDishes;
    for (const Branch &branch : kBranches) {
        writer.insert(u"FILIAL"_s, {u"CDFILIAL"_s, u"NMFILIAL"_s, u"DTPROCFILI"_s, u"IDRESCFILI"_s},
                      {branch.code, branch.name,
                       dateValue(processed.addDays(branch.processingOffset)),
                       branch.rescinded ? u"S"_s : u"N"_s});
        ++summary.branches;
        const QList<Dish> dishes = dishesOf(branch);
        for (const Dish &dish : dishes)
            writer.insert(u"PRATO"_s, {u"CDFILIAL"_s, u"CDPRATO"_s, u"NMPRATO"_s},
                          {branch.code, dish.code, dish.name});
        summary.dishes += int(dishes.size());
        branchDishes.insert(branch.code, dishes);
    }

    const QList<std::pair<QString, QString>> operators{
        {u"ADMIN"_s, u"Administrador do sistema"_s},
        {u"MARIA"_s, u"Maria Aparecida Souza"_s},
        {u"JOAO"_s, u"João Antônio Lima"_s},
    };
    const QList<std::pair<QString, QStringList>> access{
        {u"ADMIN"_s, {u"0001"_s, u"0002"_s, u"0003"_s, u"0004"_s}},
        {u"MARIA"_s, {u"0001"_s, u"0002"_s}},
        {u"JOAO"_s, {u"0003"_s}},
    };
    for (const auto &[code, name] : operators) {
        writer.insert(u"OPERADOR"_s, {u"CDOPERADOR"_s, u"NMOPERADOR"_s}, {code, name});
        writer.insert(u"SENHAOPER"_s, {u"CDOPERADOR"_s, u"DSHASHSENHA"_s, u"IDATIVO"_s},
                      {code, passwords::hash(demoPassword(code).toUtf8()), u"S"_s});
    }
    for (const auto &[code, branches] : access)
        for (const QString &branch : branches)
            writer.insert(u"OPERFILI"_s, {u"CDOPERADOR"_s, u"CDFILIAL"_s}, {code, branch});

    for (const Service &service : kServices) {
        writer.insert(u"SERVICO"_s,
                      {u"CDFILIAL"_s, u"CDSERVFILI"_s, u"NMSERVICO"_s, u"IDTIPOSERV"_s},
                      {service.branch, service.code, service.name, service.kind});
        ++summary.services;
        const int branchIndex = service.branch.toInt();
        const QList<Dish> &dishes = branchDishes.value(service.branch);
        for (int offset : service.months) {
            const QDate month = thisMonth.addMonths(offset);
            const QVariant monthValue = dateValue(month);
            writer.insert(u"CNFMES"_s, {u"CDFILIAL"_s, u"CDSERVFILI"_s, u"DTREFECNFMES"_s},
                          {service.branch, service.code, monthValue});
            ++summary.menus;
            const QList<MenuColumn> columns = layout(service.layout);
            for (qsizetype c = 0; c < columns.size(); ++c) {
                const MenuColumn &column = columns.at(c);
                writer.insert(u"COLCNFMES"_s,
                              {u"CDFILIAL"_s, u"CDSERVFILI"_s, u"DTREFECNFMES"_s, u"NRSEQCNFMES"_s,
                               u"NRORDCNFMES"_s, u"CDTIPOPRAT"_s, u"IDOPCCNFMES"_s},
                              {service.branch, service.code, monthValue, column.sequence,
                               int(c + 1), column.type, column.option});
                ++summary.columns;
                QList<Dish> ofType;
                for (const Dish &dish : dishes)
                    if (dish.type == column.type)
                        ofType << dish;
                for (int day = 0; day < month.daysInMonth(); ++day) {
                    const Dish &dish = ofType.at((day + c * 3 + offset + 1) % ofType.size());
                    writer.insert(u"DIACNFMES"_s,
                                  {u"CDFILIAL"_s, u"CDSERVFILI"_s, u"DTREFECNFMES"_s,
                                   u"NRSEQCNFMES"_s, u"DTDIA"_s, u"CDPRATO"_s},
                                  {service.branch, service.code, monthValue, column.sequence,
                                   dateValue(month.addDays(day)), dish.code});
                    ++summary.dayCells;
                }
            }
            for (int day = 0; day < month.daysInMonth(); ++day) {
                const QDate date = month.addDays(day);
                writer.insert(u"COMENSDIA"_s,
                              {u"CDFILIAL"_s, u"CDSERVFILI"_s, u"DTDIA"_s, u"QTCOMENS"_s},
                              {service.branch, service.code, dateValue(date),
                               dinersOn(date, service, branchIndex)});
                ++summary.dinerDays;
            }
        }
    }
    writer.flush();
    transaction.commit();
    return summary;
}

} // namespace pla::db
