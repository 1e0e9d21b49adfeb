#pragma once

#include <framework/export.h>

#include <QFrame>

namespace pla::fw {

enum class TBevelCut { bvNone, bvLowered, bvRaised };

// A container of controls with an outer and an inner bevel, like the
// platform's panel. Children are placed by absolute geometry; the space the
// bevels and BorderWidth take is the caller's to leave free. Its exit
// handler, when a screen needs one, is given by the dialog's FocusTracker.
class PLA_FW_EXPORT TPanel : public QFrame {
    Q_OBJECT
public:
    explicit TPanel(QWidget *parent = nullptr);

    TBevelCut BevelOuter() const { return m_outer; }
    void SetBevelOuter(TBevelCut cut);
    TBevelCut BevelInner() const { return m_inner; }
    void SetBevelInner(TBevelCut cut);
    int BorderWidth() const { return m_borderWidth; }
    void SetBorderWidth(int width);

    // Width of the frame drawn at each edge (bevels and border).
    int frameThickness() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    TBevelCut m_outer = TBevelCut::bvRaised;
    TBevelCut m_inner = TBevelCut::bvNone;
    int m_borderWidth = 0;
};

// A line or box drawn as a bevel; the screens use a single bottom line to
// separate regions.
class PLA_FW_EXPORT TBevel : public QWidget {
    Q_OBJECT
public:
    enum class Shape { bsBox, bsFrame, bsTopLine, bsBottomLine, bsLeftLine, bsRightLine };

    explicit TBevel(QWidget *parent = nullptr);

    Shape BevelShape() const { return m_shape; }
    void SetShape(Shape shape);
    TBevelCut Style() const { return m_style; }
    void SetStyle(TBevelCut style);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    Shape m_shape = Shape::bsBox;
    TBevelCut m_style = TBevelCut::bvLowered;
};

} // namespace pla::fw
