#pragma once

#include <QColor>
#include <QImage>

namespace pla00121 {

// The colour the grid pictures use as background; the grid replaces it by
// the cell's own background when it copies a picture.
inline const QColor kTransparentOlive{128, 128, 0};

// 16 x 16: a sunken check box holding a black tick.
QImage checkedBoxPicture();
// 16 x 16: the same check box, empty.
QImage uncheckedBoxPicture();
// 15 x 16: a red cross.
QImage redCrossPicture();

} // namespace pla00121
