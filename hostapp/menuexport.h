#pragma once

#include "menucatalog.h"

#include <core/menusheet.h>

// The month on screen as a menu sheet, the format `pla-admin import menus`
// loads: every day of the month with its diners and the dish codes of each
// column, the columns with their dish type, sequence and option.
pla::menusheet::Sheet menuSheet(const MenuData &menu, const QString &branchName,
                                const QString &serviceName);

// Writes the sheet as CSV (";", UTF-8 with its mark, as spreadsheets on a
// Portuguese desktop read it); DataError naming the file when it cannot.
void writeMenuSheet(const pla::menusheet::Sheet &sheet, const QString &path);
