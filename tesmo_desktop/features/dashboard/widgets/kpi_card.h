#pragma once
// One figure of the queue dashboard on a glass card: the figure's icon on a tinted badge, its
// label, and the number in large digits that counts to each new value (at once when the
// desktop asks for reduced motion). The shadow deepens while the pointer is over the card.
#include <QWidget>

#include "tesmo_desktop/features/dashboard/models/kpi_metric.h"

class QGraphicsDropShadowEffect;
class QVariantAnimation;

namespace tesmo {

class GlassPanel;

class KpiCard : public QWidget {
  Q_OBJECT
 public:
  KpiCard(KpiMetric metric, QWidget* parent = nullptr);

  KpiMetric kpiMetric() const { return metric_; }
  QString label() const { return label_; }
  int value() const { return value_; }
  // The number drawn now (between the old and the new value while it counts).
  int shownValue() const;
  bool isCounting() const;
  bool isHovered() const { return hovered_; }
  double shadowBlur() const;
  // Whether the caption shows its whole text (on one or two lines) at the card's size; a cut
  // caption is the card's tooltip.
  bool captionWhole() const;

  void setLabel(const QString& label);
  void setValue(int value);

 protected:
  void showEvent(QShowEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  friend class KpiFace;
  void setHovered(bool hovered);
  void applyShadow(double t);
  void updateAccessibility();
  void updateCaptionTip();

  KpiMetric metric_;
  QString label_;
  int value_ = 0;
  double shown_ = 0;
  bool everShown_ = false;
  bool hovered_ = false;
  double hover_ = 0;
  GlassPanel* panel_ = nullptr;
  QWidget* face_ = nullptr;
  QGraphicsDropShadowEffect* shadow_ = nullptr;
  QVariantAnimation* count_ = nullptr;
  QVariantAnimation* lift_ = nullptr;
};

}  // namespace tesmo
