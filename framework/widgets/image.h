#pragma once

#include <framework/export.h>

#include <QColor>
#include <QImage>
#include <QWidget>

namespace pla::fw {

// Holds a picture and, when visible, shows it at its top-left corner. Hidden
// images serve as picture stores for drawing code (a grid's draw handler
// copies them into cells). Transparent shows the pixels of the transparent
// colour (by default the bottom-left pixel's, as the platform's bitmaps do)
// as the background; Picture() always returns the picture as given.
class PLA_FW_EXPORT TImage : public QWidget {
    Q_OBJECT
public:
    explicit TImage(QWidget *parent = nullptr);

    const QImage &Picture() const { return m_picture; }
    void SetPicture(const QImage &picture);

    bool Transparent() const { return m_transparent; }
    void SetTransparent(bool transparent);
    // Invalid: the picture's bottom-left pixel.
    QColor TransparentColor() const;
    void SetTransparentColor(const QColor &color);

    // With AutoSize on, the control takes the picture's size.
    bool AutoSize() const { return m_autoSize; }
    void SetAutoSize(bool autoSize);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshShown();

    QImage m_picture;
    QImage m_shown;
    QColor m_transparentColor;
    bool m_transparent = false;
    bool m_autoSize = false;
};

} // namespace pla::fw
