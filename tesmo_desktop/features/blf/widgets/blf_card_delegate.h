#pragma once
// Paints one presence-lamp card of the BLF grid: the status bar, the avatar with its initials
// and presence dot, name with the key's badge, "Ext. 201" ("Agent status" on a status key, whose
// value is a code's id), the status label, and a phone icon on keys that call. A ringing card is
// drawn at the opacity the view's blink gives it; its tooltip is the card's whole text, which
// the card may cut with "…".
#include <QFont>
#include <QFontMetricsF>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

namespace tesmo {

class BlfGridModel;

class BlfCardDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kCardHeight = 88;
  static constexpr int kGap = 8;

  BlfCardDelegate(BlfGridModel* model, QObject* parent = nullptr);

  void setCardWidth(int width) { cardWidth_ = width; }
  int cardWidth() const { return cardWidth_; }
  // The opacity of ringing cards now (0.5 .. 1).
  void setBlinkOpacity(std::function<double()> opacity) { blinkOpacity_ = std::move(opacity); }

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                 const QModelIndex& index) override;
  // The card's three lines, whole: name, extension line and status label (empty off a window).
  QStringList cardLines(const QModelIndex& index, const QWidget* widget) const;

 private:
  // The card's fonts, made once per base font and text scale (painting many cards reuses them).
  struct Fonts {
    QString key;
    QFont initials, name, small, label, badge;
    std::optional<QFontMetricsF> nameM, smallM, labelM, badgeM;
  };
  const Fonts& fontsFor(const QFont& base) const;

  BlfGridModel* model_;
  mutable Fonts fonts_;
  int cardWidth_ = 280;
  std::function<double()> blinkOpacity_;
};

}  // namespace tesmo
