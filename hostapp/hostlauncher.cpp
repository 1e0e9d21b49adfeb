#include "hostlauncher.h"

#include <framework/moduleloader.h>

#include <QVariantList>

QVariant screenParameters(const ScreenRequest &request, bool *importDone) {
    return QVariantList{
        request.branch,
        request.service,
        request.menuDate.value(),
        QVariant::fromValue<qulonglong>(reinterpret_cast<quintptr>(importDone)),
    };
}

bool runScreen(const ScreenRequest &request) {
    bool importDone = false;
    pla::fw::LoadBPL(request.screenCode, screenParameters(request, &importDone));
    return importDone;
}
