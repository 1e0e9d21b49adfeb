#pragma once

#include <framework/export.h>

#include <QImage>

namespace pla::fw {

// The framework's own pictures, drawn in code on a transparent background.

// 16 x 16 calendar page for the date edits' button.
PLA_FW_EXPORT QImage calendarGlyph();
// 32 x 16 magnifying glass in two frames, normal then disabled, for the
// search buttons (NumGlyphs 2).
PLA_FW_EXPORT QImage searchGlyph();
// 32 x 32 import picture for the import/export dialogs' button: an arrow
// going down into a table.
PLA_FW_EXPORT QImage importGlyph();

// Splits a picture of numGlyphs frames side by side; frame 0 is the normal
// look and frame 1, when present, the disabled one.
PLA_FW_EXPORT QImage glyphFrame(const QImage &glyph, int numGlyphs, int frame);

} // namespace pla::fw
