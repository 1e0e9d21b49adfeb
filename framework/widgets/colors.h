#pragma once

#include <framework/export.h>

#include <QColor>
#include <QFont>

class QWidget;

namespace pla::fw {

// The system colours the screens name, taken from the application palette so
// that they follow the desktop's theme.
PLA_FW_EXPORT QColor clInfoBk();     // tooltip background: fields the user types into
PLA_FW_EXPORT QColor clBtnFace();    // button face: read-only display fields
PLA_FW_EXPORT QColor clWindowText(); // text of windows and edits
PLA_FW_EXPORT QColor clBlue();

// A colour given as the platform's number, 0x00BBGGRR (blue in the high
// byte): 32896 (0x008080) is olive, red 128, green 128, blue 0.
PLA_FW_EXPORT QColor fromTColor(quint32 value);

// Background of an edit, panel or view in every state except disabled, which
// keeps the button face so that a locked field reads as locked.
PLA_FW_EXPORT void setBackgroundColor(QWidget *widget, const QColor &color);
// Text colour in every state except disabled (grey text).
PLA_FW_EXPORT void setTextColor(QWidget *widget, const QColor &color);
PLA_FW_EXPORT QColor backgroundColor(const QWidget *widget);

// The screens' "MS Sans Serif, 8 pt" font: an installed sans-serif at 8 points.
PLA_FW_EXPORT QFont sansSerif8(bool bold = false);

} // namespace pla::fw
