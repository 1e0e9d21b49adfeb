// Creation, activation and closing of the dialog, and its server connection.

#include "form/tfrmimptp.h"

using namespace Qt::StringLiterals;

void TfrmImpTP::FormCreate() {
    TfrmPadrImportExport::FormCreate(); // also puts the import glyph on its button
    FPrimeiraVez = true;
    pla::fw::ActiveShowAvi(pla::fw::MainForm(), pla::fw::aviConnecting);
    try {
        netImpTP->SetConnected(true);
    } catch (...) {
        pla::fw::DeactiveShowAvi();
        throw;
    }
    pla::fw::DeactiveShowAvi();
}

void TfrmImpTP::netImpTPBeforeConnect(pla::fw::TNetConnection &sender) {
    sender.Host = pla::fw::WebURL();
    sender.Port = pla::fw::WebPort();
}

void TfrmImpTP::FormActivate() {
    Refresh();
    if (!FPrimeiraVez) {
        return;
    }
    FPrimeiraVez = false;
    // The first activation is not retried: whatever fails below, a host
    // working inside one branch still gets its branch locked.
    struct BranchLockOnExit {
        TfrmImpTP *form;
        ~BranchLockOnExit() { form->applyBranchLock(); }
    } const branchLock{this};
    *FImportou = false;

    // The host's codes as the origin fields hold them ("1" is 0001): every
    // look-up and comparison below and later takes them so.
    FCdFilial = pla::Ajusta(FCdFilial, qryFilialCDFILIAL->Size());
    FCdServico = pla::Ajusta(FCdServico, qryServicoCDSERVFILI->Size());

    // The branch first: its change handler empties the service code.
    medCdFilial->SetText(FCdFilial);
    medCdServico->SetText(FCdServico);
    depCardOrig->SetDate(pla::SomaMes(FDtCardapio, -1));

    qryNmFilial->Close();
    qryNmFilial->SetParam(u"P_CDFILIAL"_s, medCdFilial->Text());
    qryNmFilial->Open();
    edtNmFilial->setText(
        qryNmFilial->IsEmpty() ? QString() : qryNmFilial->FieldByName(u"NMFILIAL"_s)->AsString());
    qryNmFilial->Close();

    qryServico->Close();
    qryServico->SetParam(u"P_CDFILIAL"_s, medCdFilial->Text());
    qryServico->SetParam(u"P_CDSERVFILI"_s, medCdServico->Text());
    qryServico->SetParam(u"P_IDTIPO"_s, u"N"_s);
    qryServico->Open();
    edtNmServico->setText(qryServico->IsEmpty() ? QString() : qryServicoNMSERVICO->AsString());

    depDataIni->SetDate(pla::TDateTime());
    depDataFin->SetDate(pla::TDateTime());
    depDataDest->SetDate(pla::TDateTime());

    applyBranchLock();
    if (medCdFilial->isEnabled()) {
        medCdFilial->SelectAll();
    } else {
        medCdServico->SelectAll();
    }

    FQtdeDias = menuServer().GetQtdeDias();
}

void TfrmImpTP::applyBranchLock() {
    if (!pla::fw::ModuFili()) {
        return;
    }
    medCdFilial->setEnabled(false);
    medCdFilial->SetColor(pla::fw::clBtnFace());
    btpFilial->setEnabled(false);
}

void TfrmImpTP::FormClose(pla::fw::CloseAction &action) {
    TfrmPadrImportExport::FormClose(action);
    netImpTP->SetConnected(false);
}
