#pragma once
// Fonts of the kit for text that widgets and delegates paint themselves.
#include <QFont>

namespace tesmo {

// base at a point size (times the text scale now applied) and weight; letterSpacing > 0 adds
// that many pixels between characters.
QFont kitFont(const QFont& base, double pointSize, QFont::Weight weight, double letterSpacing = 0);

}  // namespace tesmo
