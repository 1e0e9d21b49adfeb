// Entry points of the PLA06100 screen module.

#include "entry/cli_pla06100.h"

#include "form/tfrmlogintcard.h"

#include <framework/focustracker.h>
#include <framework/screencursor.h>

#include <memory>

QPointer<TfrmLogIntCard> frmLogIntCard;

void MostraLogIntCard(const pla06100::LogParameters &parameters) {
    // The caller is usually a dialog that is modal itself: it gets back its
    // activation and its focused control when the log closes.
    const pla::fw::ModalGuard backToCaller;
    const pla::fw::NormalCursorScope normalCursor;
    auto form = std::make_unique<TfrmLogIntCard>(parameters, backToCaller.parentWindow());
    frmLogIntCard = form.get();
    form->exec();
}

extern "C" {

void IniProc(const QVariant &params) {
    // Everything is checked before the dialog is made.
    MostraLogIntCard(pla06100::readParameters(params));
}

void Initialize() {}

void Finalize() {
    delete frmLogIntCard.data();
}

} // extern "C"
