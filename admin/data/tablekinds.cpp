#include "tablekinds.h"

#include <core/menusheet.h>

using namespace Qt::StringLiterals;

namespace pla::admin::data {

namespace {

using menusheet::kBranchWidth;
using menusheet::kDishTypeWidth;
using menusheet::kDishWidth;
using menusheet::kServiceWidth;
constexpr int kOperatorWidth = 10;

Field key(const QString &title, const QString &column, int width) {
    return {title, column, FieldType::Code, width, true};
}
Field name(const QString &column, int width) {
    return {u"Nome"_s, column, FieldType::Text, width};
}

QList<TableKind> buildKinds() {
    const Field branch = key(u"Filial"_s, u"CDFILIAL"_s, kBranchWidth);
    const Field operatorCode = key(u"Operador"_s, u"CDOPERADOR"_s, kOperatorWidth);
    const Reference branchExists{{u"CDFILIAL"_s},
                                 u"FILIAL"_s,
                                 u"a filial %1 não está cadastrada; carregue antes as filiais"_s};
    return {
        {u"filiais"_s,
         {},
         u"FILIAL"_s,
         u"filiais, com a data de processamento e a rescisão"_s,
         {branch,
          name(u"NMFILIAL"_s, 30),
          {u"Data de processamento"_s, u"DTPROCFILI"_s, FieldType::Date},
          {u"Rescindida"_s, u"IDRESCFILI"_s, FieldType::Flag, 1, false, u"N"_s}},
         {}},
        {u"servicos"_s,
         {u"serviços"_s},
         u"SERVICO"_s,
         u"serviços de cada filial (tipo N: os que a importação lista)"_s,
         {branch,
          key(u"Serviço"_s, u"CDSERVFILI"_s, kServiceWidth),
          name(u"NMSERVICO"_s, 40),
          {u"Tipo"_s, u"IDTIPOSERV"_s, FieldType::Letter, 1, false, u"N"_s}},
         {branchExists}},
        {u"operadores"_s,
         {},
         u"OPERADOR"_s,
         u"operadores, sem senhas (as existentes ficam como estão)"_s,
         {operatorCode, name(u"NMOPERADOR"_s, 40)},
         {}},
        {u"operadores-filiais"_s,
         {},
         u"OPERFILI"_s,
         u"filiais em que cada operador trabalha"_s,
         {operatorCode, branch},
         {{{u"CDOPERADOR"_s},
           u"OPERADOR"_s,
           u"o operador %1 não está cadastrado; carregue antes os operadores"_s},
          branchExists}},
        {u"tipos-prato"_s,
         {u"tipos-de-prato"_s},
         u"TIPOPRAT"_s,
         u"tipos de prato"_s,
         {key(u"Tipo de prato"_s, u"CDTIPOPRAT"_s, kDishTypeWidth), name(u"NMTIPOPRAT"_s, 15)},
         {}},
        {u"pratos"_s,
         {},
         u"PRATO"_s,
         u"pratos de cada filial"_s,
         {branch, key(u"Prato"_s, u"CDPRATO"_s, kDishWidth), name(u"NMPRATO"_s, 40)},
         {branchExists}},
        {u"parametro"_s,
         {u"parâmetro"_s},
         u"PARAMETRO"_s,
         u"dias de antecedência das importações (uma linha)"_s,
         {{u"Parâmetro"_s, u"NRPARAMETRO"_s, FieldType::Integer, 0, true, u"1"_s, 1, 1},
          {u"Dias de antecedência"_s, u"QTDIASANTEC"_s, FieldType::Integer, 0, false, {}, 0, 366}},
         {}},
    };
}

} // namespace

QList<const Field *> TableKind::keyFields() const {
    QList<const Field *> keys;
    for (const Field &field : fields)
        if (field.key)
            keys << &field;
    return keys;
}

const QList<TableKind> &tableKinds() {
    static const QList<TableKind> kinds = buildKinds();
    return kinds;
}

const TableKind *findTableKind(const QString &name) {
    for (const TableKind &kind : tableKinds())
        if (kind.name == name || kind.aliases.contains(name))
            return &kind;
    return nullptr;
}

} // namespace pla::admin::data
