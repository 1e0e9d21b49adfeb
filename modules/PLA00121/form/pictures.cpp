#include "form/pictures.h"

#include <QPainter>

namespace pla00121 {

namespace {

// 16-colour images, as the pictures are kept: every pixel one of the
// standard 16 colours, the olive background included.
QImage blankPicture(int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(kTransparentOlive);
    return image;
}

void drawSunkenBox(QImage &image) {
    // A 13 x 13 box at (1, 1): white face, black top and left edge, grey
    // shadow right and below.
    QPainter p(&image);
    p.fillRect(QRect(2, 2, 11, 11), Qt::white);
    p.setPen(Qt::black);
    p.drawLine(1, 1, 13, 1);
    p.drawLine(1, 1, 1, 13);
    p.setPen(QColor(128, 128, 128));
    p.drawLine(2, 13, 13, 13);
    p.drawLine(13, 2, 13, 13);
    p.drawLine(1, 14, 14, 14);
    p.drawLine(14, 1, 14, 14);
}

} // namespace

// Each picture is drawn once per process: every opening of the dialog shows
// the same three.

QImage uncheckedBoxPicture() {
    static const QImage drawn = [] {
        QImage image = blankPicture(16, 16);
        drawSunkenBox(image);
        return image;
    }();
    return drawn;
}

QImage checkedBoxPicture() {
    static const QImage drawn = [] {
        QImage image = uncheckedBoxPicture();
        // The tick: three pixels thick, from (4, 7) down to (6, 9) and up to (10, 5).
        for (int i = 0; i < 3; ++i) {
            image.setPixelColor(4 + i, 7 + i - 1, Qt::black);
            image.setPixelColor(4 + i, 7 + i, Qt::black);
            image.setPixelColor(4 + i, 7 + i + 1, Qt::black);
        }
        for (int i = 1; i <= 4; ++i) {
            image.setPixelColor(6 + i, 8 - i, Qt::black);
            image.setPixelColor(6 + i, 9 - i, Qt::black);
            image.setPixelColor(6 + i, 10 - i, Qt::black);
        }
        return image;
    }();
    return drawn;
}

QImage redCrossPicture() {
    static const QImage drawn = [] {
        QImage image = blankPicture(15, 16);
        const QColor red(255, 0, 0);
        for (int i = 0; i < 10; ++i) {
            for (int t = 0; t < 2; ++t) {
                image.setPixelColor(2 + i + t, 3 + i, red);
                image.setPixelColor(12 - i - t, 3 + i, red);
            }
        }
        return image;
    }();
    return drawn;
}

} // namespace pla00121
