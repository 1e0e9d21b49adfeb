// The import command: checks the whole request once more, asks for
// confirmation, has the menu server append the ticked columns and presents
// its log.

#include "form/tfrmimptp.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace {

const QString kYes = u"S"_s;
const QString kNo = u"N"_s;
const QString kTickedFilter = u"IDMARCADO  = 'S'"_s;
const QString kLogViewer = u"PLA06100"_s;

// Undoes the selection pass however it ends: all rows shown again (the
// filter text stays), the first one current, the grid following again.
class SelectionPass {
public:
    explicit SelectionPass(pla::TClientDataSet &dataSet)
        : m_dataSet(dataSet) {
        m_dataSet.DisableControls();
        m_dataSet.SetFilter(kTickedFilter);
        m_dataSet.SetFiltered(true);
    }
    ~SelectionPass() {
        m_dataSet.SetFiltered(false);
        m_dataSet.First();
        m_dataSet.EnableControls();
    }
    SelectionPass(const SelectionPass &) = delete;
    SelectionPass &operator=(const SelectionPass &) = delete;

private:
    pla::TClientDataSet &m_dataSet;
};

// Hides the busy animation on every way out of the confirmed part.
struct BusyAnimationOff {
    BusyAnimationOff() = default;
    BusyAnimationOff(const BusyAnimationOff &) = delete;
    BusyAnimationOff &operator=(const BusyAnimationOff &) = delete;
    ~BusyAnimationOff() { pla::fw::DeactiveShowAvi(); }
};

// A sequence number as the server lists it: three digits and "_".
QString selectionItem(const pla::TField &sequence) {
    const QString number = QString::number(std::llround(sequence.AsFloat()));
    return pla::Ajusta(number, 3) + u'_';
}

} // namespace

void TfrmImpTP::sbtImportExportClick() {
    ValidaOrigem();

    if (medCdFilial->Text() == FCdFilial && medCdServico->Text() == FCdServico &&
        pla::PriDiaMes(depCardOrig->GetDate()) == pla::PriDiaMes(FDtCardapio)) {
        // Months, not days: the host may hand any day of its menu's month.
        pla::fw::MensErro(msgPadrao.Msg(u"MESMO_CARD"_s), true);
    }
    if (!cdsCardOrigem->Active() || cdsCardOrigem->IsEmpty()) {
        pla::fw::MensErro(msgPadrao.Msg(u"NAO_HA_CARD"_s), true);
    }
    if (pla::EmptyString(depDataDest->Text())) {
        try {
            pla::fw::MensErro(msgPadrao.Msg(u"DATA_INI_INF"_s), true);
        } catch (...) {
            depDataDest->setFocus();
            throw;
        }
    }
    depDataDestExit();

    const QString copyDiners = chbCopComens->isChecked() ? kYes : kNo;

    QString selection;
    {
        const SelectionPass pass(*cdsCardOrigem);
        if (cdsCardOrigem->IsEmpty()) {
            pla::fw::MensErro(msgPadrao.Msg(u"CARD_VAZIO"_s), true);
        }
        const pla::TField &sequence = *cdsCardOrigem->FieldByName(u"NRSEQCNFMES"_s);
        cdsCardOrigem->First();
        while (!cdsCardOrigem->Eof()) {
            selection += selectionItem(sequence);
            cdsCardOrigem->Next();
        }
    }

    // As many days as the origin period, cut at the end of the month of the
    // destination start.
    pla::TDateTime destinationEnd =
        depDataDest->GetDate() + (depDataFin->GetDate() - depDataIni->GetDate());
    if (pla::PriDiaMes(destinationEnd) != depDataDest->GetPrimDia()) {
        destinationEnd = depDataDest->GetUltDia();
    }

    const BusyAnimationOff busyOff;
    if (pla::fw::MessageDlg(msgPadrao.Msg(u"CONFIRMA"_s), pla::fw::MsgDlgType::Confirmation,
                            pla::fw::mbYes | pla::fw::mbNo, 0) != pla::fw::ModalResult::Yes) {
        return;
    }
    pla::fw::ActiveShowAvi(pla::fw::MainForm(), pla::fw::aviWorking);
    Refresh();

    pla00121::ImportArguments arguments;
    arguments.originBranch = medCdFilial->Text();
    arguments.originService = medCdServico->Text();
    arguments.originStart = depDataIni->GetDate();
    arguments.originEnd = depDataFin->GetDate();
    arguments.destinationBranch = FCdFilial;
    arguments.destinationService = FCdServico;
    arguments.destinationStart = depDataDest->GetDate();
    arguments.destinationEnd = destinationEnd;
    arguments.selection = selection;
    arguments.copyDiners = copyDiners;
    arguments.dryRun = kNo;
    arguments.operatorCode = pla::fw::Operador();
    arguments.singleBranch = pla::fw::ModuFili();
    try {
        const pla::DataPacket log =
            pla::fw::CheckResultServ(menuServer().ExportaCardapio(arguments), true, 0);
        // The server has done the import: the host hears of it whatever follows.
        *FImportou = true;
        cdsLogIntCard->SetData(log);
    } catch (const pla::DataError &e) {
        // A result came back, so the server did import; only its log (the
        // packet, or its fit to the log dataset) is unreadable. Told so,
        // the user does not import again.
        *FImportou = true;
        pla::fw::MensErro(
            u"A importação foi realizada, mas o log da integração não pôde ser lido: "_s +
                e.message(),
            true);
    }
    pla::fw::DeactiveShowAvi();

    if (cdsLogIntCard->IsEmpty()) {
        pla::fw::MessageDlg(msgPadrao.Msg(u"SUCESSO"_s), pla::fw::MsgDlgType::Information,
                            pla::fw::mbOK, 0);
        return;
    }
    if (pla::fw::MessageDlg(msgPadrao.Msg(u"verlog"_s), pla::fw::MsgDlgType::Confirmation,
                            pla::fw::mbYes | pla::fw::mbNo, 0) != pla::fw::ModalResult::Yes) {
        return;
    }
    Refresh();
    showImportLog();
}

void TfrmImpTP::showImportLog() {
    const QVariantList parameters{QVariant::fromValue(cdsLogIntCard->Data()), medCdFilial->Text(),
                                  FCdFilial, true};
    try {
        pla::fw::LoadBPL(kLogViewer, parameters);
    } catch (const pla::Exception &e) {
        pla::fw::MensErro(
            u"A importação foi realizada, mas o log da integração não pôde ser exibido: "_s +
                e.message(),
            true);
    }
}
