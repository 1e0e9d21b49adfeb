#include "image.h"

#include <QPainter>

namespace pla::fw {

TImage::TImage(QWidget *parent)
    : QWidget(parent) {}

void TImage::SetPicture(const QImage &picture) {
    m_picture = picture;
    refreshShown();
    if (m_autoSize && !m_picture.isNull())
        resize(m_picture.size());
}

void TImage::SetTransparent(bool transparent) {
    m_transparent = transparent;
    refreshShown();
}

QColor TImage::TransparentColor() const {
    if (m_transparentColor.isValid() || m_picture.isNull())
        return m_transparentColor;
    return m_picture.pixelColor(0, m_picture.height() - 1);
}

void TImage::SetTransparentColor(const QColor &color) {
    m_transparentColor = color;
    refreshShown();
}

void TImage::SetAutoSize(bool autoSize) {
    m_autoSize = autoSize;
    if (m_autoSize && !m_picture.isNull())
        resize(m_picture.size());
}

QSize TImage::sizeHint() const {
    return m_picture.isNull() ? QSize(16, 16) : m_picture.size();
}

void TImage::refreshShown() {
    m_shown = m_picture;
    if (m_transparent && !m_picture.isNull()) {
        m_shown = m_picture.convertToFormat(QImage::Format_ARGB32);
        const QRgb key = TransparentColor().rgb();
        for (int y = 0; y < m_shown.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(m_shown.scanLine(y));
            for (int x = 0; x < m_shown.width(); ++x) {
                if ((line[x] | 0xff000000u) == key)
                    line[x] = qRgba(0, 0, 0, 0);
            }
        }
    }
    update();
}

void TImage::paintEvent(QPaintEvent *) {
    if (m_shown.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(0, 0, m_shown);
}

} // namespace pla::fw
