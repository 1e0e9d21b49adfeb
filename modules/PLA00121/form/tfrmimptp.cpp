// The dialog's layout: every control in its place, with its captions,
// masks, colours and tab order, the hidden grid pictures and the catalogue.

#include "form/tfrmimptp.h"

#include "form/catalogue.h"
#include "form/pictures.h"

#include <framework/widgets/pictures.h>

#include <QProgressBar>
#include <QTabBar>

using namespace Qt::StringLiterals;
using namespace pla::fw;

namespace {

constexpr int kHelpContext = 12300121;

const QStringList kNomeSemana = {u"Domingo"_s, u"Segunda"_s, u"Terça"_s, u"Quarta"_s,
                                 u"Quinta"_s,  u"Sexta"_s,   u"Sábado"_s};

TLabel *makeLabel(QWidget *parent, const QString &name, const QString &caption, int left, int top,
                  int width, QWidget *focusControl) {
    auto *label = new TLabel(caption, parent);
    label->setObjectName(name);
    label->setFont(sansSerif8(true));
    label->setGeometry(left, top, width, 13);
    label->SetFocusControl(focusControl);
    return label;
}

TMaskEdit *makeCodeEdit(QWidget *parent, const QString &name, const QString &mask, int left,
                        int top) {
    auto *edit = new TMaskEdit(parent);
    edit->setObjectName(name);
    edit->SetEditMask(mask);
    edit->SetColor(clInfoBk());
    edit->setGeometry(left, top, 55, 21);
    return edit;
}

// A read-only field beside an entry: greyed, never focused.
QLineEdit *makeDisplay(QWidget *parent, const QString &name, int left, int top, int width) {
    auto *edit = new QLineEdit(parent);
    edit->setObjectName(name);
    edit->setEnabled(false);
    edit->setFocusPolicy(Qt::NoFocus);
    setBackgroundColor(edit, clBtnFace());
    edit->setGeometry(left, top, width, 21);
    return edit;
}

TDateEditPlus *makeDateEdit(QWidget *parent, const QString &name, int left, int top, int width) {
    auto *edit = new TDateEditPlus(parent);
    edit->setObjectName(name);
    edit->SetColor(clInfoBk());
    edit->SetValidDateColor(clBlue());
    edit->SetButtonBitmap(calendarGlyph());
    edit->SetSaveTime(false);
    edit->SetAutoSize(false);
    edit->SetNomeSemana(kNomeSemana);
    edit->setGeometry(left, top, width, 21);
    return edit;
}

TBtnPesquisa *makeSearchButton(QWidget *parent, const QString &name, int left, int top,
                               QWidget *associate, const QString &title, const QString &emptyError,
                               pla::TDataSource *source) {
    auto *button = new TBtnPesquisa(parent);
    button->setObjectName(name);
    button->setGeometry(left, top, 21, 21);
    button->SetHint(u"Pesquisar"_s);
    button->SetAssociate(associate);
    button->Title = title;
    button->EmptyError = emptyError;
    button->SetDataSource(source);
    return button;
}

TImage *makeHiddenPicture(QWidget *parent, const QString &name, int left, int top,
                          const QImage &picture) {
    auto *image = new TImage(parent);
    image->setObjectName(name);
    image->SetTransparentColor(pla00121::kTransparentOlive);
    image->SetTransparent(true);
    image->SetAutoSize(true);
    image->SetPicture(picture);
    image->move(left, top);
    image->hide();
    return image;
}

} // namespace

TfrmImpTP::TfrmImpTP(QWidget *parent)
    : TfrmPadrImportExport(parent) {
    setObjectName(u"frmImpTP"_s);
    setWindowTitle(u"Importação por Tipo de Prato"_s);
    SetClientSize(536, 415);
    move(397, 161);
    SetHelpContext(kHelpContext);
    SetHelpFile(u"Plahelp.hlp"_s);

    lblCodTela->setText(u"PLA00121"_s);
    lblCodTela->resize(50, lblCodTela->height());
    grbDadosRel->setTitle(u"Origem"_s);
    grbDadosRel->setFont(sansSerif8(true));
    grbDadosRel->setGeometry(0, 0, 481, 383);
    Image1->move(468, 175);
    panMenu->setGeometry(481, 0, panMenu->width(), 383);
    sbtImportExport->SetHint(u"Importar"_s);
    panProgresso->setGeometry(0, 383, 536, panProgresso->height());
    panProgresso->hide();
    pgbProgresso->resize(534, pgbProgresso->height());
    msgPadrao.setRows(pla00121::catalogueRows());

    createDataComponents();
    createPictures();
    createOriginPanel();
    createDestinationPanel();
    createGrid();
    wireHandlers();
}

TfrmImpTP::~TfrmImpTP() = default;

void TfrmImpTP::createPictures() {
    // Before the column's own children, hidden: picture stores for the grid.
    imgCheck = makeHiddenPicture(panMenu, u"imgCheck"_s, 7, 171, pla00121::checkedBoxPicture());
    imgUncheck =
        makeHiddenPicture(panMenu, u"imgUncheck"_s, 26, 171, pla00121::uncheckedBoxPicture());
    imgX = makeHiddenPicture(panMenu, u"imgX"_s, 7, 195, pla00121::redCrossPicture());
}

void TfrmImpTP::createOriginPanel() {
    panOrigem = new TPanel(grbDadosRel);
    panOrigem->setObjectName(u"panOrigem"_s);
    panOrigem->setFont(sansSerif8()); // its edits' font, given before they exist
    panOrigem->SetBevelOuter(TBevelCut::bvNone);
    panOrigem->setGeometry(2, 15, 477, 103);

    medCdFilial = makeCodeEdit(panOrigem, u"medCdFilial"_s, u">aaaa;0; "_s, 52, 0);
    Label1 = makeLabel(panOrigem, u"Label1"_s, u"Filial"_s, 6, 3, 55, medCdFilial);
    btpFilial = makeSearchButton(panOrigem, u"btpFilial"_s, 110, 0, medCdFilial, u"Filial"_s,
                                 u"Não há filial cadastrada."_s, dtsFilial);
    edtNmFilial = makeDisplay(panOrigem, u"edtNmFilial"_s, 136, 0, 334);

    medCdServico = makeCodeEdit(panOrigem, u"medCdServico"_s, u"ccccc;0; "_s, 52, 25);
    Label2 = makeLabel(panOrigem, u"Label2"_s, u"Serviço"_s, 6, 28, 55, medCdServico);
    btpServico =
        makeSearchButton(panOrigem, u"btpServico"_s, 109, 25, medCdServico, u"Serviço"_s,
                         u"Não há serviço cadastrado para a filial informada."_s, dtsServicoPesq);
    edtNmServico = makeDisplay(panOrigem, u"edtNmServico"_s, 136, 25, 334);

    depCardOrig = makeDateEdit(panOrigem, u"depCardOrig"_s, 52, 50, 100);
    depCardOrig->SetShowDia(false);
    depCardOrig->SetEditStyle(TDateEditStyle::desUpDown);
    Label3 = makeLabel(panOrigem, u"Label3"_s, u"Mês"_s, 6, 53, 55, depCardOrig);
    btpDataCard =
        makeSearchButton(panOrigem, u"btpDataCard"_s, 169, 50, depCardOrig, u"Data"_s,
                         u"Não há cardápio cadastrado para o serviço informado."_s, nullptr);
    edtMesCardapio = makeDisplay(panOrigem, u"edtMesCardapio"_s, 195, 50, 275);

    depDataIni = makeDateEdit(panOrigem, u"depDataIni"_s, 52, 75, 100);
    Label4 = makeLabel(panOrigem, u"Label4"_s, u"De"_s, 6, 78, 55, depDataIni);
    edtDataIni = makeDisplay(panOrigem, u"edtDataIni"_s, 168, 75, 77);
    depDataFin = makeDateEdit(panOrigem, u"depDataFin"_s, 288, 75, 100);
    Label5 = makeLabel(panOrigem, u"Label5"_s, u"até"_s, 254, 78, 38, depDataFin);
    edtDataFin = makeDisplay(panOrigem, u"edtDataFin"_s, 392, 75, 78);

    Bevel2 = new TBevel(panOrigem);
    Bevel2->setObjectName(u"Bevel2"_s);
    Bevel2->SetShape(TBevel::Shape::bsBottomLine);
    Bevel2->setGeometry(0, panOrigem->height() - 4, panOrigem->width(), 4);
}

void TfrmImpTP::createDestinationPanel() {
    panDestino = new TPanel(grbDadosRel);
    panDestino->setObjectName(u"panDestino"_s);
    panDestino->SetBevelOuter(TBevelCut::bvNone);
    panDestino->setFont(sansSerif8());
    panDestino->setGeometry(2, 118, 477, 86);

    grbDestino = new QGroupBox(u"Incluir cardápios a partir de"_s, panDestino);
    grbDestino->setObjectName(u"grbDestino"_s);
    grbDestino->setFont(sansSerif8(true));
    grbDestino->setGeometry(3, 1, 468, 66);

    // In a bold group box: the edits take the plain font of their own.
    depDataDest = makeDateEdit(grbDestino, u"depDataDest"_s, 165, 19, 116);
    depDataDest->setFont(sansSerif8());
    Label6 = makeLabel(grbDestino, u"Label6"_s, u"Data Inicial Destino"_s, 6, 22, 139, depDataDest);
    edtDataDest = makeDisplay(grbDestino, u"edtDataDest"_s, 285, 19, 98);
    edtDataDest->setFont(sansSerif8());

    chbCopComens = new QCheckBox(u"Copiar comensais totais do cardápio origem"_s, grbDestino);
    chbCopComens->setObjectName(u"chbCopComens"_s);
    chbCopComens->setFont(sansSerif8(true));
    chbCopComens->setGeometry(6, 43, 449, 17);
    chbCopComens->setChecked(true);

    Label7 =
        makeLabel(panDestino, u"Label7"_s, u"Tipos de Prato a acrescentar"_s, 6, 71, 166, nullptr);
}

void TfrmImpTP::createGrid() {
    pgcDestino = new QTabWidget(grbDadosRel);
    pgcDestino->setObjectName(u"pgcDestino"_s);
    pgcDestino->setFont(sansSerif8()); // the grid's font, given before the grid exists
    pgcDestino->setFocusPolicy(Qt::NoFocus);
    pgcDestino->tabBar()->hide();
    pgcDestino->setGeometry(2, 204, 477, 177);
    tshDestino = new QWidget;
    tshDestino->setObjectName(u"tshDestino"_s);
    pgcDestino->addTab(tshDestino, QString());

    Panel2 = new TPanel(tshDestino);
    Panel2->setObjectName(u"Panel2"_s);
    Panel2->SetBevelOuter(TBevelCut::bvNone);
    Panel2->SetBevelInner(TBevelCut::bvLowered);
    Panel2->SetBorderWidth(2);
    Panel2->setGeometry(0, 0, 469, 167);

    dbgPadrao = new TDBGrid(Panel2);
    dbgPadrao->setObjectName(u"dbgPadrao"_s);
    dbgPadrao->setFrameShape(QFrame::NoFrame);
    dbgPadrao->setGeometry(3, 3, 463, 161);
    dbgPadrao->SetColor(clInfoBk());
    dbgPadrao->SetTitleFont(sansSerif8());

    auto addColumn = [this](const QString &field, int width, Qt::Alignment alignment,
                            const QString &caption) {
        TColumn column;
        column.FieldName = field;
        column.Width = width;
        column.Alignment = alignment;
        column.Title.Alignment = alignment;
        column.Title.Caption = caption;
        dbgPadrao->Columns().Add(column);
    };
    // The header is built and measured once, with all four columns and the
    // fields they show.
    dbgPadrao->SetDataSource(dtsCardOrigem);
    dbgPadrao->Columns().BeginUpdate();
    // The tick column's title is the check mark itself.
    addColumn(u"IDMARCADO"_s, 20, Qt::AlignHCenter, QString(QChar(0x2713)));
    addColumn(u"CDTIPOPRAT"_s, 66, Qt::AlignLeft, {});
    addColumn(u"NMTIPOPRAT"_s, 210, Qt::AlignLeft, {});
    addColumn(u"IDOPCCNFMES"_s, 40, Qt::AlignHCenter, {});
    dbgPadrao->Columns().EndUpdate();
}

void TfrmImpTP::wireHandlers() {
    medCdFilial->OnChange = [this] { medCdFilialChange(); };
    medCdServico->OnChange = [this] { medCdServicoChange(); };
    btpFilial->OnBeforePesq = [this](QObject *s, bool &c) { btpFilialBeforePesq(s, c); };
    btpFilial->OnAfterPesq = [this](QObject *s) { btpFilialAfterPesq(s); };
    btpServico->OnBeforePesq = [this](QObject *s, bool &c) { btpServicoBeforePesq(s, c); };
    btpServico->OnAfterPesq = [this](QObject *s) { btpServicoAfterPesq(s); };
    btpDataCard->OnClick = [this] { btpDataCardClick(); };
    depCardOrig->OnDateChange = [this] { depCardOrigDateChange(); };
    depDataIni->OnDateChange = [this] { depDataIniDateChange(); };
    depDataFin->OnDateChange = [this] { depDataFinDateChange(); };
    depDataDest->OnDateChange = [this] { depDataDestDateChange(); };
    sbtImportExport->OnClick = [this] { sbtImportExportClick(); };
    cdsTemCard->OnCalcFields = [this](pla::TClientDataSet &ds) { cdsTemCardCalcFields(ds); };
    cdsTemCard->FieldByName(u"DTFORMAT"_s)->OnGetText = [this](pla::TField &f, QString &text,
                                                               bool display) {
        cdsTemCardDTFORMATGetText(f, text, display);
    };
    netImpTP->BeforeConnect = [this](TNetConnection &c) { netImpTPBeforeConnect(c); };

    FocusTracker *tracker = focusTracker();
    tracker->setExitHandler(medCdFilial, [this] { medCdFilialExit(); });
    tracker->setExitHandler(medCdServico, [this] { medCdServicoExit(); });
    tracker->setExitHandler(depCardOrig, [this] { depCardOrigExit(); });
    tracker->setExitHandler(depDataIni, [this] { depDataIniExit(); });
    tracker->setExitHandler(depDataFin, [this] { depDataFinExit(); });
    tracker->setExitHandler(panOrigem, [this] { panOrigemExit(); });
    tracker->setExitHandler(depDataDest, [this] { depDataDestExit(); });
    tracker->setEnterHandler(depDataDest, [this] { depDataDestEnter(); });

    dbgPadrao->OnDrawColumnCell = [this](TDBGrid &g, const QRect &r, int c, TColumn &col,
                                         TGridDrawState s) {
        dbgPadraoDrawColumnCell(g, r, c, col, s);
    };
    dbgPadrao->OnDblClick = [this](TDBGrid &) { dbgPadraoDblClick(); };
    dbgPadrao->OnTitleClick = [this](TColumn &column) { dbgPadraoTitleClick(column); };
    dbgPadrao->OnKeyDown = [this](int &key, Qt::KeyboardModifiers shift) {
        dbgPadraoKeyDown(key, shift);
    };

    // The keyboard path through the dialog.
    setTabOrder(medCdFilial, medCdServico);
    setTabOrder(medCdServico, depCardOrig);
    setTabOrder(depCardOrig, depDataIni);
    setTabOrder(depDataIni, depDataFin);
    setTabOrder(depDataFin, depDataDest);
    setTabOrder(depDataDest, chbCopComens);
    setTabOrder(chbCopComens, dbgPadrao);
}
