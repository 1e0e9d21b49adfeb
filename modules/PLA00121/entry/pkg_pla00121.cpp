// Entry points of the PLA00121 screen module.

#include "entry/cli_pla00121.h"

#include "form/tfrmimptp.h"
#include "host/hostframework.h"

#include <QDateTime>
#include <QVariantList>

using namespace Qt::StringLiterals;

QPointer<TfrmImpTP> frmImpTP;

namespace {

[[noreturn]] void refuseParameters(const QString &why) {
    throw pla::DataError(u"PLA00121: parâmetros inválidos: %1"_s.arg(why));
}

pla::TDateTime menuDateOf(const QVariant &value) {
    if (value.metaType().id() == QMetaType::QDateTime) {
        return pla::TDateTime::fromDateTime(value.toDateTime());
    }
    if (value.metaType().id() == QMetaType::QDate) {
        return pla::TDateTime::fromDate(value.toDate());
    }
    bool ok = false;
    const double days = value.toDouble(&ok);
    if (!ok || value.metaType().id() == QMetaType::QString) {
        refuseParameters(u"a data do cardápio (posição 2) não é uma data."_s);
    }
    return pla::TDateTime(days);
}

quintptr flagAddressOf(const QVariant &value) {
    bool ok = false;
    const qulonglong address = value.toULongLong(&ok);
    if (!ok || value.metaType().id() == QMetaType::QString) {
        refuseParameters(u"o endereço do indicador de importação (posição 3) não é um número."_s);
    }
    if (address == 0) {
        refuseParameters(u"o endereço do indicador de importação (posição 3) é nulo."_s);
    }
    return static_cast<quintptr>(address);
}

// A code of the destination menu: a text with something in it. A Null or a
// number would open the dialog over no destination.
QString destinationCodeOf(const QVariant &value, const QString &what, int position) {
    if (value.metaType().id() != QMetaType::QString) {
        refuseParameters(u"%1 (posição %2) não é um texto."_s.arg(what).arg(position));
    }
    const QString code = value.toString();
    if (code.trimmed().isEmpty()) {
        refuseParameters(u"%1 (posição %2) está em branco."_s.arg(what).arg(position));
    }
    return code;
}

struct DefaultCursorOnExit {
    DefaultCursorOnExit() = default;
    DefaultCursorOnExit(const DefaultCursorOnExit &) = delete;
    DefaultCursorOnExit &operator=(const DefaultCursorOnExit &) = delete;
    ~DefaultCursorOnExit() { pla::fw::setScreenCursor(pla::fw::crDefault); }
};

} // namespace

void CriaImpTP(const QString &CdFilial, const QString &CdServico, pla::TDateTime DtCardapio,
               const QVariant &Importou) {
    bool *const importou = reinterpret_cast<bool *>(flagAddressOf(Importou));
    pla::fw::setScreenCursor(pla::fw::crHourGlass);
    // The default cursor comes back however this ends; the busy animation
    // of the connection is hidden by the dialog's own creation.
    const DefaultCursorOnExit defaultCursor;
    auto *form = pla::fw::CreateForm<TfrmImpTP>();
    frmImpTP = form;
    form->FCdFilial = CdFilial;
    form->FCdServico = CdServico;
    form->FDtCardapio = DtCardapio;
    form->FImportou = importou;
    form->ShowModal(); // the normal cursor while it is open
    form->deleteLater();
}

extern "C" {

void IniProc(const QVariant &params) {
    if (params.isNull()) {
        return;
    }
    if (!params.canConvert<QVariantList>() || params.metaType().id() == QMetaType::QString) {
        refuseParameters(u"é esperada uma lista de quatro valores."_s);
    }
    const QVariantList values = params.toList();
    if (values.size() != 4) {
        refuseParameters(
            u"é esperada uma lista de quatro valores, vieram %1."_s.arg(values.size()));
    }
    // Read in the host's order: date, flag address, service, branch.
    const pla::TDateTime menuDate = menuDateOf(values.at(2));
    const QVariant flag = QVariant::fromValue<qulonglong>(flagAddressOf(values.at(3)));
    const QString service = destinationCodeOf(values.at(1), u"o serviço de destino"_s, 1);
    const QString branch = destinationCodeOf(values.at(0), u"a filial de destino"_s, 0);
    CriaImpTP(branch, service, menuDate, flag);
}

void Initialize() {}

void Finalize() {
    delete frmImpTP.data();
}

} // extern "C"
