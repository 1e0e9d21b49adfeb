/*
 * Supplies the fixed Portuguese texts the dialog shows, as one list of strings that each pair a
 * key with its message. The TfrmImpTP constructor passes the list to msgPadrao while it builds the
 * form, so the texts are in place before handlers are wired. Code that asks for a message depends
 * on the exact key spelling, so a renamed key must change on both sides.
 */
#include "form/catalogue.h"

using namespace Qt::StringLiterals;

namespace pla00121 {

// Builds a fresh list on each call and keeps no state. The first bar ends the key:
// "IMP|Importando:" pairs IMP with "Importando:". Keys mix upper and lower case, as in DATA_FORA,
// Data_inf and verlog, so copy them letter by letter.
QStringList catalogueRows() {
    return {
        u"SERV_DEVE|Serviço deve ser informado."_s,
        u"SERV_NAO_CAD|Serviço não cadastrado."_s,
        u"MESMO_CARD|Cardápio de origem não pode ser igual ao cardápio de destino."_s,
        u"IMP|Importando:"_s,
        u"NAO_HA_CARD|Não há cardápio cadastrado para o mês informado."_s,
        u"BASE|Atualizando banco de dados"_s,
        u"FILI_DEVE|Filial deve ser informada."_s,
        u"FILI_NAO_CAD|Filial não cadastrada."_s,
        u"FILI_RESC|Filial com contrato rescindido."_s,
        u"Padrao|Cardápio padronizado"_s,
        u"Data_inf|Data deve ser informada."_s,
        u"CARD_VAZIO|Não há tipo de prato marcado para ser importado."_s,
        u"SUCESSO|A importação foi realizada com sucesso."_s,
        u"cardapios|Cardápios de Origem"_s,
        u"DATA_FORA|Data informada fora do período permitido (%s a %s)."_s,
        u"PRAT_N_EQUIV|A importação foi interrompida pois há pratos na filial origem que não "
        u"existem ou são diferentes na filial destino. Deseja visualizá-los?"_s,
        u"CONFIRMA|ATENÇÃO!! O sistema acrescentará as colunas selecionadas ao final do "
        u"cardápio atual. A operação não poderá ser desfeita. Confirma importação?"_s,
        u"CONFIRMA_2|ATENÇÃO!! O sistema acrescentará as colunas selecionadas ao final do "
        u"cardápio atual. Os dias com total de comensais igual a zero não serão considerados. "
        u"A operação não poderá ser desfeita. Confirma importação?"_s,
        u"serv_sem_comens|Comensais padrão do serviço devem ser maiores que zero."_s,
        u"verlog|Exportação realizada, com observações. Deseja visualizar o log da "
        u"integração?"_s,
        u"DT_PROC|Data inicial destino deve ser maior que a data de processamento."_s,
        u"DATA_ERRO|Data inicial deve ser menor ou igual a data final."_s,
        u"DATA_INI|Data inicial deve ser informada."_s,
        u"DATA_FIN|Data final deve ser informada."_s,
        u"DATA_INI_INF|Data inicial destino deve ser informada."_s,
    };
}

} // namespace pla00121
