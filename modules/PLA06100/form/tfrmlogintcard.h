#pragma once

#include "entry/export.h"
#include "log/logpacket.h"

#include <core/clientdataset.h>
#include <framework/widgets/dbgrid.h>
#include <framework/widgets/label.h>

#include <QComboBox>
#include <QDialog>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>

// The dialog "Log da Integração de Cardápios": the observations of a menu
// import between two branches, which dishes the destination branch lacks
// (their days were left empty) and which it names otherwise (they were
// copied), with counts per kind, a filter by kind and saving as CSV.
//
// Its handlers live beside what they serve: form/header.cpp (branch and
// service names), form/logview.cpp (grid, filter and counts),
// form/savelog.cpp (the CSV file).
class PLA06100_EXPORT TfrmLogIntCard : public QDialog {
    Q_OBJECT
public:
    explicit TfrmLogIntCard(const pla06100::LogParameters &parameters, QWidget *parent = nullptr);
    ~TfrmLogIntCard() override;

    // Writes every row of the log, whatever the filter, to path as CSV and
    // says in a message box where it was saved or why it could not be.
    // Returns whether the file was written.
    bool SalvaCsv(const QString &path);
    // The file name the save dialog proposes:
    // log-integracao-<origin>-<destination>-<yyyyMMdd of today>.csv
    QString NomeArquivoProposto() const;

    // Filter choices, in the order of cbxFiltro.
    enum Filtro { FiltroTodos = 0, FiltroNaoCadastrados = 1, FiltroOutroNome = 2 };

    // The header.
    QGroupBox *grbIntegracao = nullptr;
    QLabel *lblSituacao = nullptr;
    QLabel *lblOrigem = nullptr;
    QLabel *lblDestino = nullptr;
    QLabel *lblServico = nullptr;

    // The filter and the grid.
    pla::fw::TLabel *lblFiltro = nullptr;
    QComboBox *cbxFiltro = nullptr;
    QLabel *lblExibindo = nullptr;
    pla::fw::TLabel *lblObservacoes = nullptr;
    pla::fw::TDBGrid *dbgLog = nullptr;

    // Counts per kind over the whole log.
    QLabel *lblQtdeNaoCadastrados = nullptr;
    QLabel *lblQtdeOutroNome = nullptr;

    // Buttons.
    QPushButton *btnSalvar = nullptr;
    QPushButton *btnFechar = nullptr;

    // Data components.
    pla::TClientDataSet *cdsLogIntCard = nullptr;
    pla::TDataSource *dtsLogIntCard = nullptr;

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    // Layout steps, in the order the dialog is built.
    void createDataComponents();
    void createHeader();
    void createFilter();
    void createGrid();
    void createCounts();
    void createButtons();
    void createLayout();
    void wireHandlers();

    // Header (form/header.cpp).
    void ShowHeader();
    QString NomeFilial(const QString &code, const QString &nameField,
                       const QString &codeField) const;
    QString ServicosDestino() const;

    // Grid, filter and counts (form/logview.cpp).
    void LoadLog(const pla::DataPacket &log);
    void cdsLogIntCardCalcFields(pla::TClientDataSet &dataSet);
    void cdsLogIntCardDTCARDESTLOGGetText(pla::TField &sender, QString &text, bool displayText);
    void cbxFiltroChange();
    void ApplyFilter();
    void ShowCounts();
    void ShowShownCount();
    void SizeColumns();
    void dbgLogKeyDown(int &key, Qt::KeyboardModifiers shift);

    // Saving (form/savelog.cpp).
    void btnSalvarClick();
    void AskPathAndSave();
    QList<QStringList> CsvRecords() const;

    QString FCdFilOrig;
    QString FCdFilDest;
    QString FNmFilOrig; // empty when no name was found
    QString FNmFilDest;
    bool FImportouAgora = false;
};
