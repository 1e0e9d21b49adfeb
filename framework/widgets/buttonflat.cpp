#include "buttonflat.h"

#include "pictures.h"

#include <framework/eventdispatcher.h>

#include <QIcon>
#include <QPixmap>

namespace pla::fw {

TButtonFlat::TButtonFlat(QWidget *parent)
    : QToolButton(parent) {
    setAutoRaise(true);
    setFocusPolicy(Qt::NoFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    connect(this, &QToolButton::clicked, this, &TButtonFlat::Click);
}

void TButtonFlat::SetGlyph(const QImage &glyph, int numGlyphs) {
    m_glyph = glyph;
    m_numGlyphs = qMax(1, numGlyphs);
    QIcon icon;
    const QImage normal = glyphFrame(glyph, m_numGlyphs, 0);
    icon.addPixmap(QPixmap::fromImage(normal), QIcon::Normal);
    if (m_numGlyphs > 1)
        icon.addPixmap(QPixmap::fromImage(glyphFrame(glyph, m_numGlyphs, 1)), QIcon::Disabled);
    setIcon(icon);
    setIconSize(normal.size());
}

void TButtonFlat::Click() {
    if (OnClick)
        runHandler(OnClick);
}

} // namespace pla::fw
