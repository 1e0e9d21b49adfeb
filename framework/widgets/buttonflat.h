#pragma once

#include <framework/export.h>

#include <QImage>
#include <QToolButton>
#include <functional>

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

    QString Hint() const { return toolTip(); }
    void SetHint(const QString &hint) { setToolTip(hint); }

    std::function<void()> OnClick;

    // What a click does (mouse, or a keyboard path of a derived button):
    // runs OnClick through the event dispatcher.
    virtual void Click();

private:
    QImage m_glyph;
    int m_numGlyphs = 1;
};

} // namespace pla::fw
