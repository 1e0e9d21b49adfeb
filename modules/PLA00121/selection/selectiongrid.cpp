// The dish-type grid: tick and option pictures, ticking one row or all.

#include "form/pictures.h"
#include "form/tfrmimptp.h"

using namespace Qt::StringLiterals;

namespace {

const QString kTickField = u"IDMARCADO"_s;
const QString kOptionField = u"IDOPCCNFMES"_s;
const QString kYes = u"S"_s;
const QString kNo = u"N"_s;

// Covers the cell with the background the grid prepared and copies the
// picture unscaled, 2 pixels in from the left, its olive pixels taking that
// background. A null picture leaves the cell blank.
void drawPictureCell(pla::fw::TDBGrid &grid, const QRect &rect, const QImage &picture) {
    pla::fw::TCanvas &canvas = grid.Canvas();
    canvas.FillRect(rect);
    const int width = picture.isNull() ? 0 : picture.width();
    if (width == 0) {
        return;
    }
    const int height = rect.height();
    canvas.BrushCopy(QRect(rect.left() + 2, rect.top(), width, height), picture,
                     QRect(0, 0, width, height), pla00121::kTransparentOlive);
}

} // namespace

void TfrmImpTP::dbgPadraoDrawColumnCell(pla::fw::TDBGrid &sender, const QRect &rect, int,
                                        pla::fw::TColumn &column, pla::fw::TGridDrawState) {
    // The text of the row being painted, which need not be the current one.
    const QString value = sender.DrawnText(column);
    if (column.FieldName == kTickField) {
        drawPictureCell(sender, rect, value == kYes ? imgCheck->Picture() : imgUncheck->Picture());
    }
    if (column.FieldName == kOptionField) {
        drawPictureCell(sender, rect, value == kYes ? imgX->Picture() : QImage());
    }
}

void TfrmImpTP::dbgPadraoDblClick() {
    if (!cdsCardOrigem->Active() || cdsCardOrigem->IsEmpty()) {
        return;
    }
    if (dbgPadrao->SelectedIndex() != pla::fw::IndiceCol(dbgPadrao, kTickField)) {
        return; // only the tick column toggles
    }
    cdsCardOrigem->Edit();
    pla::TField *tick = cdsCardOrigem->FieldByName(kTickField);
    tick->SetAsString(tick->AsString() == kYes ? kNo : kYes);
    cdsCardOrigem->Post();
}

void TfrmImpTP::dbgPadraoTitleClick(pla::fw::TColumn &column) {
    if (column.FieldName != kTickField) {
        return; // no sorting by other titles
    }
    // With no origin menu loaded there is nothing to tick.
    if (!cdsCardOrigem->Active() || cdsCardOrigem->IsEmpty()) {
        return;
    }
    cdsCardOrigem->First();
    // The first row decides; every row follows it.
    const QString value = cdsCardOrigem->FieldByName(kTickField)->AsString() == kYes ? kNo : kYes;
    while (!cdsCardOrigem->Eof()) {
        cdsCardOrigem->Edit();
        cdsCardOrigem->FieldByName(kTickField)->SetAsString(value);
        cdsCardOrigem->Post();
        cdsCardOrigem->Next();
    }
}

void TfrmImpTP::dbgPadraoKeyDown(int &key, Qt::KeyboardModifiers shift) {
    if (key != Qt::Key_Space) {
        return;
    }
    shift &= ~Qt::KeypadModifier;
    if (shift == Qt::NoModifier) {
        dbgPadraoDblClick();
    } else if (shift == Qt::ControlModifier) {
        const int tickColumn = pla::fw::IndiceCol(dbgPadrao, kTickField);
        if (tickColumn >= 0) {
            dbgPadraoTitleClick(dbgPadrao->Columns()[tickColumn]);
        }
    }
}
