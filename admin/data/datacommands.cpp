#include "datacommands.h"

#include "menufile.h"
#include "tablefile.h"
#include "tablekinds.h"

#include <core/exceptions.h>
#include <core/menusheet.h>
#include <db/direct/connection.h>
#include <db/programsupport.h>
#include <db/schema.h>

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

using namespace Qt::StringLiterals;
using pla::program::ExitDone;
using pla::program::ExitFailure;
using pla::program::ExitUsage;

namespace pla::admin::data {

namespace {

const QString kMenus = u"cardapios"_s;

bool isMenuKind(const QString &name) {
    return name == kMenus || name == u"cardápios"_s;
}

QString kindList() {
    QStringList names;
    for (const TableKind &kind : tableKinds())
        names << kind.name;
    names << kMenus;
    return names.join(u", "_s);
}

QString kindHelp() {
    QString text = u"\nTipos (na ordem de carga de um banco novo):\n"_s;
    for (const TableKind &kind : tableKinds())
        text += u"  %1  %2\n"_s.arg(kind.name.leftJustified(20), kind.description);
    text +=
        u"  %1  %2\n"_s.arg(kMenus.leftJustified(20),
                            u"cardápios, um por arquivo (filial, serviço, mês, colunas, dias)"_s);
    text +=
        u"\nO formato de cada tipo: \"Formato dos arquivos\" em db/README.md das fontes; exemplos em etc/examples/.\n"_s;
    return text;
}

// Options both commands take.
struct CsvOptions {
    QCommandLineOption separator{
        u"separator"_s, u"Separador dos campos: ; ou , (padrão: detectado; exportação: ;)"_s,
        u"SEP"_s};
    QCommandLineOption encoding{
        u"encoding"_s,
        u"Codificação: utf-8 ou windows-1252 (padrão: detectada; exportação: utf-8 com BOM)"_s,
        u"COD"_s};
    QCommandLineOption help{{u"h"_s, u"help"_s}, u"Mostra esta ajuda."_s};

    void addTo(QCommandLineParser &parser) const { parser.addOptions({separator, encoding, help}); }
};

// Reads the separator and encoding options; raises DataError for values
// that are neither.
void readCsvOptions(const QCommandLineParser &parser, const CsvOptions &options,
                    csv::ReadOptions &read) {
    if (parser.isSet(options.separator)) {
        const QString value = parser.value(options.separator);
        if (value != u";"_s && value != u","_s)
            throw pla::DataError(u"--separator deve ser ; ou , (não \"%1\")."_s.arg(value));
        read.separator = value.at(0);
    }
    if (parser.isSet(options.encoding)) {
        const QString value = parser.value(options.encoding).toLower();
        if (value == u"utf-8"_s || value == u"utf8"_s)
            read.encoding = csv::Encoding::Utf8;
        else if (value == u"windows-1252"_s || value == u"cp1252"_s)
            read.encoding = csv::Encoding::Windows1252;
        else
            throw pla::DataError(
                u"--encoding deve ser utf-8 ou windows-1252 (não \"%1\")."_s.arg(value));
    }
}

// Parses a command's own words; on a mistake writes it and gives ExitUsage.
std::optional<int> parse(QCommandLineParser &parser, const QStringList &arguments,
                         const QString &command, Context &context) {
    if (!parser.parse(QStringList{u"pla-admin "_s + command} + arguments)) {
        context.err << "pla-admin " << command << ": " << parser.errorText() << " (veja pla-admin "
                    << command << " --help)\n";
        return ExitUsage;
    }
    if (parser.isSet(u"help"_s)) {
        // The usage line names the program as Qt saw it started, without
        // the command.
        QString text = parser.helpText();
        const qsizetype options = text.indexOf(u" [opções]"_s);
        const qsizetype lineEnd = text.indexOf(u'\n');
        if (options > 0 && options < lineEnd)
            text.replace(0, options, u"Uso: pla-admin [--database BANCO] "_s + command);
        context.out << text << kindHelp();
        return ExitDone;
    }
    return std::nullopt;
}

// The database as pla-admin works on it: its tables checked (and brought
// forward when older) first, then the direct connection the loads use.
std::unique_ptr<db::direct::Connection> openDatabase(const Context &context) {
    // Before Qt's SQLite driver starts SQLite: without the memory
    // statistics' process-wide mutex on every allocation.
    db::direct::configureSqliteProcess();
    {
        db::Connection check(context.target, u"pla-admin-schema"_s,
                             db::Connection::OpenMode::ExistingOnly);
        db::ensureSchema(check, db::EmptyDatabase::Refuse);
    }
    QSqlDatabase::removeDatabase(u"pla-admin-schema"_s);
    return db::direct::open(context.target, db::direct::Connection::OpenMode::ExistingOnly);
}

QString menuOutcomeText(const MenuResult &result, bool dryRun) {
    const QString detail = u"%1 colunas, %2 pratos, %3 totais de comensais"_s.arg(result.columns)
                               .arg(result.cells)
                               .arg(result.diners);
    switch (result.outcome) {
    case MenuOutcome::Added:
        return u"cardápio da %1 %2 (%3)"_s.arg(
            result.menu, dryRun ? u"seria acrescentado"_s : u"acrescentado"_s, detail);
    case MenuOutcome::Replaced:
        return u"cardápio da %1 %2 (%3)"_s.arg(
            result.menu, dryRun ? u"seria substituído"_s : u"substituído"_s, detail);
    case MenuOutcome::Unchanged:
        return u"cardápio da %1 igual ao do banco; nada muda"_s.arg(result.menu);
    case MenuOutcome::NotLoaded:
        break;
    }
    return {};
}

int runImport(Context &context, const QStringList &arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Carrega arquivos CSV no banco. Cada arquivo é conferido inteiro antes de gravar "
        "e gravado numa transação só; um arquivo com erros não grava nada."_s);
    CsvOptions csvOptions;
    csvOptions.addTo(parser);
    const QCommandLineOption dryRun(u"dry-run"_s,
                                    u"Só confere e diz o que mudaria; não grava nada."_s);
    const QCommandLineOption replace(
        u"replace"_s, u"Cardápios: substitui um cardápio que já tem colunas no banco."_s);
    parser.addOptions({dryRun, replace});
    parser.addPositionalArgument(u"tipo"_s, u"O que os arquivos contêm: "_s + kindList());
    parser.addPositionalArgument(u"arquivos"_s, u"Os arquivos CSV."_s, u"ARQUIVO..."_s);
    if (const auto code = parse(parser, arguments, u"import"_s, context))
        return *code;

    QStringList words = parser.positionalArguments();
    if (words.size() < 2) {
        context.err << "pla-admin import: informe o tipo e os arquivos (veja pla-admin import "
                       "--help).\n";
        return ExitUsage;
    }
    const QString kindName = words.takeFirst();
    const TableKind *kind = findTableKind(kindName);
    if (!kind && !isMenuKind(kindName)) {
        context.err << "pla-admin import: tipo desconhecido: " << kindName
                    << " (tipos: " << kindList() << ")\n";
        return ExitUsage;
    }
    if (parser.isSet(replace) && kind) {
        context.err << "pla-admin import: --replace vale só para cardápios.\n";
        return ExitUsage;
    }
    LoadOptions options;
    options.dryRun = parser.isSet(dryRun);
    options.replace = parser.isSet(replace);
    try {
        readCsvOptions(parser, csvOptions, options.csv);
    } catch (const pla::DataError &e) {
        context.err << "pla-admin import: " << e.message() << '\n';
        return ExitUsage;
    }

    const auto connection = openDatabase(context);
    DishCatalog catalog(*connection);
    Progress progress(context.err, context.interactive);
    const QString prefix = options.dryRun ? u"(simulação) "_s : QString();
    int failed = 0;
    Counts total;
    for (qsizetype i = 0; i < words.size(); ++i) {
        const QString &path = words.at(i);
        if (words.size() > 1)
            progress.show(u"arquivos"_s, i, words.size(), u"carregados"_s);
        csv::Problems problems(path);
        QString done;
        try {
            if (kind) {
                const Counts counts =
                    importTable(*connection, *kind, path, options, problems, progress);
                total += counts;
                done =
                    u"%1: %2linhas de %3: %4"_s.arg(path, prefix, kind->name, countsText(counts));
            } else {
                const MenuResult result = importMenu(*connection, path, options, catalog, problems);
                done = u"%1: %2%3"_s.arg(path, prefix, menuOutcomeText(result, options.dryRun));
            }
        } catch (const pla::DatabaseError &e) {
            problems.add(0, 0,
                         u"o banco recusou a gravação; nada deste arquivo foi gravado: "_s +
                             e.message());
        }
        progress.done();
        if (!problems.isEmpty()) {
            ++failed;
            for (const QString &line : problems.messages())
                context.err << line << '\n';
            context.err << path << ": " << problems.total()
                        << (problems.total() == 1 ? " erro" : " erros")
                        << "; nada deste arquivo foi gravado.\n";
            context.err.flush();
        } else {
            context.out << done << '\n';
            context.out.flush();
        }
    }
    if (words.size() > 1)
        context.out << prefix << words.size() - failed << " de " << words.size()
                    << " arquivos sem erros" << (options.dryRun ? "" : " carregados") << ".\n";
    if (options.dryRun)
        context.out << "Simulação: nada foi gravado.\n";
    return failed == 0 ? ExitDone : ExitFailure;
}

QDate parseMonthOption(const QString &text) {
    const QDate month = QDate::fromString(u"01/"_s + text.trimmed(), u"dd/MM/yyyy"_s);
    if (month.isValid())
        return month;
    const QDate iso = QDate::fromString(text.trimmed() + u"-01"_s, Qt::ISODate);
    if (!iso.isValid())
        throw pla::DataError(u"--month deve ser mm/aaaa (não \"%1\")."_s.arg(text));
    return iso;
}

int runExport(Context &context, const QStringList &arguments) {
    QCommandLineParser parser;
    parser.setApplicationDescription(
        u"Exporta do banco os arquivos CSV que pla-admin import carrega de volta sem "
        "mudanças (operadores sem senhas)."_s);
    CsvOptions csvOptions;
    csvOptions.addTo(parser);
    const QCommandLineOption output({u"o"_s, u"output"_s},
                                    u"Arquivo a gravar (padrão: a saída padrão)."_s, u"ARQUIVO"_s);
    const QCommandLineOption directory(
        u"directory"_s, u"Cardápios: a pasta onde gravar um arquivo por cardápio."_s, u"PASTA"_s);
    const QCommandLineOption branch(u"branch"_s, u"Cardápios: só os desta filial."_s, u"FILIAL"_s);
    const QCommandLineOption service(u"service"_s, u"Cardápios: só os deste serviço."_s,
                                     u"SERVICO"_s);
    const QCommandLineOption month(u"month"_s, u"Cardápios: só os deste mês (mm/aaaa)."_s,
                                   u"MES"_s);
    parser.addOptions({output, directory, branch, service, month});
    parser.addPositionalArgument(u"tipo"_s, u"O que exportar: "_s + kindList());
    if (const auto code = parse(parser, arguments, u"export"_s, context))
        return *code;

    const QStringList words = parser.positionalArguments();
    if (words.size() != 1) {
        context.err << "pla-admin export: informe um tipo (veja pla-admin export --help).\n";
        return ExitUsage;
    }
    const TableKind *kind = findTableKind(words.first());
    const bool menus = isMenuKind(words.first());
    if (!kind && !menus) {
        context.err << "pla-admin export: tipo desconhecido: " << words.first()
                    << " (tipos: " << kindList() << ")\n";
        return ExitUsage;
    }
    csv::Format format;
    MenuFilter filter;
    try {
        csv::ReadOptions read;
        readCsvOptions(parser, csvOptions, read);
        format.separator = read.separator.value_or(u';');
        format.encoding = read.encoding.value_or(csv::Encoding::Utf8);
        format.byteOrderMark = format.encoding == csv::Encoding::Utf8;
        if (menus) {
            if (!parser.isSet(directory) || parser.isSet(output))
                throw pla::DataError(
                    u"cardápios se exportam um por arquivo: use --directory PASTA."_s);
            filter.branch = menusheet::code(parser.value(branch), menusheet::kBranchWidth);
            filter.service = menusheet::code(parser.value(service), menusheet::kServiceWidth);
            if (parser.isSet(month))
                filter.month = parseMonthOption(parser.value(month));
        } else if (parser.isSet(directory) || parser.isSet(branch) || parser.isSet(service) ||
                   parser.isSet(month)) {
            throw pla::DataError(u"--directory, --branch, --service e --month valem só para "
                                 "cardápios."_s);
        }
    } catch (const pla::DataError &e) {
        context.err << "pla-admin export: " << e.message() << '\n';
        return ExitUsage;
    }

    const auto connection = openDatabase(context);
    if (menus) {
        const QString folder = parser.value(directory);
        if (!QDir().mkpath(folder))
            throw pla::DataError(u"A pasta %1 não pôde ser criada."_s.arg(folder));
        Progress progress(context.err, context.interactive);
        const QStringList written = exportMenus(*connection, filter, folder, format, progress);
        context.err << written.size()
                    << (written.size() == 1 ? " cardápio exportado" : " cardápios exportados")
                    << " em " << folder << ".\n";
        return ExitDone;
    }
    const QByteArray bytes = exportTable(*connection, *kind, format);
    if (!parser.isSet(output)) {
        context.out.flush();
        QFile out;
        if (!out.open(stdout, QIODevice::WriteOnly) || out.write(bytes) != bytes.size())
            throw pla::DataError(u"A saída padrão não pôde ser gravada."_s);
        return ExitDone;
    }
    QSaveFile file(parser.value(output));
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
        throw pla::DataError(
            u"Não foi possível gravar %1: %2."_s.arg(parser.value(output), file.errorString()));
    return ExitDone;
}

} // namespace

std::vector<Command> dataCommands() {
    return {
        {u"import"_s, u"<tipo> ARQUIVO... [--dry-run] [--replace]"_s,
         u"Carrega filiais, serviços, operadores, pratos, o parâmetro ou cardápios de arquivos "
         "CSV."_s,
         runImport},
        {u"export"_s, u"<tipo> [--output ARQUIVO | --directory PASTA]"_s,
         u"Exporta esses dados em CSV, no formato que import carrega."_s, runExport},
    };
}

} // namespace pla::admin::data
