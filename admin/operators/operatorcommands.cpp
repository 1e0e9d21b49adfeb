#include "operatorcommands.h"

#include "passwordinput.h"

#include <core/exceptions.h>
#include <db/passwords.h>
#include <db/programsupport.h>
#include <db/schema.h>

#include <QRegularExpression>
#include <QSqlQuery>

#include <atomic>

using namespace Qt::StringLiterals;

namespace pla::admin {

namespace {

using pla::program::ExitDone;
using pla::program::ExitUsage;

// A mistake on the command line: pla-admin answers 2.
class UsageError : public pla::Exception {
public:
    using Exception::Exception;
};

struct Words {
    QString name;
    QString usage;
    QStringList values;
};

// The words of a command, or UsageError; "--help" prints its usage.
bool takeWords(Context &context, const QString &name, const QString &usage,
               const QStringList &arguments, int least, int most, Words *words) {
    if (arguments.contains(u"--help"_s) || arguments.contains(u"-h"_s)) {
        context.out << "Uso: pla-admin " << name << ' ' << usage << '\n';
        return false;
    }
    for (const QString &argument : arguments)
        if (argument.startsWith(u'-'))
            throw UsageError(
                u"%1: opção desconhecida %2 (uso: pla-admin %1 %3)."_s.arg(name, argument, usage));
    if (arguments.size() < least || (most >= 0 && arguments.size() > most))
        throw UsageError(u"%1: argumentos errados (uso: pla-admin %1 %2)."_s.arg(name, usage));
    *words = {name, usage, arguments};
    return true;
}

QString operatorCode(const QString &text) {
    static const QRegularExpression shape(u"^[A-Z0-9_.]{1,10}$"_s);
    const QString code = text.trimmed().toUpper();
    if (!shape.match(code).hasMatch())
        throw UsageError(u"Código de operador inválido: \"%1\" (de 1 a 10 letras sem acento, "
                         "dígitos, _ ou .)."_s.arg(text));
    return code;
}

// A branch code in its stored form: digits padded to four ("1" is "0001").
QString branchCode(const QString &text) {
    static const QRegularExpression shape(u"^[A-Za-z0-9]{1,4}$"_s);
    const QString code = text.trimmed().toUpper();
    if (!shape.match(code).hasMatch())
        throw UsageError(
            u"Código de filial inválido: \"%1\" (até 4 letras ou dígitos)."_s.arg(text));
    return code.rightJustified(4, u'0');
}

// The database, brought to this program's schema version.
std::unique_ptr<db::Connection> open(const Context &context) {
    static std::atomic<int> serial{0};
    auto connection = std::make_unique<db::Connection>(context.target,
                                                       u"pla-admin-"_s + QString::number(++serial),
                                                       db::Connection::OpenMode::ExistingOnly);
    db::ensureSchema(*connection, db::EmptyDatabase::Refuse);
    return connection;
}

QVariant single(db::Connection &connection, const QString &sql, const QVariantList &values) {
    QSqlQuery &query = connection.prepared(sql);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    connection.execute(query);
    const QVariant value = query.next() ? query.value(0) : QVariant();
    query.finish();
    return value;
}

void run(db::Connection &connection, const QString &sql, const QVariantList &values) {
    QSqlQuery &query = connection.prepared(sql);
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), values.at(i));
    connection.execute(query);
    query.finish();
}

void requireOperator(db::Connection &connection, const QString &code) {
    if (single(connection, u"SELECT COUNT(*) FROM OPERADOR WHERE CDOPERADOR = ?"_s, {code})
            .toInt() == 0)
        throw pla::DataError(
            u"Operador %1 não cadastrado (veja pla-admin operator-list)."_s.arg(code));
}

void endSessions(db::Connection &connection, const QString &code) {
    run(connection, u"DELETE FROM SESSAO WHERE CDOPERADOR = ?"_s, {code});
}

int addOperator(Context &context, const QStringList &arguments) {
    Words words;
    if (!takeWords(context, u"operator-add"_s, u"CODIGO NOME"_s, arguments, 2, 2, &words))
        return ExitDone;
    const QString code = operatorCode(words.values.at(0));
    const QString name = words.values.at(1).trimmed();
    if (name.isEmpty() || name.size() > 40)
        throw UsageError(u"O nome do operador deve ter de 1 a 40 caracteres."_s);
    auto connection = open(context);
    db::Transaction transaction(*connection, db::Connection::TransactionKind::Write);
    if (single(*connection, u"SELECT COUNT(*) FROM OPERADOR WHERE CDOPERADOR = ?"_s, {code})
            .toInt())
        throw pla::DataError(u"Operador %1 já cadastrado."_s.arg(code));
    run(*connection, u"INSERT INTO OPERADOR (CDOPERADOR, NMOPERADOR) VALUES (?, ?)"_s,
        {code, name});
    transaction.commit();
    context.out << "Operador " << code << " cadastrado; defina a senha com pla-admin "
                << "operator-password " << code << ".\n";
    return ExitDone;
}

int setPassword(Context &context, const QStringList &arguments) {
    Words words;
    if (!takeWords(context, u"operator-password"_s,
                   u"CODIGO  (senha pelo terminal ou numa linha da "
                   "entrada padrão)"_s,
                   arguments, 1, 1, &words))
        return ExitDone;
    const QString code = operatorCode(words.values.at(0));
    auto connection = open(context);
    requireOperator(*connection, code); // before asking for the password
    const QString hash = db::passwords::hash(readNewPassword(code, context.err));
    db::Transaction transaction(*connection, db::Connection::TransactionKind::Write);
    requireOperator(*connection, code);
    if (single(*connection, u"SELECT COUNT(*) FROM SENHAOPER WHERE CDOPERADOR = ?"_s, {code})
            .toInt())
        run(*connection, u"UPDATE SENHAOPER SET DSHASHSENHA = ? WHERE CDOPERADOR = ?"_s,
            {hash, code});
    else
        run(*connection,
            u"INSERT INTO SENHAOPER (CDOPERADOR, DSHASHSENHA, IDATIVO) VALUES (?, ?, 'S')"_s,
            {code, hash});
    endSessions(*connection, code);
    transaction.commit();
    context.out << "Senha do operador " << code
                << " definida; as sessões abertas dele terminaram.\n";
    return ExitDone;
}

int setActive(Context &context, const QStringList &arguments, bool active) {
    Words words;
    const QString name = active ? u"operator-activate"_s : u"operator-deactivate"_s;
    if (!takeWords(context, name, u"CODIGO"_s, arguments, 1, 1, &words))
        return ExitDone;
    const QString code = operatorCode(words.values.at(0));
    auto connection = open(context);
    db::Transaction transaction(*connection, db::Connection::TransactionKind::Write);
    requireOperator(*connection, code);
    if (single(*connection, u"SELECT COUNT(*) FROM SENHAOPER WHERE CDOPERADOR = ?"_s, {code})
            .toInt() == 0)
        throw pla::DataError(
            u"Operador %1 sem senha: defina-a com pla-admin operator-password %1."_s.arg(code));
    run(*connection, u"UPDATE SENHAOPER SET IDATIVO = ? WHERE CDOPERADOR = ?"_s,
        {active ? u"S"_s : u"N"_s, code});
    if (!active)
        endSessions(*connection, code);
    transaction.commit();
    context.out << "Operador " << code
                << (active ? " ativado.\n" : " desativado; as sessões abertas dele terminaram.\n");
    return ExitDone;
}

int changeBranches(Context &context, const QStringList &arguments, bool grant) {
    Words words;
    const QString name = grant ? u"branch-grant"_s : u"branch-revoke"_s;
    if (!takeWords(context, name, u"CODIGO FILIAL..."_s, arguments, 2, -1, &words))
        return ExitDone;
    const QString code = operatorCode(words.values.at(0));
    QStringList branches;
    for (const QString &text : words.values.mid(1))
        branches << branchCode(text);
    auto connection = open(context);
    db::Transaction transaction(*connection, db::Connection::TransactionKind::Write);
    requireOperator(*connection, code);
    for (const QString &branch : std::as_const(branches)) {
        if (single(*connection, u"SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL = ?"_s, {branch})
                .toInt() == 0)
            throw pla::DataError(u"Filial %1 não cadastrada; nada foi alterado."_s.arg(branch));
        const bool has =
            single(*connection,
                   u"SELECT COUNT(*) FROM OPERFILI WHERE CDOPERADOR = ? AND CDFILIAL = ?"_s,
                   {code, branch})
                .toInt() > 0;
        if (grant && !has)
            run(*connection, u"INSERT INTO OPERFILI (CDOPERADOR, CDFILIAL) VALUES (?, ?)"_s,
                {code, branch});
        else if (!grant && has)
            run(*connection, u"DELETE FROM OPERFILI WHERE CDOPERADOR = ? AND CDFILIAL = ?"_s,
                {code, branch});
    }
    transaction.commit();
    context.out << "Operador " << code
                << (grant ? ": acesso às filiais " : ": sem acesso às filiais ")
                << branches.join(u", "_s) << ".\n";
    return ExitDone;
}

int listOperators(Context &context, const QStringList &arguments) {
    Words words;
    if (!takeWords(context, u"operator-list"_s, QString(), arguments, 0, 0, &words))
        return ExitDone;
    auto connection = open(context);
    QSqlQuery query(connection->database());
    query.setForwardOnly(true);
    if (!query.exec(u"SELECT o.CDOPERADOR, o.NMOPERADOR, s.IDATIVO, "
                    "(SELECT COUNT(*) FROM SESSAO ss WHERE ss.CDOPERADOR = o.CDOPERADOR) "
                    "FROM OPERADOR o LEFT JOIN SENHAOPER s ON s.CDOPERADOR = o.CDOPERADOR "
                    "ORDER BY o.CDOPERADOR"_s))
        connection->fail(query);
    QList<QStringList> rows;
    while (query.next()) {
        const QString active = query.value(2).toString();
        rows << QStringList{query.value(0).toString(), query.value(1).toString(),
                            active.isEmpty()   ? u"sem senha"_s
                            : active == u"S"_s ? u"ativo"_s
                                               : u"inativo"_s,
                            query.value(3).toString()};
    }
    query.finish();
    for (QStringList &row : rows) {
        QSqlQuery branches(connection->database());
        branches.prepare(u"SELECT CDFILIAL FROM OPERFILI WHERE CDOPERADOR = ? ORDER BY CDFILIAL"_s);
        branches.addBindValue(row.at(0));
        if (!branches.exec())
            connection->fail(branches);
        QStringList codes;
        while (branches.next())
            codes << branches.value(0).toString();
        context.out << row.at(0) << '\t' << row.at(1) << '\t' << row.at(2) << '\t'
                    << "filiais: " << (codes.isEmpty() ? u"nenhuma"_s : codes.join(u',')) << '\t'
                    << "sessões: " << row.at(3) << '\n';
    }
    return ExitDone;
}

// Usage mistakes answer 2, with the message.
Command::Function usageAware(Command::Function function) {
    return [function](Context &context, const QStringList &arguments) {
        try {
            return function(context, arguments);
        } catch (const UsageError &e) {
            context.err << "pla-admin: " << e.message() << '\n';
            return int(ExitUsage);
        }
    };
}

} // namespace

std::vector<Command> operatorCommands() {
    return {
        {u"operator-add"_s, u"CODIGO NOME"_s, u"Cadastra um operador (sem senha nem filiais)."_s,
         usageAware(addOperator)},
        {u"operator-password"_s, u"CODIGO"_s,
         u"Define ou troca a senha de um operador: digitada sem eco no terminal, ou a primeira "
         "linha da entrada padrão em scripts; encerra as sessões dele."_s,
         usageAware(setPassword)},
        {u"operator-deactivate"_s, u"CODIGO"_s,
         u"Impede um operador de entrar e encerra as sessões dele."_s,
         usageAware([](Context &c, const QStringList &a) { return setActive(c, a, false); })},
        {u"operator-activate"_s, u"CODIGO"_s, u"Permite de novo que um operador entre."_s,
         usageAware([](Context &c, const QStringList &a) { return setActive(c, a, true); })},
        {u"branch-grant"_s, u"CODIGO FILIAL..."_s, u"Dá ao operador acesso às filiais."_s,
         usageAware([](Context &c, const QStringList &a) { return changeBranches(c, a, true); })},
        {u"branch-revoke"_s, u"CODIGO FILIAL..."_s, u"Retira do operador o acesso às filiais."_s,
         usageAware([](Context &c, const QStringList &a) { return changeBranches(c, a, false); })},
        {u"operator-list"_s, QString(),
         u"Lista os operadores, se podem entrar, suas filiais e "
         "sessões abertas."_s,
         usageAware(listOperators)},
    };
}

} // namespace pla::admin
