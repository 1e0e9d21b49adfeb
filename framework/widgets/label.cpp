#include "label.h"

namespace pla::fw {

TLabel::TLabel(const QString &caption, QWidget *parent)
    : QLabel(caption, parent) {
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
}

} // namespace pla::fw
