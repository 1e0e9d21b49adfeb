#include "printpreview.h"

#include <core/exceptions.h>

#include <QString>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace {

// Loaded once and kept: the preview is asked for again in the same session.
// dlopen is called from the host's own code, so that the plug-in is looked
// for where the host's RUNPATH finds its private libraries.
PrintPreviewEntry previewEntry() {
    static PrintPreviewEntry entry = nullptr;
    if (entry) {
        return entry;
    }
    void *handle = dlopen(kPrintPreviewPlugin, RTLD_NOW | RTLD_LOCAL);
    if (handle) {
        entry = reinterpret_cast<PrintPreviewEntry>(dlsym(handle, kPrintPreviewEntryName));
    }
    if (!entry) {
        const char *why = dlerror();
        throw pla::DataError(
            u"Não foi possível carregar a impressão (%1): %2. Reinstale o pla-host."_s.arg(
                QString::fromLatin1(kPrintPreviewPlugin),
                why ? QString::fromLocal8Bit(why)
                    : u"o arquivo não tem a função %1"_s.arg(
                          QString::fromLatin1(kPrintPreviewEntryName))));
    }
    return entry;
}

} // namespace

void showPrintPreview(QWidget *parent, const QString &title, const PrintPagesFunction &setUp,
                      const PrintPagesFunction &paint) {
    previewEntry()(parent, title, setUp, paint);
}
