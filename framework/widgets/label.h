#pragma once

#include <framework/export.h>

#include <QLabel>

namespace pla::fw {

// A caption that can name the control it labels: with FocusControl set, the
// caption's "&" letter (Alt+letter) moves the focus to that control.
class PLA_FW_EXPORT TLabel : public QLabel {
    Q_OBJECT
public:
    explicit TLabel(const QString &caption = {}, QWidget *parent = nullptr);

    QWidget *FocusControl() const { return buddy(); }
    void SetFocusControl(QWidget *control) { setBuddy(control); }
};

} // namespace pla::fw
