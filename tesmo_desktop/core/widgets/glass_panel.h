#pragma once
// The frosted-glass surface of the desktop screens: soft coloured glows, an optional tint,
// the frost with its hairline border and a sheen along the top, clipped to rounded corners.
#include <QColor>
#include <QList>
#include <QWidget>
#include <optional>

#include "tesmo_desktop/core/theme/app_colors.h"

class QVBoxLayout;

namespace tesmo {

struct GlassGlow {
  QColor color;
  double size = 0;
  double darkOpacity = 0;
  double lightOpacity = 0;
  std::optional<double> top, left, right, bottom;
};

struct CornerRadii {
  double topLeft = 0, topRight = 0, bottomRight = 0, bottomLeft = 0;
  static CornerRadii all(double r) { return {r, r, r, r}; }
  static CornerRadii top(double r) { return {r, r, 0, 0}; }
};

struct GlassPanelStyle {
  double radius = 16;
  double blur = 20;
  QList<GlassGlow> glows;
  std::optional<QColor> tint;
  // A tint of the theme, resolved whenever the panel paints (takes the place of tint).
  std::optional<ColorRole> tintRole;
  double tintOpacity = 1.0;
  double sheenHeight = 0;
  std::optional<CornerRadii> borderRadius;
  bool fitHeight = false;
  bool fitWidth = false;
  // Sheets and dialogs lie over other content: the glass is drawn on an opaque base of the
  // theme's background, so nothing of the page below shows through.
  bool opaqueBase = false;
};

class GlassPanel : public QWidget {
  Q_OBJECT
 public:
  explicit GlassPanel(GlassPanelStyle style, QWidget* parent = nullptr);

  // Puts the content into the panel (the panel owns it).
  void setChild(QWidget* child);
  QWidget* child() const { return child_; }
  const GlassPanelStyle& style() const { return style_; }
  void setTint(std::optional<QColor> tint);

  // The alpha a glow takes in the theme now applied.
  static double glowOpacity(const GlassGlow& glow, bool dark) { return dark ? glow.darkOpacity : glow.lightOpacity; }
  // The glow's circle in a panel of the given size.
  static QRectF glowRect(const GlassGlow& glow, const QSizeF& panel);

  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QPainterPath shape() const;
  GlassPanelStyle style_;
  QVBoxLayout* layout_;
  QWidget* child_ = nullptr;
};

// The panel styles in use.
namespace GlassStyles {
GlassPanelStyle dialogSurface(bool fitHeight);
GlassPanelStyle sheet(bool expand);
GlassPanelStyle sectionTabs();
GlassPanelStyle phoneFrame();
}  // namespace GlassStyles

}  // namespace tesmo
