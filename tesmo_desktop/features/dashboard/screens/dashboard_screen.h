#pragma once
// The home page of the navigation window: the favourite colleagues at the top, then the day's
// queue activity over the user's queues as four live figures (waiting, active, abandoned and
// total calls), and a filter panel that slides up from the bottom to hide queues and agents
// from the figures. Figures and filter live in the statistics service; the page only shows them.
#include <QPointer>
#include <QWidget>

class QLabel;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace tesmo {

class ElidingLabel;

class AppLocalizations;
class AuxCodeService;
class GlassPanel;
class KpiCard;
class QueueFilterSheet;
class QueueStatsService;
class SupervisorService;

// The four cards: one row from 800 wide, else two by two (each 1.4 times as wide as high).
class KpiGrid : public QWidget {
  Q_OBJECT
 public:
  explicit KpiGrid(QWidget* parent = nullptr);
  QList<KpiCard*> cards() const { return cards_; }
  int columns() const { return width() >= 800 ? 4 : 2; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override { return QSize(800, heightForWidth(800)); }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  QList<KpiCard*> cards_;
};

class DashboardScreen : public QWidget {
  Q_OBJECT
 public:
  DashboardScreen(QueueStatsService* stats, AuxCodeService* auxCodes, SupervisorService* supervisor,
                  QWidget* parent = nullptr);

  // The favourites strip goes above the figures (the page owns it from then on).
  void setFavoritesStrip(QWidget* strip);

  // Parts, for tests and screenshots.
  KpiGrid* grid() const { return grid_; }
  QList<KpiCard*> cards() const;
  QWidget* filterButton() const { return filterButton_; }
  QString subtitle() const;
  bool showsNoQueues() const;
  int hiddenQueueBadge() const;

  // The filter panel.
  void openFilter();
  void closeFilter();
  bool isFilterOpen() const { return overlay_ != nullptr; }
  bool isFilterShown() const { return filterShown_; }
  QueueFilterSheet* filterSheet() const { return sheet_; }
  QRect filterPanelGeometry() const;
  double panelTop() const { return panelTop_; }
  // Dragging the panel: by dy pixels, then letting go with a downward speed (pixels per second).
  void dragFilter(double dy);
  void endFilterDrag(double velocity);
  double dragOffset() const { return dragOffset_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuild();
  void applyTexts();
  void layoutOverlay();
  void slideTo(double fraction, double scrim);

  const AppLocalizations* l10n_ = nullptr;  // once the page is in a window
  QPointer<QueueStatsService> stats_;
  QPointer<AuxCodeService> auxCodes_;
  QPointer<SupervisorService> supervisor_;
  QScrollArea* scroll_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QWidget* favorites_ = nullptr;
  QWidget* header_ = nullptr;
  ElidingLabel* title_ = nullptr;
  ElidingLabel* subtitle_ = nullptr;
  QWidget* filterButton_ = nullptr;
  KpiGrid* grid_ = nullptr;
  QWidget* noQueues_ = nullptr;
  QLabel* noQueuesTitle_ = nullptr;
  QLabel* noQueuesText_ = nullptr;

  // Filter panel state.
  QPointer<QWidget> overlay_;
  GlassPanel* panel_ = nullptr;
  QueueFilterSheet* sheet_ = nullptr;
  bool filterShown_ = false;
  double dragOffset_ = 0;
  double panelTop_ = 100;
  double fraction_ = 1;  // how far the panel is slid down, in panel heights
  double scrim_ = 0;     // the scrim's opacity
  QVariantAnimation* slide_ = nullptr;
  QPoint dragStart_;
  qint64 dragTime_ = 0;
  double dragLastY_ = 0;
  double velocity_ = 0;
  bool dragging_ = false;
};

}  // namespace tesmo
