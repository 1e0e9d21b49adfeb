#include <framework/eventdispatcher.h>
#include <framework/widgets/colors.h>
#include <framework/widgets/dbgrid.h>

#include <core/clientdataset.h>
#include <core/exceptions.h>

#include <QApplication>
#include <QDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QtTest>

using namespace pla::fw;
using pla::FieldType;
using namespace Qt::StringLiterals;

namespace {

const QColor kOlive(128, 128, 0);

// The dish-type grid of the import screen over four rows, with an edit to
// hold the focus elsewhere.
struct Screen {
    QDialog dialog;
    QLineEdit *other = new QLineEdit(&dialog);
    TDBGrid *grid = new TDBGrid(&dialog);
    QLineEdit *after = new QLineEdit(&dialog);
    pla::TClientDataSet data;
    pla::TDataSource source{&data};

    explicit Screen(const QStringList &columnOrder = {u"IDMARCADO"_s, u"CDTIPOPRAT"_s,
                                                      u"NMTIPOPRAT"_s, u"IDOPCCNFMES"_s}) {
        other->setGeometry(0, 0, 100, 21);
        grid->setGeometry(0, 25, 463, 161);
        after->setGeometry(0, 190, 100, 21);
        dialog.resize(470, 215);
        data.addField({u"IDMARCADO"_s, FieldType::FixedString, 1, u"✓"_s});
        data.addField({u"CDTIPOPRAT"_s, FieldType::String, 4, u"Código"_s});
        data.addField({u"NMTIPOPRAT"_s, FieldType::String, 30, u"Nome"_s});
        data.addField({u"IDOPCCNFMES"_s, FieldType::FixedString, 1, u"Opção"_s});
        data.SetData(packet({u"A"_s, u"B"_s, u"C"_s, u"D"_s}));
        const QHash<QString, int> widths{{u"IDMARCADO"_s, 20},
                                         {u"CDTIPOPRAT"_s, 66},
                                         {u"NMTIPOPRAT"_s, 210},
                                         {u"IDOPCCNFMES"_s, 40}};
        for (const QString &name : columnOrder) {
            TColumn column;
            column.FieldName = name;
            column.Width = widths.value(name);
            grid->Columns().Add(column);
        }
        grid->SetDataSource(&source);
    }

    static pla::DataPacket packet(const QStringList &names) {
        pla::DataPacket result({{u"IDMARCADO"_s, FieldType::FixedString, 1},
                                {u"CDTIPOPRAT"_s, FieldType::String, 4},
                                {u"NMTIPOPRAT"_s, FieldType::String, 30},
                                {u"IDOPCCNFMES"_s, FieldType::FixedString, 1}});
        int code = 1;
        for (const QString &name : names)
            result.appendRow({u"N"_s, u"%1"_s.arg(code++, 4, 10, QLatin1Char('0')), name, u"N"_s});
        return result;
    }

    bool show() {
        dialog.show();
        dialog.activateWindow();
        return QTest::qWaitForWindowActive(&dialog);
    }

    QColor highlight() const {
        return grid->palette().color(QPalette::Active, QPalette::Highlight);
    }
    QImage grab() const { return grid->viewport()->grab().toImage(); }
    QString currentName() const { return data.FieldByName(u"NMTIPOPRAT"_s)->AsString(); }
};

// 16 x 16 olive picture with a black square in the middle.
QImage picture() {
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(kOlive);
    for (int y = 4; y < 12; ++y)
        for (int x = 4; x < 12; ++x)
            image.setPixelColor(x, y, Qt::black);
    return image;
}

} // namespace

class TestDBGrid : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void drawHandlerPaintsOverTheDefaultDrawing() {
        Screen screen;
        QVERIFY(screen.show());
        screen.other->setFocus(); // the selection must show without focus too
        screen.data.MoveTo(1);
        QHash<QPair<int, int>, QColor> brushes;
        screen.grid->OnDrawColumnCell = [&](TDBGrid &sender, const QRect &rect, int dataCol,
                                            TColumn &column, TGridDrawState state) {
            QCOMPARE(&sender, screen.grid);
            QCOMPARE(column.FieldName, sender.Columns()[dataCol].FieldName);
            const int row = sender.rowAt(rect.center().y());
            QCOMPARE(bool(state & gdSelected), row == 1);
            brushes.insert({row, dataCol}, sender.Canvas().Brush().Color());
            if (dataCol == 2) { // a magenta strip at the name's left edge
                sender.Canvas().Brush().SetColor(Qt::magenta);
                sender.Canvas().FillRect(QRect(rect.topLeft(), QSize(4, rect.height())));
            }
        };
        const QImage image = screen.grab();
        QCOMPARE(brushes.size(), 4 * 4);
        for (int row = 0; row < 4; ++row) {
            const QColor expected = row == 1 ? screen.highlight() : clInfoBk();
            for (int col = 0; col < 4; ++col)
                QCOMPARE(brushes.value({row, col}), expected);
            const QRect name = screen.grid->cellRect(row, 2);
            QCOMPARE(image.pixelColor(name.left() + 1, name.center().y()), QColor(Qt::magenta));
            // The default drawing stays where the handler drew nothing.
            QCOMPARE(image.pixelColor(name.right() - 1, name.top() + 1), expected);
        }
    }

    void brushCopyReplacesTheTransparentColour() {
        Screen screen;
        QVERIFY(screen.show());
        screen.data.MoveTo(2);
        const QImage source = picture();
        screen.grid->OnDrawColumnCell = [&](TDBGrid &sender, const QRect &rect, int,
                                            TColumn &column, TGridDrawState) {
            if (column.FieldName != u"IDMARCADO"_s)
                return;
            TCanvas &canvas = sender.Canvas();
            canvas.FillRect(rect);
            const int h = rect.height();
            canvas.BrushCopy(QRect(rect.left() + 2, rect.top(), 16, h), source, QRect(0, 0, 16, h),
                             fromTColor(32896));
        };
        const QImage image = screen.grab();
        for (int row : {1, 2}) {
            const QColor background = row == 2 ? screen.highlight() : clInfoBk();
            const QRect cell = screen.grid->cellRect(row, 0);
            QCOMPARE(image.pixelColor(cell.left(), cell.top() + 8), background);     // FillRect
            QCOMPARE(image.pixelColor(cell.left() + 3, cell.top() + 1), background); // was olive
            QCOMPARE(image.pixelColor(cell.left() + 2 + 8, cell.top() + 8), QColor(Qt::black));
        }
    }

    void failingDrawHandlerIsReportedOnceUntilNewRows() {
        Screen screen;
        QVERIFY(screen.show());
        QStringList reported;
        const ErrorSink previous = setErrorSink([&](const QString &m) { reported.append(m); });
        int calls = 0;
        screen.grid->OnDrawColumnCell = [&](TDBGrid &, const QRect &, int, TColumn &,
                                            TGridDrawState) {
            ++calls;
            throw pla::DataError(u"Imagem ausente."_s);
        };
        screen.grab();
        screen.grab();
        QCOMPARE(reported, QStringList{u"Imagem ausente."_s});
        QCOMPARE(calls, 1);
        screen.data.SetData(Screen::packet({u"X"_s}));
        screen.grab();
        setErrorSink(previous);
        QCOMPARE(reported.size(), 2);
    }

    void selectedColumnFollowsClicksTabAndArrows() {
        Screen screen;
        QVERIFY(screen.show());
        QCOMPARE(screen.grid->SelectedIndex(), 0);
        const QRect cell = screen.grid->cellRect(2, 1);
        QTest::mouseClick(screen.grid->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(screen.grid->SelectedIndex(), 1);
        QCOMPARE(screen.data.RecNo(), 2);
        QCOMPARE(QApplication::focusWidget(), screen.grid);

        QTest::keyClick(screen.grid, Qt::Key_Tab);
        QCOMPARE(screen.grid->SelectedIndex(), 2);
        QTest::keyClick(screen.grid, Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(screen.grid->SelectedIndex(), 1);
        QTest::keyClick(screen.grid, Qt::Key_Right);
        QTest::keyClick(screen.grid, Qt::Key_Right);
        QCOMPARE(screen.grid->SelectedIndex(), 3);
        QCOMPARE(screen.data.RecNo(), 2);          // still the same row
        QTest::keyClick(screen.grid, Qt::Key_Tab); // past the last column: next control
        QCOMPARE(QApplication::focusWidget(), screen.after);
    }

    void titleClickNamesTheColumnAndSortsNothing() {
        Screen screen;
        QVERIFY(screen.show());
        screen.data.MoveTo(1);
        QStringList clicked;
        screen.grid->OnTitleClick = [&](TColumn &column) { clicked.append(column.FieldName); };
        QHeaderView *header = screen.grid->horizontalHeader();
        for (int section : {2, 0}) {
            const QPoint at(header->sectionViewportPosition(section) + 5, header->height() / 2);
            QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, at);
        }
        QCOMPARE(clicked, (QStringList{u"NMTIPOPRAT"_s, u"IDMARCADO"_s}));
        QCOMPARE(screen.data.RecNo(), 1);
        QCOMPARE(screen.grid->model()->index(0, 2).data().toString(), u"A"_s);
        QCOMPARE(screen.grid->model()->headerData(0, Qt::Horizontal).toString(), u"✓"_s);
    }

    void keyDownRunsBeforeTheGrid_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<bool>("swallow"); // the handler sets the key to 0
        QTest::addColumn<int>("rowAfter");
        QTest::newRow("Space") << int(Qt::Key_Space) << int(Qt::NoModifier) << false << 1;
        QTest::newRow("Ctrl+Space") << int(Qt::Key_Space) << int(Qt::ControlModifier) << false << 1;
        QTest::newRow("Down handled by the grid")
            << int(Qt::Key_Down) << int(Qt::NoModifier) << false << 2;
        QTest::newRow("Down swallowed") << int(Qt::Key_Down) << int(Qt::NoModifier) << true << 1;
    }

    void keyDownRunsBeforeTheGrid() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(bool, swallow);
        QFETCH(int, rowAfter);
        Screen screen;
        QVERIFY(screen.show());
        screen.grid->setFocus();
        screen.data.MoveTo(1);
        QList<QPair<int, int>> seen; // key, shift; and the row the handler saw
        int rowInHandler = -1;
        screen.grid->OnKeyDown = [&](int &k, Qt::KeyboardModifiers shift) {
            if (k == Qt::Key_Control)
                return; // the modifier's own key press comes first
            seen.append({k, int(shift)});
            rowInHandler = screen.data.RecNo();
            if (swallow)
                k = 0;
        };
        QTest::keyClick(screen.grid, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(seen, (QList<QPair<int, int>>{{key, modifiers}}));
        QCOMPARE(rowInHandler, 1);
        QCOMPARE(screen.data.RecNo(), rowAfter);
        QVERIFY(screen.grid->selectionModel()->isRowSelected(rowAfter, {}));
    }

    void currentRowFollowsTheDataset() {
        Screen screen;
        QVERIFY(screen.show());
        screen.data.MoveTo(3);
        QCOMPARE(screen.grid->currentIndex().row(), 3);
        QVERIFY(screen.grid->selectionModel()->isRowSelected(3, {}));

        QTest::mouseClick(screen.grid->viewport(), Qt::LeftButton, {},
                          screen.grid->cellRect(1, 2).center());
        QCOMPARE(screen.currentName(), u"B"_s);
        QTest::keyClick(screen.grid, Qt::Key_Down);
        QCOMPARE(screen.currentName(), u"C"_s);

        screen.data.Edit();
        screen.data.FieldByName(u"IDMARCADO"_s)->SetAsString(u"S"_s);
        screen.data.Post();
        QCOMPARE(screen.grid->model()->index(2, 0).data().toString(), u"S"_s);

        screen.data.SetData(Screen::packet({u"X"_s, u"Y"_s}));
        QCOMPARE(screen.grid->model()->rowCount(), 2);
        QCOMPARE(screen.grid->currentIndex().row(), screen.data.RecNo());
        screen.data.Close();
        QCOMPARE(screen.grid->model()->rowCount(), 0);
    }

    void doubleClickRunsOnceAndEditsNothing() {
        Screen screen;
        QVERIFY(screen.show());
        int clicks = 0;
        screen.grid->OnDblClick = [&](TDBGrid &sender) {
            QCOMPARE(&sender, screen.grid);
            ++clicks;
        };
        const QPoint at = screen.grid->cellRect(0, 2).center();
        QTest::mouseDClick(screen.grid->viewport(), Qt::LeftButton, {}, at);
        QCOMPARE(clicks, 1);
        QTest::keyClick(screen.grid, Qt::Key_F2);
        QTest::keyClicks(screen.grid, u"Z"_s);
        QVERIFY(!screen.grid->viewport()->findChild<QLineEdit *>()); // no cell editor
        QCOMPARE(screen.grid->model()->index(0, 2).data().toString(), u"A"_s);
    }

    // Inside an update the grid keeps showing the columns it had, even while
    // it paints; the outermost EndUpdate shows the changes, widths included.
    void columnChangesInsideAnUpdateShowAtItsEnd() {
        Screen screen;
        QVERIFY(screen.show());
        TColumns &columns = screen.grid->Columns();
        QHeaderView *header = screen.grid->horizontalHeader();
        columns.BeginUpdate();
        columns.Clear();
        columns.BeginUpdate();
        screen.grid->grab(); // painting what it shows, with no column behind it
        TColumn name;
        name.FieldName = u"NMTIPOPRAT"_s;
        name.Width = 150;
        columns.Add(name);
        TColumn code;
        code.FieldName = u"CDTIPOPRAT"_s;
        code.Width = 50;
        columns.Add(code);
        columns.EndUpdate();
        QCOMPARE(header->count(), 4);
        QCOMPARE(screen.grid->model()->columnCount(), 4); // the model agrees with its view
        columns.EndUpdate();
        QCOMPARE(header->count(), 2);
        QCOMPARE(header->sectionSize(0), 150);
        QCOMPARE(header->sectionSize(1), 50);
        QCOMPARE(screen.grid->model()->index(1, 0).data().toString(), u"B"_s);
        QCOMPARE(screen.grid->model()->headerData(1, Qt::Horizontal).toString(), u"Código"_s);
        QVERIFY_THROWS_EXCEPTION(pla::ProgrammingError, columns.EndUpdate());
    }

    void indiceColFindsTheColumnWhereverItStands_data() {
        QTest::addColumn<QStringList>("order");
        QTest::addColumn<QString>("field");
        QTest::addColumn<int>("index");
        const QStringList usual{u"IDMARCADO"_s, u"CDTIPOPRAT"_s, u"NMTIPOPRAT"_s, u"IDOPCCNFMES"_s};
        const QStringList moved{u"CDTIPOPRAT"_s, u"NMTIPOPRAT"_s, u"IDOPCCNFMES"_s, u"IDMARCADO"_s};
        QTest::newRow("first") << usual << u"IDMARCADO"_s << 0;
        QTest::newRow("moved last") << moved << u"IDMARCADO"_s << 3;
        QTest::newRow("option") << moved << u"IDOPCCNFMES"_s << 2;
        QTest::newRow("case-sensitive") << usual << u"idmarcado"_s << -1;
        QTest::newRow("no such column") << QStringList{u"CDTIPOPRAT"_s} << u"IDMARCADO"_s << -1;
    }

    void indiceColFindsTheColumnWhereverItStands() {
        QFETCH(QStringList, order);
        QFETCH(QString, field);
        QFETCH(int, index);
        Screen screen(order);
        QCOMPARE(IndiceCol(screen.grid, field), index);
        if (index >= 0)
            QCOMPARE(screen.grid->Columns()[index].FieldName, field);
    }
};

QTEST_MAIN(TestDBGrid)
#include "tst_widgets_dbgrid.moc"
