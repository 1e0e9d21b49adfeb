#pragma once

#include <framework/export.h>

#include <QImage>
#include <QKeySequence>
#include <QToolButton>
#include <functional>

class QShortcut;

namespace pla::fw {

// A flat button that never takes the focus, so pressing it leaves the focus
// (and the dialog's active control) where it was. Its picture may hold
// NumGlyphs frames side by side: the normal look, then the disabled one.
// OnClick runs through the event dispatcher.
class PLA_FW_EXPORT TButtonFlat : public QToolButton {
    Q_OBJECT
public:
    explicit TButtonFlat(QWidget *parent = nullptr);

    const QImage &Glyph() const { return m_glyph; }
    void SetGlyph(const QImage &glyph, int numGlyphs = 1);
    int NumGlyphs() const { return m_numGlyphs; }

    QString Hint() const { return m_hint; }
    void SetHint(const QString &hint);

    // A key that presses the button from anywhere in its window (the
    // button itself never has the focus); the tooltip names it.
    QKeySequence ShortcutKey() const { return m_shortcutKey; }
    void SetShortcutKey(const QKeySequence &key);

    std::function<void()> OnClick;

    // What a click does (mouse, or a keyboard path of a derived button):
    // runs OnClick through the event dispatcher.
    virtual void Click();

private:
    void updateToolTip();

    QString m_hint;
    QKeySequence m_shortcutKey;
    QShortcut *m_shortcut = nullptr;
    QImage m_glyph;
    int m_numGlyphs = 1;
};

} // namespace pla::fw
