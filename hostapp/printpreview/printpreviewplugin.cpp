// libpla_hostprint.so: the host's print preview, loaded on its first use
// (see printpreview.h). Only Qt in here: the pages come painted from the
// host through the functions it passes.

#include "printpreview.h"

#include <QPrintPreviewDialog>
#include <QPrinter>

extern "C" __attribute__((visibility("default"))) void
plaShowPrintPreview(QWidget *parent, const QString &title, const PrintPagesFunction &setUp,
                    const PrintPagesFunction &paint) {
    QPrinter printer(QPrinter::HighResolution);
    setUp(printer);
    QPrintPreviewDialog preview(&printer, parent);
    preview.setWindowTitle(title);
    QObject::connect(&preview, &QPrintPreviewDialog::paintRequested, &preview,
                     [&paint](QPrinter *device) { paint(*device); });
    preview.exec();
}
