#include "buttonflat.h"

#include "pictures.h"

#include <framework/eventdispatcher.h>

#include <QIcon>
#include <QPixmap>
#include <QShortcut>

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

void TButtonFlat::SetHint(const QString &hint) {
    m_hint = hint;
    updateToolTip();
}

void TButtonFlat::SetShortcutKey(const QKeySequence &key) {
    m_shortcutKey = key;
    if (!m_shortcut) {
        m_shortcut = new QShortcut(this);
        m_shortcut->setContext(Qt::WindowShortcut);
        connect(m_shortcut, &QShortcut::activated, this, [this] {
            if (isEnabled() && isVisibleTo(window()))
                Click();
        });
    }
    m_shortcut->setKey(key);
    updateToolTip();
}

void TButtonFlat::updateToolTip() {
    if (m_shortcutKey.isEmpty() || m_hint.isEmpty()) {
        setToolTip(m_hint);
        return;
    }
    setToolTip(m_hint + QStringLiteral(" (") + m_shortcutKey.toString(QKeySequence::NativeText) +
               QLatin1Char(')'));
}

void TButtonFlat::Click() {
    if (OnClick)
        runHandler(OnClick);
}

} // namespace pla::fw
