/*
 * Compares TPanel and TBevel with a computed picture, pixel by pixel. Each test gives the widget
 * three known palette colours, sets the properties of one data row, grabs the widget into an image
 * and hands firstWrongPixel a function that returns the colour wanted at a point. An empty answer
 * passes the row; otherwise the answer is the failure message. The panel test works its rings out
 * from the properties, while the bevel test reads its two lines from the row.
 */
#include <framework/widgets/panel.h>

#include <QImage>
#include <QPalette>
#include <QtTest>

#include <functional>

using namespace pla::fw;
using namespace Qt::StringLiterals;

namespace {

// Three clearly different greys, so that swapped light and dark edges, or an edge left undrawn,
// cannot pass for one another.
const QColor kLight(250, 250, 250);
const QColor kDark(60, 60, 60);
const QColor kFace(200, 200, 200);

// Call it before the grab. Auto-fill paints the Window colour behind whatever the widget draws,
// which is why kFace is expected wherever no edge runs.
void paintWith(QWidget &widget) {
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Light, kLight);
    palette.setColor(QPalette::Dark, kDark);
    palette.setColor(QPalette::Window, kFace);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
}

// The colour each pixel of a ring at `ring` takes: the top and left edges
// in the first colour, the bottom and right ones in the second, which also
// takes the top-right and bottom-left corners.
QColor ringPixel(const QRect &ring, const QPoint &at, const QColor &first, const QColor &second) {
    // QRect's right() and bottom() are the last pixels inside: for a 23 x 11 ring at the origin
    // they are 22 and 10. Testing them first is what gives the two shared corners the second
    // colour.
    if (at.y() == ring.bottom() || at.x() == ring.right())
        return second;
    return first;
}

// The first pixel of image that differs from expected(at), described; empty
// when every pixel is as expected.
QString firstWrongPixel(const QImage &image, const std::function<QColor(QPoint)> &expected) {
    // Scans row by row, so the pixel reported is the leftmost wrong one in the topmost wrong row.
    // Image coordinates serve as widget coordinates, which holds at a device pixel ratio of 1.
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QColor wanted = expected(QPoint(x, y));
            if (image.pixelColor(x, y) != wanted)
                return u"pixel (%1, %2) is %3, expected %4"_s.arg(x).arg(y).arg(
                    image.pixelColor(x, y).name(), wanted.name());
        }
    }
    return {};
}

// The contains() test is needed because an edge's coordinate alone also matches points beyond its
// ends: for a ring from (2, 2) to (20, 8), the point (2, 0) has the left edge's x but lies
// outside.
bool onRing(const QRect &ring, const QPoint &at) {
    return ring.contains(at) && (at.x() == ring.left() || at.x() == ring.right() ||
                                 at.y() == ring.top() || at.y() == ring.bottom());
}

} // namespace

// QtTest runs each private slot as a test, and calls the slot of the same name ending in _data
// first to get its rows.
class TestPanel : public QObject {
    Q_OBJECT

private Q_SLOTS:
    // Every pixel of the panel: on a bevel's ring its colour, elsewhere
    // the face, so that a ring one pixel off or one pixel short shows.
    void bevelsDrawOnePixelRings_data() {
        // The cuts travel as int and are cast back in the test; QFETCH has to name the same type
        // as the column.
        QTest::addColumn<int>("outer");
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("border");
        // The border of 3 is there to show that a border width by itself draws nothing.
        QTest::newRow("no bevel: the face only")
            << int(TBevelCut::bvNone) << int(TBevelCut::bvNone) << 3;
        QTest::newRow("raised") << int(TBevelCut::bvRaised) << int(TBevelCut::bvNone) << 0;
        QTest::newRow("lowered") << int(TBevelCut::bvLowered) << int(TBevelCut::bvNone) << 0;
        QTest::newRow("lowered inside a border (the grid's panel)")
            << int(TBevelCut::bvNone) << int(TBevelCut::bvLowered) << 2;
        // On the 23 x 11 panel the raised ring covers the whole rectangle, the border takes one
        // more pixel, and the lowered ring is 19 x 7 at (2, 2).
        QTest::newRow("raised ring, border, lowered ring")
            << int(TBevelCut::bvRaised) << int(TBevelCut::bvLowered) << 1;
    }
    void bevelsDrawOnePixelRings() {
        QFETCH(int, outer);
        QFETCH(int, inner);
        QFETCH(int, border);
        TPanel panel;
        paintWith(panel);
        panel.SetBevelOuter(TBevelCut(outer));
        panel.SetBevelInner(TBevelCut(inner));
        panel.SetBorderWidth(border);
        // Sides of different length, so that a width used for a height shows up.
        panel.resize(23, 11);
        const QImage image = panel.grab().toImage();

        struct Ring {
            QRect rect;
            TBevelCut cut;
        };
        QList<Ring> rings;
        QRect rect = panel.rect();
        // An outer bevel uses up one pixel on every side only when it is drawn; without one the
        // border starts at the panel's own edge.
        if (TBevelCut(outer) != TBevelCut::bvNone) {
            rings.append({rect, TBevelCut(outer)});
            rect.adjust(1, 1, -1, -1);
        }
        // The border lies between the two bevels, so this inset has to come after the outer ring
        // and before the inner one.
        rect.adjust(border, border, -border, -border);
        if (TBevelCut(inner) != TBevelCut::bvNone)
            rings.append({rect, TBevelCut(inner)});

        const QString wrong = firstWrongPixel(image, [&rings](QPoint at) {
            QColor expected = kFace;
            for (const Ring &ring : rings) {
                if (onRing(ring.rect, at)) {
                    // Raised means light on the top and left and dark on the bottom and right;
                    // lowered swaps the two.
                    const bool raised = ring.cut == TBevelCut::bvRaised;
                    expected =
                        ringPixel(ring.rect, at, raised ? kLight : kDark, raised ? kDark : kLight);
                }
            }
            return expected;
        });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }

    // A separating line is two pixels thick: dark then light for a lowered
    // line, the reverse for a raised one, along its whole edge.
    void lineShapesDrawTwoPixelLines_data() {
        QTest::addColumn<int>("shape");
        QTest::addColumn<int>("style");
        // "first" is the line nearer the top or left, whichever edge the shape names. At the
        // bottom of a bevel 8 high the lines are therefore rows 6 and 7, and at the right of one
        // 20 wide columns 18 and 19.
        QTest::addColumn<QRect>("first");
        QTest::addColumn<QRect>("second");
        const int bottom = int(TBevel::Shape::bsBottomLine);
        const int right = int(TBevel::Shape::bsRightLine);
        const int lowered = int(TBevelCut::bvLowered);
        const int raised = int(TBevelCut::bvRaised);
        // The bevel is 20 x 8.
        QTest::newRow("bottom, lowered")
            << bottom << lowered << QRect(0, 6, 20, 1) << QRect(0, 7, 20, 1);
        QTest::newRow("bottom, raised")
            << bottom << raised << QRect(0, 6, 20, 1) << QRect(0, 7, 20, 1);
        QTest::newRow("top, lowered")
            << int(TBevel::Shape::bsTopLine) << lowered << QRect(0, 0, 20, 1) << QRect(0, 1, 20, 1);
        QTest::newRow("left, lowered")
            << int(TBevel::Shape::bsLeftLine) << lowered << QRect(0, 0, 1, 8) << QRect(1, 0, 1, 8);
        QTest::newRow("right, raised")
            << right << raised << QRect(18, 0, 1, 8) << QRect(19, 0, 1, 8);
    }
    void lineShapesDrawTwoPixelLines() {
        QFETCH(int, shape);
        QFETCH(int, style);
        QFETCH(QRect, first);
        QFETCH(QRect, second);
        TBevel bevel;
        paintWith(bevel);
        bevel.SetShape(TBevel::Shape(shape));
        bevel.SetStyle(TBevelCut(style));
        bevel.resize(20, 8);
        const QImage image = bevel.grab().toImage();
        const bool raised = TBevelCut(style) == TBevelCut::bvRaised;
        const QString wrong = firstWrongPixel(image, [&](QPoint at) {
            // Anything outside the two lines has to be face, so a line on the wrong edge or a
            // third line fails as well.
            return first.contains(at)    ? (raised ? kLight : kDark)
                   : second.contains(at) ? (raised ? kDark : kLight)
                                         : kFace;
        });
        QVERIFY2(wrong.isEmpty(), qPrintable(wrong));
    }
};

// Supplies main() with the application object that widgets need. The .moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestPanel)
#include "tst_widgets_panel.moc"
