/*
 * Maps each dashboard figure to the fixed looks of its card: accent colour, glow colour and icon
 * name. The three functions are independent and share one shape, a switch with the total's answer
 * after it.
 */
#include "tesmo_desktop/features/dashboard/models/kpi_metric.h"

namespace tesmo {

QColor kpiAccent(KpiMetric metric) {
  switch (metric) {
    case KpiMetric::waiting:
      return QColor::fromRgba(0xFFF59E0B);
    case KpiMetric::active:
      return QColor::fromRgba(0xFF10B981);
    case KpiMetric::abandoned:
      return QColor::fromRgba(0xFFEF4444);
    case KpiMetric::total:
      // The total leaves the switch for the return below, which also answers for a value outside
      // the enum, so the function returns a colour in all cases.
      break;
  }
  return QColor::fromRgba(0xFF359DD9);
}

QColor kpiGlow(KpiMetric metric) {
  switch (metric) {
    case KpiMetric::waiting:
      return QColor::fromRgba(0xFFFBBF24);
    case KpiMetric::active:
      return QColor::fromRgba(0xFF34D399);
    case KpiMetric::abandoned:
      return QColor::fromRgba(0xFFF87171);
    case KpiMetric::total:
      break;
  }
  return QColor::fromRgba(0xFF5AB4E5);
}

QString kpiIcon(KpiMetric metric) {
  switch (metric) {
    case KpiMetric::waiting:
      return QStringLiteral("hourglass_top_rounded");
    case KpiMetric::active:
      return QStringLiteral("headset_mic_rounded");
    case KpiMetric::abandoned:
      return QStringLiteral("call_missed_rounded");
    case KpiMetric::total:
      break;
  }
  return QStringLiteral("call_rounded");
}

}  // namespace tesmo
