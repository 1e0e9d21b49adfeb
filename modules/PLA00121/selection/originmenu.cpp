// Loading the origin month's dish-type columns when the focus leaves the
// origin panel.

#include "form/tfrmimptp.h"

using namespace Qt::StringLiterals;

void TfrmImpTP::panOrigemExit() {
    ValidaOrigem();
    AtualizaCardapio();
}

void TfrmImpTP::AtualizaCardapio() {
    try {
        pla::fw::ActiveShowAvi(pla::fw::MainForm(), pla::fw::aviWorking);
        // Rows already loaded keep their ticks: only a closed or empty
        // dataset asks the server.
        if (!cdsCardOrigem->Active() || cdsCardOrigem->IsEmpty()) {
            const QVariant result = menuServer().GetCardOrigem(
                medCdFilial->Text(), medCdServico->Text(), depCardOrig->GetPrimDia());
            cdsCardOrigem->SetData(pla::fw::CheckResultServ(result, true, 0));
        }
        if (cdsCardOrigem->IsEmpty()) {
            pla::fw::DeactiveShowAvi(); // not behind the message
            pla::fw::MensErro(msgPadrao.Msg(u"NAO_HA_CARD"_s), true);
        }
        pla::fw::DeactiveShowAvi();
        Refresh();
    } catch (...) {
        pla::fw::DeactiveShowAvi();
        Refresh();
        depCardOrig->SelectAll();
        throw;
    }
}
