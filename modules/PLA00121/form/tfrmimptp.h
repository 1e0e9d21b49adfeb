#pragma once

#include "entry/export.h"
#include "host/hostframework.h"
#include "host/menuserver.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QTabWidget>
#include <memory>

// The dialog "Importação por Tipo de Prato": appends chosen dish-type
// columns of an origin month's menu to the end of the destination menu the
// host opened it for.
//
// Its handlers live beside the part of the screen they serve: form/ (layout,
// data components, lifecycle), origin/ (branch, service, month and period),
// selection/ (origin menu loading and the selection grid), import/ (the
// destination date rule and the import command).
class PLA00121_EXPORT TfrmImpTP : public pla::fw::TfrmPadrImportExport {
    Q_OBJECT
public:
    explicit TfrmImpTP(QWidget *parent = nullptr);
    ~TfrmImpTP() override;

    // Private state, filled by CriaImpTP before the dialog is shown.
    QString FCdFilial;
    QString FCdServico;
    pla::TDateTime FDtCardapio;
    bool *FImportou = nullptr;
    bool FPrimeiraVez = false;
    qint64 FQtdeDias = 0; // the whole day count: a cut value would pass early dates

    // Controls of the origin panel.
    pla::fw::TPanel *panOrigem = nullptr;
    pla::fw::TLabel *Label1 = nullptr;
    pla::fw::TMaskEdit *medCdFilial = nullptr;
    pla::fw::TBtnPesquisa *btpFilial = nullptr;
    QLineEdit *edtNmFilial = nullptr;
    pla::fw::TLabel *Label2 = nullptr;
    pla::fw::TMaskEdit *medCdServico = nullptr;
    pla::fw::TBtnPesquisa *btpServico = nullptr;
    QLineEdit *edtNmServico = nullptr;
    pla::fw::TLabel *Label3 = nullptr;
    pla::fw::TDateEditPlus *depCardOrig = nullptr;
    pla::fw::TBtnPesquisa *btpDataCard = nullptr;
    QLineEdit *edtMesCardapio = nullptr;
    pla::fw::TLabel *Label4 = nullptr;
    pla::fw::TDateEditPlus *depDataIni = nullptr;
    QLineEdit *edtDataIni = nullptr;
    pla::fw::TLabel *Label5 = nullptr;
    pla::fw::TDateEditPlus *depDataFin = nullptr;
    QLineEdit *edtDataFin = nullptr;
    pla::fw::TBevel *Bevel2 = nullptr;

    // Controls of the destination panel.
    pla::fw::TPanel *panDestino = nullptr;
    QGroupBox *grbDestino = nullptr;
    pla::fw::TLabel *Label6 = nullptr;
    pla::fw::TDateEditPlus *depDataDest = nullptr;
    QLineEdit *edtDataDest = nullptr;
    QCheckBox *chbCopComens = nullptr;
    pla::fw::TLabel *Label7 = nullptr;

    // The dish-type grid.
    QTabWidget *pgcDestino = nullptr;
    QWidget *tshDestino = nullptr;
    pla::fw::TPanel *Panel2 = nullptr;
    pla::fw::TDBGrid *dbgPadrao = nullptr;

    // Hidden pictures the grid draws with.
    pla::fw::TImage *imgCheck = nullptr;
    pla::fw::TImage *imgUncheck = nullptr;
    pla::fw::TImage *imgX = nullptr;

    // Data components.
    pla::fw::TADOIBQuery *qryFilial = nullptr;
    pla::TField *qryFilialCDFILIAL = nullptr;
    pla::TField *qryFilialNMFILIAL = nullptr;
    pla::fw::TADOIBQuery *qryServicoPesq = nullptr;
    pla::TField *qryServicoPesqCDSERVFILI = nullptr;
    pla::TField *qryServicoPesqNMSERVICO = nullptr;
    pla::fw::TADOIBQuery *qryServico = nullptr;
    pla::TField *qryServicoCDSERVFILI = nullptr;
    pla::TField *qryServicoNMSERVICO = nullptr;
    pla::fw::TADOIBQuery *qryNmFilial = nullptr;

    pla::TClientDataSet *cdsCardOrigem = nullptr;
    pla::TClientDataSet *cdsTemCard = nullptr;
    pla::TClientDataSet *cdsLogIntCard = nullptr;
    pla::TDataSource *dtsFilial = nullptr;
    pla::TDataSource *dtsServicoPesq = nullptr;
    pla::TDataSource *dtsCardOrigem = nullptr;
    pla::TDataSource *dtsTemCard = nullptr;

    pla::fw::TNetConnection *netImpTP = nullptr;

    // Lifecycle.
    void FormCreate() override;
    void FormActivate() override;
    void FormClose(pla::fw::CloseAction &action) override;
    void netImpTPBeforeConnect(pla::fw::TNetConnection &sender);

    // Branch and service.
    void Vd_CdFilial(bool obrigatorio);
    void Vd_CdServico(bool obrigatorio);
    void medCdFilialChange();
    void medCdFilialExit();
    void btpFilialBeforePesq(QObject *sender, bool &cancel);
    void btpFilialAfterPesq(QObject *sender);
    void medCdServicoChange();
    void medCdServicoExit();
    void btpServicoBeforePesq(QObject *sender, bool &cancel);
    void btpServicoAfterPesq(QObject *sender);

    // Origin month and copy period.
    void depCardOrigDateChange();
    void depCardOrigExit();
    void btpDataCardClick();
    void depDataIniDateChange();
    void depDataIniExit();
    void depDataFinDateChange();
    void depDataFinExit();
    void cdsTemCardCalcFields(pla::TClientDataSet &dataSet);
    void cdsTemCardDTFORMATGetText(pla::TField &sender, QString &text, bool displayText);
    void ValidaOrigem();

    // Origin menu and selection grid.
    void panOrigemExit();
    void AtualizaCardapio();
    void dbgPadraoDrawColumnCell(pla::fw::TDBGrid &sender, const QRect &rect, int dataCol,
                                 pla::fw::TColumn &column, pla::fw::TGridDrawState state);
    void dbgPadraoDblClick();
    void dbgPadraoTitleClick(pla::fw::TColumn &column);
    void dbgPadraoKeyDown(int &key, Qt::KeyboardModifiers shift);

    // Destination date and import command.
    void depDataDestExit();
    void depDataDestDateChange();
    void depDataDestEnter();
    void sbtImportExportClick();

    pla00121::MenuServer &menuServer() { return *m_menuServer; }

private:
    // Layout steps, in the order the dialog is built.
    void createOriginPanel();
    void createDestinationPanel();
    void createGrid();
    void createPictures();
    void createDataComponents();
    void wireHandlers();
    // Hands the log of the import just made to the log viewer.
    void showImportLog();
    // Locks the origin branch to the host's when it works inside one branch.
    void applyBranchLock();

    std::unique_ptr<pla00121::MenuServer> m_menuServer;
};
