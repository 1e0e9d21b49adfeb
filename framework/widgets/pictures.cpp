#include "pictures.h"

#include <QPainter>
#include <QPainterPath>

namespace pla::fw {

namespace {

QImage blank(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

void drawMagnifier(QPainter &painter, int x, const QColor &glass, const QColor &rim,
                   const QColor &handle) {
    painter.setRenderHint(QPainter::Antialiasing, true);
    painter.setPen(QPen(handle, 3, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(x + 10.0, 10.0), QPointF(x + 14.0, 14.0));
    painter.setPen(QPen(rim, 1.5));
    painter.setBrush(glass);
    painter.drawEllipse(QRectF(x + 1.5, 1.5, 9.0, 9.0));
}

} // namespace

QImage calendarGlyph() {
    // Drawn once: every edit and button of every form shows the same one.
    static const QImage drawn = [] {
        QImage image = blank(16, 16);
        QPainter painter(&image);
        painter.setPen(QColor(64, 64, 64));
        painter.setBrush(Qt::white);
        painter.drawRect(1, 2, 13, 12);
        painter.fillRect(2, 3, 12, 3, QColor(200, 40, 40)); // the month strip
        painter.fillRect(4, 1, 1, 3, QColor(64, 64, 64));   // rings
        painter.fillRect(11, 1, 1, 3, QColor(64, 64, 64));
        for (int row = 0; row < 3; ++row) {
            for (int col = 0; col < 4; ++col)
                painter.fillRect(3 + col * 3, 7 + row * 2, 2, 1, QColor(40, 40, 120));
        }
        return image;
    }();
    return drawn;
}

QImage searchGlyph() {
    // Drawn once: every edit and button of every form shows the same one.
    static const QImage drawn = [] {
        QImage image = blank(32, 16);
        QPainter painter(&image);
        drawMagnifier(painter, 0, QColor(180, 220, 255), QColor(30, 30, 30), QColor(120, 70, 20));
        drawMagnifier(painter, 16, QColor(230, 230, 230), QColor(150, 150, 150), QColor(160, 160, 160));
        return image;
    }();
    return drawn;
}

QImage importGlyph() {
    // Drawn once: every edit and button of every form shows the same one.
    static const QImage drawn = [] {
        QImage image = blank(32, 32);
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing, true);
        // The table the rows go into.
        painter.setPen(QColor(60, 60, 60));
        painter.setBrush(Qt::white);
        painter.drawRect(QRectF(4.5, 16.5, 23, 13));
        painter.fillRect(QRectF(5, 17, 22, 3), QColor(90, 120, 180));
        painter.setPen(QColor(150, 150, 150));
        for (int y = 23; y <= 27; y += 4)
            painter.drawLine(5, y, 27, y);
        painter.drawLine(13, 20, 13, 29);
        // The arrow coming down into it.
        QPainterPath arrow;
        arrow.moveTo(13, 1);
        arrow.lineTo(19, 1);
        arrow.lineTo(19, 8);
        arrow.lineTo(24, 8);
        arrow.lineTo(16, 15);
        arrow.lineTo(8, 8);
        arrow.lineTo(13, 8);
        arrow.closeSubpath();
        painter.setPen(QColor(20, 90, 20));
        painter.setBrush(QColor(60, 170, 60));
        painter.drawPath(arrow);
        return image;
    }();
    return drawn;
}

QImage glyphFrame(const QImage &glyph, int numGlyphs, int frame) {
    if (glyph.isNull() || numGlyphs <= 1)
        return glyph;
    const int width = glyph.width() / numGlyphs;
    return glyph.copy(frame * width, 0, width, glyph.height());
}

} // namespace pla::fw
