#pragma once

#include "menucatalog.h"

class QWidget;

// The log of a past import, as the server kept it: opened in the log
// viewer PLA06100 as a consultation (its fourth element false). An import
// without observations, one that was not done, or one whose log was not
// kept gets a message that says which instead.
class KeptLogOpener {
public:
    // The viewer's screen code.
    static const QString kLogViewer;

    explicit KeptLogOpener(MenuCatalog catalog);

    // Why there is no log to open for the entry; empty when there is one.
    static QString missingReason(const ImportLogEntry &entry);

    // Opens the entry's log or says why it cannot; errors are shown.
    void open(const ImportLogEntry &entry) const;

private:
    MenuCatalog m_catalog;
};
