#pragma once
// Marks the chosen item of a row or column with an indicator drawn behind the items that
// slides from the old choice to the new one. The indicator's look is the caller's; this
// component only places it.
#include <QHash>
#include <QPointer>
#include <QPropertyAnimation>
#include <QVariant>
#include <QWidget>
#include <optional>

namespace tesmo {

class SlidingSelection : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kDurationMs = 280;

  // items: the row or column of choices (the component owns it and lays it over the
  // indicator). indicator: drawn at the chosen item's place and size.
  SlidingSelection(QWidget* items, QWidget* indicator, QWidget* parent = nullptr);

  // The chosen value (none: no indicator) and the item that stands for it (none when no item
  // carries it). The indicator moves after the next layout pass.
  void setSelection(std::optional<QVariant> selection, QWidget* selectedItem);

  QWidget* indicator() const { return indicator_; }
  QWidget* items() const { return items_; }
  // Where the indicator stands (none while hidden).
  std::optional<QRect> indicatorRect() const { return rect_; }
  // Whether the last move slid (true) or jumped (false).
  bool lastMoveAnimated() const { return lastMoveAnimated_; }
  const QPropertyAnimation& animation() const { return animation_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scheduleMeasure();
  void measure();

  QWidget* items_;
  QWidget* indicator_;
  std::optional<QVariant> selection_;
  QPointer<QWidget> selectedItem_;
  std::optional<QRect> rect_;
  std::optional<QVariant> measuredSelection_;
  bool measurePending_ = false;
  bool lastMoveAnimated_ = false;
  QPropertyAnimation animation_;
};

// The form the screens use: it keeps one item per value, registered with bind(), and finds
// the chosen one itself.
class KeyedSlidingSelection : public SlidingSelection {
  Q_OBJECT
 public:
  using SlidingSelection::SlidingSelection;

  // The item that stands for value (kept while the component lives; a later bind replaces it).
  void bind(const QVariant& value, QWidget* item);
  void setSelected(std::optional<QVariant> value);
  std::optional<QVariant> selected() const { return selected_; }

 private:
  QHash<QString, QPointer<QWidget>> keys_;
  std::optional<QVariant> selected_;
};

}  // namespace tesmo
