// The grid of the log rows, the filter by kind and the counts.

#include "form/tfrmlogintcard.h"

#include <framework/eventdispatcher.h>

#include <QFontMetrics>
#include <QHeaderView>
#include <QSet>

using namespace Qt::StringLiterals;

namespace {

constexpr int kCellPadding = 16;

const QString kCode = u"IDNUMERRO"_s;

QString filterFor(int choice) {
    switch (choice) {
    case TfrmLogIntCard::FiltroNaoCadastrados:
        return u"IDNUMERRO = '%1'"_s.arg(pla06100::kDishMissing);
    case TfrmLogIntCard::FiltroOutroNome:
        return u"IDNUMERRO = '%1'"_s.arg(pla06100::kNameDiffers);
    default:
        return {};
    }
}

// "3 pratos, 12 ocorrências": a dish is reported once for every day it is on
// the menu, so dishes and rows are counted apart.
QString dishesAndRows(int dishes, int rows) {
    if (dishes == 0) {
        return u"nenhum"_s;
    }
    const QString dishText = dishes == 1 ? u"1 prato"_s : u"%1 pratos"_s.arg(dishes);
    return rows == 1 ? dishText + u", 1 ocorrência"_s : dishText + u", %1 ocorrências"_s.arg(rows);
}

} // namespace

void TfrmLogIntCard::LoadLog(const pla::DataPacket &log) {
    cdsLogIntCard->SetData(log);
    SizeColumns();
    ShowCounts();
    ShowShownCount();
}

void TfrmLogIntCard::cdsLogIntCardCalcFields(pla::TClientDataSet &dataSet) {
    dataSet.FieldByName(u"DSOBSERV"_s)
        ->SetValue(pla06100::observationText(dataSet.FieldByName(kCode)->AsString()));
}

// The destination day as dd/MM/yyyy whatever the host's locale: the log
// is compared with menus printed that way.
void TfrmLogIntCard::cdsLogIntCardDTCARDESTLOGGetText(pla::TField &sender, QString &text,
                                                      bool displayText) {
    Q_UNUSED(displayText);
    text = sender.IsNull() ? QString() : sender.AsDateTime().toDate().toString(u"dd/MM/yyyy"_s);
}

void TfrmLogIntCard::cbxFiltroChange() {
    pla::fw::runHandler([this] { ApplyFilter(); });
}

void TfrmLogIntCard::ApplyFilter() {
    const QString filter = filterFor(cbxFiltro->currentIndex());
    cdsLogIntCard->SetFiltered(false);
    cdsLogIntCard->SetFilter(filter);
    cdsLogIntCard->SetFiltered(!filter.isEmpty());
    ShowShownCount();
}

// Over the whole log, whatever the filter.
void TfrmLogIntCard::ShowCounts() {
    const pla::DataPacket log = cdsLogIntCard->Data();
    const int codeColumn = log.fieldIndex(kCode);
    const int dishColumn = log.fieldIndex(u"CDPRATLOG"_s);
    QSet<QString> missingDishes;
    QSet<QString> renamedDishes;
    int missingRows = 0;
    int renamedRows = 0;
    for (const QVariantList &row : log.rows()) {
        const QString code = row.at(codeColumn).toString().trimmed();
        const QString dish = row.at(dishColumn).toString().trimmed();
        if (code == pla06100::kDishMissing) {
            missingDishes.insert(dish);
            ++missingRows;
        } else if (code == pla06100::kNameDiffers) {
            renamedDishes.insert(dish);
            ++renamedRows;
        }
    }
    lblQtdeNaoCadastrados->setText(u"Pratos não cadastrados no destino: "_s +
                                   dishesAndRows(int(missingDishes.size()), missingRows));
    lblQtdeOutroNome->setText(u"Pratos com outro nome no destino: "_s +
                              dishesAndRows(int(renamedDishes.size()), renamedRows));
}

void TfrmLogIntCard::ShowShownCount() {
    const int total = int(cdsLogIntCard->Data().rows().size());
    const int shown = cdsLogIntCard->RecordCount();
    if (total == 0) {
        lblExibindo->setText(u"Nenhuma observação no log."_s);
    } else if (shown == total) {
        lblExibindo->setText(total == 1 ? u"1 observação"_s : u"%1 observações"_s.arg(total));
    } else {
        lblExibindo->setText(u"Exibindo %1 de %2 observações"_s.arg(shown).arg(total));
    }
}

// Each column as wide as its title and the widest text it shows over the
// whole log (the last one takes what is left), so that nothing is clipped.
void TfrmLogIntCard::SizeColumns() {
    const QFontMetrics cells(dbgLog->font());
    const QFontMetrics titles(dbgLog->TitleFont());
    pla::fw::TColumns &columns = dbgLog->Columns();
    for (int i = 0; i < columns.Count(); ++i) {
        pla::fw::TColumn &column = columns[i];
        int width = titles.horizontalAdvance(column.Title.Caption);
        const pla::TField *field = dbgLog->fieldOf(column);
        for (int row = 0; field != nullptr && row < cdsLogIntCard->RecordCount(); ++row) {
            width = std::max(
                width, cells.horizontalAdvance(cdsLogIntCard->displayTextAt(row, field->Index())));
        }
        column.Width = width + kCellPadding;
    }
    columns.Changed();
}

// A log is read by rows: Tab and Shift+Tab leave the grid at once instead
// of walking through its columns.
void TfrmLogIntCard::dbgLogKeyDown(int &key, Qt::KeyboardModifiers shift) {
    if (key == Qt::Key_Tab && !(shift & Qt::ShiftModifier)) {
        dbgLog->SetSelectedIndex(dbgLog->Columns().Count() - 1);
    } else if (key == Qt::Key_Backtab || key == Qt::Key_Tab) {
        dbgLog->SetSelectedIndex(0);
    }
}
