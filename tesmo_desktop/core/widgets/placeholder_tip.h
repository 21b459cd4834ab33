#pragma once
// A field's hint cut at the field's width is still readable whole, as the field's tooltip.
class QLineEdit;

namespace tesmo {

// Whether the line edit draws its hint (placeholder text) cut with "…" at its present size.
bool isPlaceholderCut(const QLineEdit* edit);

// From now on, for as long as the line edit lives: while it is empty and its hint is cut, its
// tooltip is the whole hint; otherwise the tooltip it was given elsewhere stays as it is. Kept
// up at every repaint and resize and before a tooltip shows, so a hint changed later (another
// language) is followed too.
void showCutPlaceholderAsTooltip(QLineEdit* edit);

}  // namespace tesmo
