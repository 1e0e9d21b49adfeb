// The first destination date: its rule against the branch's processing date
// and the destination month, its weekday display and its selection on entry.

#include "form/tfrmimptp.h"

using namespace Qt::StringLiterals;

void TfrmImpTP::depDataDestExit() {
    depDataDest->CheckValidDate();
    try {
        // The last day closed for imports: the processing date plus the lead time.
        const pla::TDateTime processed = pla::fw::DataProc(FCdFilial);
        const pla::TDateTime limit = processed + double(FQtdeDias);
        const pla::TDateTime date = depDataDest->GetDate();
        if (!date.isNull() && limit >= pla::UltimoDiaMes(FDtCardapio)) {
            // Even the last day of the destination month is closed: no date
            // the messages below would offer could pass.
            pla::fw::MensErro(u"Não há dia deste cardápio aberto para importação: a filial %1 "
                              "foi processada em %2 e a antecedência é de %3 dia(s)."_s.arg(
                                  FCdFilial, pla::DateToStr(processed), QString::number(FQtdeDias)),
                              true);
        }
        if (!date.isNull() && date <= limit) {
            pla::fw::MensErro(msgPadrao.Msg(u"DT_PROC"_s), true);
        }
        const pla::TDateTime destinationMonth = pla::PriDiaMes(FDtCardapio);
        if (!pla::EmptyString(depDataDest->Text()) &&
            destinationMonth != depDataDest->GetPrimDia()) {
            // The period still open: from the first permitted day when it
            // falls in the destination month (month and year), else the
            // whole month.
            const pla::TDateTime firstPermitted = limit + 1.0;
            const pla::TDateTime from = pla::PriDiaMes(firstPermitted) == destinationMonth
                                            ? firstPermitted
                                            : destinationMonth;
            pla::fw::MensErro(
                pla::Format(msgPadrao.Msg(u"DATA_FORA"_s),
                            {pla::DateToStr(from), pla::DateToStr(pla::UltimoDiaMes(FDtCardapio))}),
                true);
        }
    } catch (...) {
        depDataDest->setFocus();
        throw;
    }
}

void TfrmImpTP::depDataDestDateChange() {
    // An incomplete text counts as no date: no weekday for it.
    const pla::TDateTime date = depDataDest->GetDate();
    if (pla::EmptyString(depDataDest->Text()) || date.isNull()) {
        edtDataDest->clear();
        return;
    }
    edtDataDest->setText(pla::FormatDateTime(u"ddd"_s, date));
}

void TfrmImpTP::depDataDestEnter() {
    depDataDest->SelectAll();
}
