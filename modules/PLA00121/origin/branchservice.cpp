// Branch and service rows of the origin panel: change, exit and search
// handlers and their validation routines.

#include "form/tfrmimptp.h"

using namespace Qt::StringLiterals;

namespace {
const QString kTipoServico = u"N"_s; // only services of this type are listed and accepted
}

void TfrmImpTP::Vd_CdFilial(bool obrigatorio) {
    try {
        const int width = qryFilialCDFILIAL->Size();
        medCdFilial->SetText(pla::Ajusta(medCdFilial->Text(), width));
        const QString name =
            pla::fw::ValidaFilial(medCdFilial->Text(), pla::fw::Operador(), obrigatorio);
        edtNmFilial->setText(name);
    } catch (...) {
        // Locked in single-branch mode: the focus stays where it is.
        if (medCdFilial->isEnabled()) {
            medCdFilial->setFocus();
        }
        throw;
    }
}

void TfrmImpTP::Vd_CdServico(bool obrigatorio) {
    try {
        const QString text = medCdServico->Text();
        if (pla::EmptyString(text)) {
            if (obrigatorio) {
                pla::fw::MensErro(msgPadrao.Msg(u"SERV_DEVE"_s), true);
            }
            return;
        }
        medCdServico->SetText(pla::Ajusta(text, qryServicoCDSERVFILI->Size()));

        qryServico->Close();
        qryServico->SetParam(u"P_CDFILIAL"_s, medCdFilial->Text());
        qryServico->SetParam(u"P_CDSERVFILI"_s, medCdServico->Text());
        qryServico->SetParam(u"P_IDTIPO"_s, kTipoServico);
        qryServico->Open();

        // The name first: a service not found leaves it empty.
        edtNmServico->setText(qryServico->IsEmpty() ? QString() : qryServicoNMSERVICO->AsString());
        if (qryServico->IsEmpty()) {
            pla::fw::MensErro(msgPadrao.Msg(u"SERV_NAO_CAD"_s), true);
        }
    } catch (...) {
        medCdServico->setFocus();
        throw;
    }
}

void TfrmImpTP::medCdFilialChange() {
    edtNmFilial->clear();
    medCdServico->SetText(QString());
}

void TfrmImpTP::medCdFilialExit() {
    Vd_CdFilial(false);
}

void TfrmImpTP::btpFilialBeforePesq(QObject *, bool &) {
    qryFilial->Close();
}

void TfrmImpTP::btpFilialAfterPesq(QObject *) {
    // The code first: its change handler empties the name written next.
    medCdFilial->SetText(qryFilialCDFILIAL->AsString());
    edtNmFilial->setText(qryFilialNMFILIAL->AsString());
}

void TfrmImpTP::medCdServicoChange() {
    edtNmServico->clear();
    cdsCardOrigem->Close();
}

void TfrmImpTP::medCdServicoExit() {
    Vd_CdFilial(false);
    Vd_CdServico(false);
}

void TfrmImpTP::btpServicoBeforePesq(QObject *, bool &) {
    if (pla::EmptyString(medCdFilial->Text())) {
        Vd_CdFilial(true);
    }
    qryServicoPesq->Close();
    qryServicoPesq->SetParam(u"P_CDFILIAL"_s, medCdFilial->Text());
    qryServicoPesq->SetParam(u"P_IDTIPO"_s, kTipoServico);
}

void TfrmImpTP::btpServicoAfterPesq(QObject *) {
    medCdServico->SetText(qryServicoPesqCDSERVFILI->AsString());
    edtNmServico->setText(qryServicoPesqNMSERVICO->AsString());
}
