// The dialog's layout: header, filter, grid, counts and buttons, with their
// captions, mnemonics and keyboard path, and the log dataset behind the grid.

#include "form/tfrmlogintcard.h"

#include <framework/focustracker.h>
#include <framework/helpviewer.h>
#include <framework/widgets/colors.h>

#include <QApplication>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace pla::fw;

namespace {

constexpr int kWidth = 900;
constexpr int kHeight = 560;

// A value beside a caption in the header.
QLabel *makeValue(QWidget *parent, const QString &name) {
    auto *label = new QLabel(parent);
    label->setObjectName(name);
    label->setTextFormat(Qt::PlainText);
    return label;
}

QPushButton *makeButton(QWidget *parent, const QString &name, const QString &caption,
                        const QString &toolTip) {
    auto *button = new QPushButton(caption, parent);
    button->setObjectName(name);
    button->setToolTip(toolTip);
    // No default button: Enter presses only the button that has the focus
    // (see keyPressEvent), never one elsewhere while the grid has it.
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

} // namespace

TfrmLogIntCard::TfrmLogIntCard(const pla06100::LogParameters &parameters, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint)
    , FCdFilOrig(parameters.originBranch)
    , FCdFilDest(parameters.destinationBranch)
    , FImportouAgora(parameters.justImported) {
    setObjectName(u"frmLogIntCard"_s);
    setWindowTitle(u"Log da Integração de Cardápios"_s);
    setFont(sansSerif8());
    setSizeGripEnabled(false);
    // Message boxes hand the focus back to the control that had it.
    new FocusTracker(this);
    installHelp(this, 0, u"PLA06100.html"_s);

    createDataComponents();
    createHeader();
    createFilter();
    createGrid();
    createCounts();
    createButtons();
    createLayout();
    wireHandlers();

    LoadLog(parameters.log);
    ShowHeader();
    setFixedSize(kWidth, kHeight);
}

TfrmLogIntCard::~TfrmLogIntCard() = default;

void TfrmLogIntCard::createDataComponents() {
    cdsLogIntCard = new pla::TClientDataSet(this);
    cdsLogIntCard->setObjectName(u"cdsLogIntCard"_s);
    for (const pla::FieldDef &field : pla06100::logFieldDefs()) {
        cdsLogIntCard->addField(field);
    }
    cdsLogIntCard->addField({.name = u"DSOBSERV"_s,
                             .type = pla::FieldType::String,
                             .size = 60,
                             .displayLabel = u"Observação"_s,
                             .calculated = true});
    cdsLogIntCard->SetIndexFieldNames(pla06100::kLogIndex);
    dtsLogIntCard = new pla::TDataSource(cdsLogIntCard, this);
    dtsLogIntCard->setObjectName(u"dtsLogIntCard"_s);
}

void TfrmLogIntCard::createHeader() {
    grbIntegracao = new QGroupBox(u"Integração"_s, this);
    grbIntegracao->setObjectName(u"grbIntegracao"_s);
    grbIntegracao->setFont(sansSerif8(true));

    lblSituacao = makeValue(grbIntegracao, u"lblSituacao"_s);
    lblSituacao->setFont(sansSerif8(true));
    lblOrigem = makeValue(grbIntegracao, u"lblOrigem"_s);
    lblDestino = makeValue(grbIntegracao, u"lblDestino"_s);
    lblServico = makeValue(grbIntegracao, u"lblServico"_s);
    for (QLabel *value : {lblOrigem, lblDestino, lblServico}) {
        value->setFont(sansSerif8());
    }
}

void TfrmLogIntCard::createFilter() {
    cbxFiltro = new QComboBox(this);
    cbxFiltro->setObjectName(u"cbxFiltro"_s);
    cbxFiltro->addItem(u"Todas as observações"_s);
    cbxFiltro->addItem(u"Só pratos não cadastrados no destino"_s);
    cbxFiltro->addItem(u"Só pratos com outro nome no destino"_s);
    cbxFiltro->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    cbxFiltro->setToolTip(u"Escolhe quais observações a grade mostra"_s);
    lblFiltro = new TLabel(u"&Mostrar:"_s, this);
    lblFiltro->setObjectName(u"lblFiltro"_s);
    lblFiltro->setAlignment(Qt::AlignRight | Qt::AlignVCenter); // beside the box, not above it
    lblFiltro->SetFocusControl(cbxFiltro);

    lblExibindo = makeValue(this, u"lblExibindo"_s);
}

void TfrmLogIntCard::createGrid() {
    dbgLog = new TDBGrid(this);
    dbgLog->setObjectName(u"dbgLog"_s);
    // Read only: the background of a view, not the one of fields typed into.
    dbgLog->SetColor(QApplication::palette().color(QPalette::Base));
    dbgLog->setFont(sansSerif8());
    dbgLog->SetTitleFont(sansSerif8(true));
    dbgLog->horizontalHeader()->setStretchLastSection(true);

    auto addColumn = [this](const QString &field, const QString &caption) {
        TColumn column;
        column.FieldName = field;
        column.Title.Caption = caption;
        dbgLog->Columns().Add(column);
    };
    addColumn(u"DSOBSERV"_s, u"Observação"_s);
    addColumn(u"DTCARDESTLOG"_s, u"Data no destino"_s);
    addColumn(u"CDPRATLOG"_s, u"Prato"_s);
    addColumn(u"NMPRATORIG"_s, u"Nome na origem"_s);
    addColumn(u"NMPRATDEST"_s, u"Nome no destino"_s);
    dbgLog->SetDataSource(dtsLogIntCard);

    lblObservacoes = new TLabel(u"&Observações do log"_s, this);
    lblObservacoes->setObjectName(u"lblObservacoes"_s);
    lblObservacoes->setFont(sansSerif8(true));
    lblObservacoes->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lblObservacoes->SetFocusControl(dbgLog);
}

void TfrmLogIntCard::createCounts() {
    lblQtdeNaoCadastrados = makeValue(this, u"lblQtdeNaoCadastrados"_s);
    lblQtdeOutroNome = makeValue(this, u"lblQtdeOutroNome"_s);
}

void TfrmLogIntCard::createButtons() {
    btnSalvar = makeButton(this, u"btnSalvar"_s, u"&Salvar CSV..."_s,
                           u"Salva todas as observações do log num arquivo CSV, qualquer que "
                           "seja o filtro da grade"_s);
    btnFechar = makeButton(this, u"btnFechar"_s, u"&Fechar"_s, u"Fecha o log (Esc)"_s);
}

void TfrmLogIntCard::createLayout() {
    auto *header = new QFormLayout(grbIntegracao);
    header->setLabelAlignment(Qt::AlignLeft);
    header->addRow(lblSituacao);
    for (const auto &[caption, value] :
         {std::pair{u"Origem:"_s, lblOrigem}, std::pair{u"Destino:"_s, lblDestino},
          std::pair{u"Serviço de destino:"_s, lblServico}}) {
        auto *label = new QLabel(caption, grbIntegracao);
        label->setFont(sansSerif8(true));
        header->addRow(label, value);
    }

    auto *filterRow = new QHBoxLayout;
    filterRow->addWidget(lblObservacoes);
    filterRow->addStretch(1);
    filterRow->addWidget(lblExibindo);
    filterRow->addSpacing(16);
    filterRow->addWidget(lblFiltro);
    filterRow->addWidget(cbxFiltro);

    auto *counts = new QVBoxLayout;
    counts->addWidget(lblQtdeNaoCadastrados);
    counts->addWidget(lblQtdeOutroNome);

    auto *bottomRow = new QHBoxLayout;
    bottomRow->addLayout(counts);
    bottomRow->addStretch(1);
    bottomRow->addWidget(btnSalvar, 0, Qt::AlignBottom);
    bottomRow->addWidget(btnFechar, 0, Qt::AlignBottom);

    auto *main = new QVBoxLayout(this);
    main->addWidget(grbIntegracao);
    main->addLayout(filterRow);
    main->addWidget(dbgLog, 1);
    main->addLayout(bottomRow);
}

void TfrmLogIntCard::wireHandlers() {
    cdsLogIntCard->OnCalcFields = [this](pla::TClientDataSet &ds) { cdsLogIntCardCalcFields(ds); };
    cdsLogIntCard->FieldByName(u"DTCARDESTLOG"_s)->OnGetText = [this](pla::TField &field,
                                                                      QString &text, bool display) {
        cdsLogIntCardDTCARDESTLOGGetText(field, text, display);
    };
    dbgLog->OnKeyDown = [this](int &key, Qt::KeyboardModifiers shift) {
        dbgLogKeyDown(key, shift);
    };
    connect(cbxFiltro, &QComboBox::currentIndexChanged, this, &TfrmLogIntCard::cbxFiltroChange);
    connect(btnSalvar, &QPushButton::clicked, this, &TfrmLogIntCard::btnSalvarClick);
    connect(btnFechar, &QPushButton::clicked, this, &TfrmLogIntCard::reject);

    // The keyboard path through the dialog.
    setTabOrder(cbxFiltro, dbgLog);
    setTabOrder(dbgLog, btnSalvar);
    setTabOrder(btnSalvar, btnFechar);
    dbgLog->setFocus(Qt::OtherFocusReason); // the rows are read first
}

void TfrmLogIntCard::keyPressEvent(QKeyEvent *event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter presses the focused button and nothing else.
        if (auto *button = qobject_cast<QPushButton *>(focusWidget());
            button != nullptr && button->isEnabled()) {
            button->click();
        }
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event); // Esc closes
}
