#pragma once
// The four figures of the queue dashboard, in display order, with the colours and the icon of
// each figure's card.
#include <QColor>
#include <QString>
#include <array>

namespace tesmo {

enum class KpiMetric { waiting, active, abandoned, total };

inline constexpr std::array<KpiMetric, 4> kKpiMetrics{KpiMetric::waiting, KpiMetric::active, KpiMetric::abandoned,
                                                       KpiMetric::total};

// The card's accent colour (icon, badge).
QColor kpiAccent(KpiMetric metric);
// The lighter colour of the card's second background glow.
QColor kpiGlow(KpiMetric metric);
// The Material icon of the card: an hourglass for waiting callers, a headset for calls in
// progress, the missed-call icon of the call history, the handset of the answer button.
QString kpiIcon(KpiMetric metric);

}  // namespace tesmo
