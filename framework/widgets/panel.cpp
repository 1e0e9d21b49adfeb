#include "panel.h"

#include <QPainter>

namespace pla::fw {

namespace {

// Lines one pixel thick, filled as rectangles: the same pixels as a drawn
// line of a 1-pixel pen, at a fraction of the cost of stroking it.
void horizontalLine(QPainter &painter, int left, int right, int y, const QColor &color) {
    painter.fillRect(QRect(QPoint(left, y), QPoint(right, y)), color);
}

void verticalLine(QPainter &painter, int x, int top, int bottom, const QColor &color) {
    painter.fillRect(QRect(QPoint(x, top), QPoint(x, bottom)), color);
}

// One bevel ring: light on the top-left edges and dark on the bottom-right
// for a raised cut, the other way round for a lowered one.
void drawBevel(QPainter &painter, QRect rect, TBevelCut cut, const QPalette &palette) {
    if (cut == TBevelCut::bvNone)
        return;
    const QColor light = palette.color(QPalette::Light);
    const QColor dark = palette.color(QPalette::Dark);
    const QColor topLeft = cut == TBevelCut::bvRaised ? light : dark;
    const QColor bottomRight = cut == TBevelCut::bvRaised ? dark : light;
    horizontalLine(painter, rect.left(), rect.right(), rect.top(), topLeft);
    verticalLine(painter, rect.left(), rect.top(), rect.bottom(), topLeft);
    horizontalLine(painter, rect.left(), rect.right(), rect.bottom(), bottomRight);
    verticalLine(painter, rect.right(), rect.top(), rect.bottom(), bottomRight);
}

} // namespace

TPanel::TPanel(QWidget *parent)
    : QFrame(parent) {
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
}

void TPanel::SetBevelOuter(TBevelCut cut) {
    m_outer = cut;
    update();
}

void TPanel::SetBevelInner(TBevelCut cut) {
    m_inner = cut;
    update();
}

void TPanel::SetBorderWidth(int width) {
    m_borderWidth = qMax(0, width);
    update();
}

int TPanel::frameThickness() const {
    return (m_outer != TBevelCut::bvNone ? 1 : 0) + m_borderWidth +
           (m_inner != TBevelCut::bvNone ? 1 : 0);
}

void TPanel::paintEvent(QPaintEvent *event) {
    // The background is filled before this runs (autoFillBackground); a
    // panel with no frame and no bevel has nothing more to draw, and most
    // panels are such, only holding their controls.
    if (frameShape() != QFrame::NoFrame)
        QFrame::paintEvent(event);
    if (m_outer == TBevelCut::bvNone && m_inner == TBevelCut::bvNone)
        return;
    QPainter painter(this);
    QRect ring = rect();
    drawBevel(painter, ring, m_outer, palette());
    if (m_outer != TBevelCut::bvNone)
        ring.adjust(1, 1, -1, -1);
    ring.adjust(m_borderWidth, m_borderWidth, -m_borderWidth, -m_borderWidth);
    drawBevel(painter, ring, m_inner, palette());
}

TBevel::TBevel(QWidget *parent)
    : QWidget(parent) {}

void TBevel::SetShape(Shape shape) {
    m_shape = shape;
    update();
}

void TBevel::SetStyle(TBevelCut style) {
    m_style = style;
    update();
}

void TBevel::paintEvent(QPaintEvent *) {
    QPainter painter(this);
    const QColor dark = palette().color(QPalette::Dark);
    const QColor light = palette().color(QPalette::Light);
    // A lowered line is a dark line over a light one; raised, the reverse.
    const QColor first = m_style == TBevelCut::bvRaised ? light : dark;
    const QColor second = m_style == TBevelCut::bvRaised ? dark : light;
    const QRect r = rect();
    auto horizontal = [&](int y) {
        horizontalLine(painter, r.left(), r.right(), y, first);
        horizontalLine(painter, r.left(), r.right(), y + 1, second);
    };
    auto vertical = [&](int x) {
        verticalLine(painter, x, r.top(), r.bottom(), first);
        verticalLine(painter, x + 1, r.top(), r.bottom(), second);
    };
    switch (m_shape) {
    case Shape::bsTopLine:
        horizontal(r.top());
        break;
    case Shape::bsBottomLine:
        horizontal(r.bottom() - 1);
        break;
    case Shape::bsLeftLine:
        vertical(r.left());
        break;
    case Shape::bsRightLine:
        vertical(r.right() - 1);
        break;
    case Shape::bsBox:
        drawBevel(painter, r, m_style, palette());
        break;
    case Shape::bsFrame:
        drawBevel(painter, r, m_style, palette());
        drawBevel(painter, r.adjusted(1, 1, -1, -1),
                  m_style == TBevelCut::bvRaised ? TBevelCut::bvLowered : TBevelCut::bvRaised,
                  palette());
        break;
    }
}

} // namespace pla::fw
