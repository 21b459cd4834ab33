#pragma once
// The one look of an on/off switch: a round track with the knob inside it, the brand colour when
// on and a grey that stands out from light and dark surfaces when off.
#include <QPainter>
#include <QRectF>

namespace tesmo {

// Paints the switch in `box` (the track is the box's full width and a height that keeps it a
// pill; the knob sits inside the track with a margin).
void paintSwitch(QPainter& p, const QRectF& box, bool checked, bool enabled);

}  // namespace tesmo
