#pragma once

#include <core/tdatetime.h>

#include <QString>
#include <QVariant>

// What the host hands a screen: the destination menu it was opened for.
struct ScreenRequest {
    QString screenCode;
    QString branch;
    QString service;
    pla::TDateTime menuDate;
};

// The parameter array of a screen's IniProc: branch, service, menu date (as
// a day count) and the address of the host's import-done flag, carried as a
// pointer-sized integer.
QVariant screenParameters(const ScreenRequest &request, bool *importDone);

// Runs the screen and returns the flag it left. Errors travel on.
bool runScreen(const ScreenRequest &request);
