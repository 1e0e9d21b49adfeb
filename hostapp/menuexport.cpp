#include "menuexport.h"

#include <core/exceptions.h>

#include <QSaveFile>

using namespace Qt::StringLiterals;

pla::menusheet::Sheet menuSheet(const MenuData &menu, const QString &branchName,
                                const QString &serviceName) {
    pla::menusheet::Sheet sheet;
    sheet.branch = menu.key.branch;
    sheet.branchName = branchName;
    sheet.service = menu.key.service;
    sheet.serviceName = serviceName;
    sheet.month = menu.key.month;
    for (const MenuColumn &column : menu.columns) {
        sheet.columns.append(
            {column.dishType, column.sequence, column.option, column.dishTypeName});
    }
    for (int day = 0; day < menu.dayCount(); ++day) {
        pla::menusheet::Day row;
        row.date = menu.day(day);
        if (menu.diners.at(day) >= 0) {
            row.diners = menu.diners.at(day);
        }
        for (int column = 0; column < menu.columns.size(); ++column) {
            row.dishes.append(menu.dish(day, column).code);
        }
        sheet.days.append(row);
    }
    return sheet;
}

void writeMenuSheet(const pla::menusheet::Sheet &sheet, const QString &path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(pla::menusheet::write(sheet)) < 0 ||
        !file.commit()) {
        throw pla::DataError(u"Não foi possível gravar o arquivo %1 (%2): confira se a pasta "
                             "existe e se você pode gravar nela."_s.arg(path, file.errorString()));
    }
}
