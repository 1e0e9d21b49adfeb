// The dialog's queries, client datasets, data sources and server connection.

#include "form/tfrmimptp.h"

using namespace Qt::StringLiterals;
using pla::FieldDef;
using pla::FieldType;

namespace {

// Takes no parameters, unlike the other three statements, so it can be opened without binding
// anything first.
const QString kSqlFilial =
    u"SELECT\n  CDFILIAL,\n  NMFILIAL\nFROM\n  FILIAL\nORDER BY\n  CDFILIAL"_s;
// Feeds the service search: every service of one branch and one type. P_CDFILIAL and P_IDTIPO must
// both be bound before opening, and the result depends on the branch currently entered.
const QString kSqlServicoPesq =
    u"SELECT\n  CDSERVFILI,\n  NMSERVICO\nFROM\n  SERVICO\nWHERE\n  (CDFILIAL = :P_CDFILIAL) AND\n"
    u"  (IDTIPOSERV = :P_IDTIPO)\nORDER BY\n  CDSERVFILI"_s;
// Adds the service code to the search's conditions, to look up one typed code. FormActivate binds
// P_IDTIPO to N, so a code that exists under another type comes back empty and the name display is
// cleared.
const QString kSqlServico =
    u"SELECT\n  CDSERVFILI,\n  NMSERVICO\nFROM\n  SERVICO\nWHERE\n  (CDFILIAL = :P_CDFILIAL) AND\n"
    u"  (CDSERVFILI = :P_CDSERVFILI) AND\n  (IDTIPOSERV = :P_IDTIPO)"_s;
const QString kSqlNmFilial =
    u"SELECT\n  NMFILIAL\nFROM\n  FILIAL\nWHERE\n  CDFILIAL = :P_CDFILIAL"_s;

// Every engine runs the same statement.
pla::fw::TADOIBQuery *makeQuery(QObject *owner, const QString &name, const QString &statement) {
    // The form is passed as owner and no caller deletes the query. The same text goes into every
    // engine's slot, so a statement added here must be valid SQL for all of them.
    auto *query = new pla::fw::TADOIBQuery(owner);
    query->setObjectName(name);
    query->SQL = statement;
    query->SQL_ORACLE = statement;
    query->SQL_MSSQL = statement;
    query->SQL_IB = statement;
    return query;
}

// Defaults suit a visible field with no label. The size is the declared text length and should
// follow the column it receives, such as 4 for CDFILIAL and 5 for CDSERVFILI throughout this file.
FieldDef stringField(const QString &name, int size, const QString &label = {}, int displayWidth = 0,
                     bool visible = true) {
    FieldDef def;
    def.name = name;
    def.type = FieldType::String;
    def.size = size;
    def.displayLabel = label;
    def.displayWidth = displayWidth;
    def.visible = visible;
    return def;
}

// For dates and numbers, which need no text length. Visibility has no default here, so each call
// has to decide it.
FieldDef typedField(const QString &name, FieldType type, bool visible) {
    FieldDef def;
    def.name = name;
    def.type = type;
    def.visible = visible;
    return def;
}

} // namespace

// Runs before any panel is created, because the search buttons and the grid take their data
// sources from here. Within it, datasets come before the data sources that wrap them.
void TfrmImpTP::createDataComponents() {
    qryFilial = makeQuery(this, u"qryFilial"_s, kSqlFilial);
    qryFilialCDFILIAL = qryFilial->addField(stringField(u"CDFILIAL"_s, 4, u"Código"_s, 8));
    qryFilialNMFILIAL = qryFilial->addField(stringField(u"NMFILIAL"_s, 30, u"Nome"_s));

    qryServicoPesq = makeQuery(this, u"qryServicoPesq"_s, kSqlServicoPesq);
    qryServicoPesqCDSERVFILI =
        qryServicoPesq->addField(stringField(u"CDSERVFILI"_s, 5, u"Código"_s));
    qryServicoPesqNMSERVICO = qryServicoPesq->addField(stringField(u"NMSERVICO"_s, 40, u"Nome"_s));

    qryServico = makeQuery(this, u"qryServico"_s, kSqlServico);
    qryServicoCDSERVFILI = qryServico->addField(stringField(u"CDSERVFILI"_s, 5, u"Código"_s));
    qryServicoNMSERVICO = qryServico->addField(stringField(u"NMSERVICO"_s, 40, u"Nome"_s));

    // No persistent fields: NMFILIAL is read by name.
    qryNmFilial = makeQuery(this, u"qryNmFilial"_s, kSqlNmFilial);
    // The returned field pointer is deliberately dropped; FormActivate fetches the value with
    // FieldByName, so the name must stay NMFILIAL.
    qryNmFilial->addField(stringField(u"NMFILIAL"_s, 30));

    cdsCardOrigem = new pla::TClientDataSet(this);
    cdsCardOrigem->setObjectName(u"cdsCardOrigem"_s);
    // The helper produces a String field, so the type is switched to FixedString before the
    // definition is added. This one-character field is the tick column of the grid.
    FieldDef marcado = stringField(u"IDMARCADO"_s, 1, u"4"_s);
    marcado.type = FieldType::FixedString;
    cdsCardOrigem->addField(marcado);
    cdsCardOrigem->addField(stringField(u"CDTIPOPRAT"_s, 2, u"Código"_s, 5));
    cdsCardOrigem->addField(stringField(u"NMTIPOPRAT"_s, 15, u"Nome"_s, 20));
    cdsCardOrigem->addField(stringField(u"IDOPCCNFMES"_s, 1, u"Opção"_s));
    // From here on the fields are invisible: they carry the row's origin (branch, service, date,
    // sequence) and its order without a grid column.
    cdsCardOrigem->addField(stringField(u"CDFILIAL"_s, 4, {}, 0, false));
    cdsCardOrigem->addField(stringField(u"CDSERVFILI"_s, 5, {}, 0, false));
    cdsCardOrigem->addField(typedField(u"DTREFECNFMES"_s, FieldType::DateTime, false));
    cdsCardOrigem->addField(typedField(u"NRSEQCNFMES"_s, FieldType::Float, false));
    cdsCardOrigem->addField(typedField(u"NRORDCNFMES"_s, FieldType::Float, false));
    // Rows follow NRORDCNFMES, a Float field, so order 10 comes after 9, which a text comparison
    // would not give.
    cdsCardOrigem->SetIndexFieldNames(u"NRORDCNFMES"_s);

    cdsTemCard = new pla::TClientDataSet(this);
    cdsTemCard->setObjectName(u"cdsTemCard"_s);
    cdsTemCard->addField(stringField(u"CDFILIAL"_s, 4, {}, 0, false));
    cdsTemCard->addField(stringField(u"CDSERVFILI"_s, 5, {}, 0, false));
    cdsTemCard->addField(typedField(u"DTREFECNFMES"_s, FieldType::DateTime, false));
    cdsTemCard->addField(stringField(u"DTMES"_s, 8, u"Mês"_s));
    // Calculated, so it holds nothing of its own: the OnCalcFields handler attached in
    // wireHandlers fills it, and a second handler there supplies its text. Both find the field by
    // this name.
    FieldDef format = typedField(u"DTFORMAT"_s, FieldType::DateTime, true);
    format.calculated = true;
    format.displayLabel = u" "_s;
    format.displayFormat = u"mmm/yyyy"_s;
    cdsTemCard->addField(format);
    // Sorting on the date field keeps months in calendar order, independent of how the DTMES text
    // is written.
    cdsTemCard->SetIndexFieldNames(u"DTREFECNFMES"_s);

    cdsLogIntCard = new pla::TClientDataSet(this);
    cdsLogIntCard->setObjectName(u"cdsLogIntCard"_s);
    cdsLogIntCard->addField(stringField(u"IDNUMERRO"_s, 1));
    cdsLogIntCard->addField(stringField(u"CDFILORIGLOG"_s, 4));
    cdsLogIntCard->addField(stringField(u"NMFILORIG"_s, 30));
    cdsLogIntCard->addField(stringField(u"CDFILDESTLOG"_s, 4));
    cdsLogIntCard->addField(stringField(u"NMFILDEST"_s, 30));
    cdsLogIntCard->addField(stringField(u"CDSERDESTLOG"_s, 5));
    cdsLogIntCard->addField(stringField(u"NMSERVICO"_s, 40));
    cdsLogIntCard->addField(typedField(u"DTCARDESTLOG"_s, FieldType::DateTime, true));
    cdsLogIntCard->addField(stringField(u"CDPRATLOG"_s, 10));
    cdsLogIntCard->addField(stringField(u"NMPRATORIG"_s, 40));
    cdsLogIntCard->addField(stringField(u"NMPRATDEST"_s, 40));
    // The error number leads, so rows are grouped by kind first: a row with number 1 precedes one
    // with number 2 even if its menu date is later. Branch, service, date and dish only decide
    // among equal numbers.
    cdsLogIntCard->SetIndexFieldNames(
        u"IDNUMERRO;CDFILDESTLOG;CDSERDESTLOG;DTCARDESTLOG;CDPRATLOG"_s);

    // Only datasets shown through a control get a data source. qryServico and qryNmFilial are read
    // directly in FormActivate.
    dtsFilial = new pla::TDataSource(qryFilial, this);
    dtsServicoPesq = new pla::TDataSource(qryServicoPesq, this);
    dtsCardOrigem = new pla::TDataSource(cdsCardOrigem, this);
    dtsTemCard = new pla::TDataSource(cdsTemCard, this);

    // Host and port are not set here: netImpTPBeforeConnect fills them in when FormCreate opens
    // the connection.
    netImpTP = new pla::fw::TNetConnection(this);
    netImpTP->setObjectName(u"netImpTP"_s);
    netImpTP->ServerName = pla00121::MenuServer::kObjectName;
    netImpTP->ThrowException = false;
    // Must follow the creation of netImpTP, which is dereferenced here.
    m_menuServer = std::make_unique<pla00121::MenuServer>(*netImpTP);
}
