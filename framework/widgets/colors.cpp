#include "colors.h"

#include <QApplication>
#include <QPalette>
#include <QWidget>

namespace pla::fw {

QColor clInfoBk() {
    return QApplication::palette().color(QPalette::ToolTipBase);
}
QColor clBtnFace() {
    return QApplication::palette().color(QPalette::Button);
}
QColor clWindowText() {
    return QApplication::palette().color(QPalette::WindowText);
}
QColor clBlue() {
    return QColor(0, 0, 255);
}

QColor fromTColor(quint32 value) {
    return QColor(int(value & 0xff), int((value >> 8) & 0xff), int((value >> 16) & 0xff));
}

namespace {
constexpr QPalette::ColorGroup kEnabledGroups[] = {QPalette::Active, QPalette::Inactive};
}

void setBackgroundColor(QWidget *widget, const QColor &color) {
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : kEnabledGroups) {
        palette.setColor(group, QPalette::Base, color);
        palette.setColor(group, QPalette::Window, color);
    }
    palette.setColor(QPalette::Disabled, QPalette::Base, clBtnFace());
    palette.setColor(QPalette::Disabled, QPalette::Window, clBtnFace());
    widget->setPalette(palette);
}

void setTextColor(QWidget *widget, const QColor &color) {
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : kEnabledGroups) {
        palette.setColor(group, QPalette::Text, color);
        palette.setColor(group, QPalette::WindowText, color);
    }
    widget->setPalette(palette);
}

QColor backgroundColor(const QWidget *widget) {
    return widget->palette().color(widget->isEnabled() ? QPalette::Active : QPalette::Disabled,
                                   widget->backgroundRole());
}

QFont sansSerif8(bool bold) {
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    font.setBold(bold);
    return font;
}

} // namespace pla::fw
