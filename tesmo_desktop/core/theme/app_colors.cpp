#include "tesmo_desktop/core/theme/app_colors.h"

namespace tesmo {
namespace {

Brightness currentBrightness = Brightness::light;

QColor pick(Brightness b, QColor light, QColor dark) { return b == Brightness::dark ? dark : light; }
QColor rgb(QRgb value) { return QColor::fromRgba(value); }
QColor white(double opacity = 1) { return AppColors::withOpacity(Qt::white, opacity); }
QColor black(double opacity) { return AppColors::withOpacity(Qt::black, opacity); }

}  // namespace

Brightness AppColors::current() { return currentBrightness; }
void AppColors::setCurrent(Brightness b) { currentBrightness = b; }

QColor AppColors::withOpacity(QColor c, double opacity) {
  c.setAlphaF(static_cast<float>(opacity));
  return c;
}

QColor AppColors::blend(const QColor& top, const QColor& bottom) {
  const double ta = top.alphaF();
  const double ba = bottom.alphaF();
  const double a = ta + ba * (1 - ta);
  if (a <= 0) return QColor(0, 0, 0, 0);
  auto channel = [&](double t, double b) { return (t * ta + b * ba * (1 - ta)) / a; };
  QColor out;
  out.setRgbF(static_cast<float>(channel(top.redF(), bottom.redF())),
              static_cast<float>(channel(top.greenF(), bottom.greenF())),
              static_cast<float>(channel(top.blueF(), bottom.blueF())), static_cast<float>(a));
  return out;
}

QColor AppColors::backgroundOf(Brightness b) { return pick(b, rgb(0xFFF5F7FA), rgb(0xFF0E1A3A)); }
QColor AppColors::surfaceOf(Brightness b) { return pick(b, white(), rgb(0xFF1A2550)); }
QColor AppColors::surfaceLightOf(Brightness b) { return pick(b, rgb(0xFFF0F2F5), rgb(0xFF243060)); }
QColor AppColors::textPrimaryOf(Brightness b) { return pick(b, rgb(0xFF0F172A), white()); }
QColor AppColors::textMutedOf(Brightness b) { return pick(b, rgb(0xFF64748B), white(0.70)); }
QColor AppColors::textHintOf(Brightness b) { return pick(b, rgb(0xFF64748B), white(0.38)); }
QColor AppColors::borderOf(Brightness b) { return pick(b, black(0.06), white(0.05)); }
QColor AppColors::dividerOf(Brightness b) { return pick(b, black(0.08), white(0.06)); }
QColor AppColors::missedRedOf(Brightness b) { return pick(b, rgb(0xFFD92D20), rgb(0xFFF04438)); }
QColor AppColors::dialKeyOf(Brightness b) { return pick(b, rgb(0xFFF1F3F6), withOpacity(rgb(0xFF2F3C64), 0.55)); }
QColor AppColors::dialKeyHoverOf(Brightness b) { return pick(b, rgb(0xFFE8EBF0), rgb(0xFF2F3C64)); }
QColor AppColors::dialKeyPressedOf(Brightness b) { return blend(withOpacity(brand(), 0.16), dialKeyHoverOf(b)); }
QColor AppColors::dialSubTextOf(Brightness b) { return pick(b, rgb(0xFF525E79), rgb(0xFFA3ADCA)); }

QColor AppColors::of(ColorRole role, Brightness b) {
  switch (role) {
    case ColorRole::textPrimary:
      return textPrimaryOf(b);
    case ColorRole::textMuted:
      return textMutedOf(b);
    case ColorRole::textHint:
      return textHintOf(b);
    case ColorRole::railMuted:
      return pick(b, rgb(0xFF475569), white(0.78));
    case ColorRole::brand:
      return brand();
    case ColorRole::onBrand:
      return white();
    case ColorRole::missedRed:
      return missedRedOf(b);
    case ColorRole::divider:
      return dividerOf(b);
    case ColorRole::surface:
      return surfaceOf(b);
    case ColorRole::background:
      return backgroundOf(b);
  }
  return textPrimaryOf(b);
}

AppShadow AppShadows::md(Brightness b) { return {black(b == Brightness::dark ? 0.40 : 0.10), 0, 4, 6}; }
AppShadow AppShadows::lg(Brightness b) { return {black(b == Brightness::dark ? 0.45 : 0.10), 0, 10, 15}; }

}  // namespace tesmo
