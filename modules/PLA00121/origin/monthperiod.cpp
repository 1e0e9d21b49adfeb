// Origin month and copy period: their handlers, the month picker and the
// validation of the whole origin.

#include "form/tfrmimptp.h"

using namespace Qt::StringLiterals;

namespace {

// "" for an edit without a date, otherwise the date in pattern.
QString dateText(const pla::fw::TDateEditPlus *edit, const QString &pattern) {
    const pla::TDateTime date = edit->GetDate();
    return date.isNull() ? QString() : pla::FormatDateTime(pattern, date);
}

} // namespace

void TfrmImpTP::depCardOrigDateChange() {
    if (depCardOrig->GetDate().isNull()) {
        edtMesCardapio->clear();
        return;
    }
    edtMesCardapio->setText(pla::FormatDateTime(u"mmmm"_s, depCardOrig->GetDate()));
    cdsCardOrigem->Close();
}

void TfrmImpTP::depCardOrigExit() {
    depCardOrig->CheckValidDate();
    if (!depCardOrig->IsEmpty()) {
        depDataIni->SetDate(depCardOrig->GetPrimDia());
        depDataFin->SetDate(depCardOrig->GetUltDia());
    }
}

void TfrmImpTP::depDataIniDateChange() {
    edtDataIni->setText(dateText(depDataIni, u"ddd"_s));
}

void TfrmImpTP::depDataIniExit() {
    depDataIni->CheckValidDate();
    if (!depDataIni->IsEmpty() && depDataFin->IsEmpty()) {
        depDataFin->SetDate(depDataIni->GetUltDia());
    }
}

void TfrmImpTP::depDataFinDateChange() {
    edtDataFin->setText(dateText(depDataFin, u"ddd"_s));
}

void TfrmImpTP::depDataFinExit() {
    depDataFin->CheckValidDate();
}

void TfrmImpTP::btpDataCardClick() {
    Vd_CdFilial(true);
    Vd_CdServico(true);

    const QVariant result = menuServer().GetTemCard(medCdFilial->Text(), medCdServico->Text());
    cdsTemCard->SetData(pla::fw::CheckResultServ(result, true, 0));

    if (!cdsTemCard->IsEmpty()) {
        pla::TField *month = cdsTemCard->FieldByName(u"DTMES"_s);
        pla::TField *reference = cdsTemCard->FieldByName(u"DTREFECNFMES"_s);
        cdsTemCard->First();
        while (!cdsTemCard->Eof()) {
            cdsTemCard->Edit();
            month->SetAsString(pla::FormatDateTime(u"mm/yyyy"_s, reference->AsDateTime()));
            cdsTemCard->Post();
            cdsTemCard->Next();
        }
    }

    if (pla::fw::Pesquisar(dtsTemCard, msgPadrao.Msg(u"cardapios"_s), false, true,
                           btpDataCard->EmptyError)) {
        depCardOrig->SetDate(cdsTemCard->FieldByName(u"DTREFECNFMES"_s)->AsDateTime());
    }
}

void TfrmImpTP::cdsTemCardCalcFields(pla::TClientDataSet &dataSet) {
    dataSet.FieldByName(u"DTFORMAT"_s)->SetValue(dataSet.FieldByName(u"DTREFECNFMES"_s)->Value());
}

void TfrmImpTP::cdsTemCardDTFORMATGetText(pla::TField &sender, QString &text, bool) {
    if (cdsTemCard->IsEmpty()) {
        text.clear();
        return;
    }
    // Month first where the short date format puts the year last.
    const int p = pla::shortDateFormat().indexOf(u"yy"_s) + 1;
    const QString pattern = p >= 3 ? u"MMM/YYYY"_s : u"YYYY/MMM"_s;
    text = pla::FormatDateTime(pattern, sender.AsDateTime());
}

void TfrmImpTP::ValidaOrigem() {
    if (FPrimeiraVez) {
        return;
    }
    auto fail = [this](const QString &key) { pla::fw::MensErro(msgPadrao.Msg(key), true); };
    auto failOutsideMonth = [this]() {
        pla::fw::MensErro(
            pla::Format(msgPadrao.Msg(u"DATA_FORA"_s), {pla::DateToStr(depCardOrig->GetPrimDia()),
                                                        pla::DateToStr(depCardOrig->GetUltDia())}),
            true);
    };
    try {
        Vd_CdFilial(true);
        Vd_CdServico(true);
        if (depCardOrig->IsEmpty()) {
            fail(u"Data_inf"_s);
        }
        depCardOrig->CheckValidDate();
        if (depDataIni->IsEmpty()) {
            fail(u"DATA_INI"_s);
        }
        depDataIni->CheckValidDate();
        if (depDataFin->IsEmpty()) {
            fail(u"DATA_FIN"_s);
        }
        depDataFin->CheckValidDate();
        if (depDataIni->GetDate() > depDataFin->GetDate()) {
            fail(u"DATA_ERRO"_s);
        }
        if (depDataIni->GetPrimDia() != depCardOrig->GetPrimDia()) {
            depDataIni->setFocus();
            failOutsideMonth();
        }
        if (depDataFin->GetPrimDia() != depCardOrig->GetPrimDia()) {
            depDataFin->setFocus();
            failOutsideMonth();
        }
    } catch (const pla::Exception &e) {
        // The control at fault is found by the text it raised.
        const QString &message = e.message();
        if (message == msgPadrao.Msg(u"DATA_INF"_s)) {
            depCardOrig->setFocus();
        } else if (message == msgPadrao.Msg(u"DATA_INI"_s)) {
            depDataIni->setFocus();
        } else if (message == msgPadrao.Msg(u"DATA_FIN"_s)) {
            depDataFin->setFocus();
        } else if (message == msgPadrao.Msg(u"DATA_ERRO"_s)) {
            depDataIni->setFocus();
        }
        throw;
    }
}
