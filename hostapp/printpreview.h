#pragma once

// The print preview lives in a plug-in of its own, libpla_hostprint.so
// beside the host's private libraries, loaded the first time a user prints:
// the printing support it links (and the printer back ends that pulls in)
// stays out of the host's memory until then. PDF export needs no printer
// and runs without it.

#include <functional>

class QPagedPaintDevice;
class QString;
class QWidget;

// Paints on (or sets up) the printer of the preview.
using PrintPagesFunction = std::function<void(QPagedPaintDevice &device)>;

// Shows, modal over parent, the preview of the pages `paint` draws on a
// printer that `setUp` has set up (page size, margins); from it the user
// prints. Throws pla::DataError naming the plug-in when it cannot be loaded.
void showPrintPreview(QWidget *parent, const QString &title, const PrintPagesFunction &setUp,
                      const PrintPagesFunction &paint);

// The plug-in's entry, with C linkage, and the name it is found by.
using PrintPreviewEntry = void (*)(QWidget *parent, const QString &title,
                                   const PrintPagesFunction &setUp,
                                   const PrintPagesFunction &paint);
inline constexpr char kPrintPreviewPlugin[] = "libpla_hostprint.so";
inline constexpr char kPrintPreviewEntryName[] = "plaShowPrintPreview";
