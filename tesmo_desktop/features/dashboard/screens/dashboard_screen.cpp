/*
 * Builds the dashboard page, with its favourites slot, header, figure cards and empty state, and
 * the filter panel that slides over it. Service and language changes lead to rebuild(), which
 * reads the current figures afresh and fills the cards and, while it exists, the filter sheet. The
 * panel's position runs from 0 (open) to 1 (fully below the page); slides and drags set it, and
 * layoutOverlay() turns it into geometry. openFilter() creates the overlay and closeFilter()
 * removes it after the slide out, with filterShown_ telling whether drags and closing are
 * accepted.
 */
#include "tesmo_desktop/features/dashboard/screens/dashboard_screen.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_gap.h"

#include <QAbstractButton>
#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/realtime/queue_stats_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/glass_panel.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/aux_codes/services/aux_code_service.h"
#include "tesmo_desktop/features/dashboard/widgets/kpi_card.h"
#include "tesmo_desktop/features/dashboard/widgets/queue_filter_sheet.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"

namespace tesmo {
namespace {

constexpr int kSlideMs = 320;
constexpr int kScrimMs = 300;
constexpr double kScrimOpacity = 0.4;
constexpr double kCloseDrag = 80;
constexpr double kCloseFling = 500;
constexpr int kGap = 16;

// The filter button: the tune icon, with the number of hidden queues on a brand badge.
class FilterButton : public QAbstractButton {
 public:
  explicit FilterButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("dashboardFilterButton"));
    setFixedSize(40, 40);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    drawsOwnFocusRing(this);
  }
  void setHidden(int count) {
    hidden_ = count;
    update();
  }
  int hiddenCount() const { return hidden_; }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(AppColors::textPrimaryOf(), 0.06));
      p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    }
    paintAppIcon(p, QRectF(10, 10, 20, 20), QStringLiteral("tune_rounded"),
                 hidden_ > 0 ? AppColors::brand() : AppColors::textMutedOf());
    if (hidden_ > 0) {
      QFont f = font();
      f.setPixelSize(10);
      f.setWeight(QFont::Bold);
      p.setFont(f);
      const QString text = QString::number(hidden_);
      // Wide enough for the number plus 8, but at least 16, which with the corner radius of 8
      // makes a circle for a narrow digit. The badge sits at the right edge and grows leftwards.
      const double w = std::max(16.0, QFontMetricsF(f).horizontalAdvance(text) + 8);
      const QRectF badge(width() - w, 0, w, 16);
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::brand());
      p.drawRoundedRect(badge, 8, 8);
      p.setPen(Qt::white);
      p.drawText(badge, Qt::AlignCenter, text);
    }
    if (hasKeyboardFocus(this)) paintFocusRing(p, rect(), 20);
  }
  void enterEvent(QEnterEvent*) override { update(); }
  void leaveEvent(QEvent*) override { update(); }

 private:
  int hidden_ = 0;
};

// The layer of the open filter: the scrim over the whole page, and the panel.
class FilterOverlay : public QWidget {
 public:
  FilterOverlay(QWidget* parent, std::function<void()> onScrimTap) : QWidget(parent), tap_(std::move(onScrimTap)) {
    setObjectName(QStringLiteral("dashboardFilterOverlay"));
  }
  double scrim = 0;
  QWidget* panel = nullptr;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), QColor(0, 0, 0, int(std::lround(255 * scrim))));
  }
  void mousePressEvent(QMouseEvent* event) override {
    // A press that the panel's widgets leave unhandled travels up to this layer, so it must not
    // count as a tap on the scrim.
    if (panel && panel->geometry().contains(event->position().toPoint())) return;
    if (tap_) tap_();
  }

 private:
  std::function<void()> tap_;
};

double easeOutCubic(double t) { return 1 - std::pow(1 - t, 3); }

}  // namespace

// --- the grid ----------------------------------------------------------------------------

KpiGrid::KpiGrid(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("kpiGrid"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  // The cards stand in the order of kKpiMetrics; applyTexts() and rebuild() address them by that
  // index.
  for (KpiMetric metric : kKpiMetrics) cards_.append(new KpiCard(metric, this));
}

int KpiGrid::heightForWidth(int width) const {
  if (width >= 800) return 140;
  const double cardWidth = (width - kGap) / 2.0;
  // Two rows of cards 1.4 times as wide as high, with one gap: at width 416 a card is 200 wide, so
  // 2 * 200 / 1.4 + 16 = 301.7, rounded up to 302.
  return int(std::ceil(2 * cardWidth / 1.4 + kGap));
}

void KpiGrid::resizeEvent(QResizeEvent*) {
  const int w = width();
  if (w >= 800) {
    const double cw = (w - 3.0 * kGap) / 4;
    for (int i = 0; i < cards_.size(); ++i) cards_[i]->setGeometry(qRound(i * (cw + kGap)), 0, qRound(cw), 140);
  } else {
    const double cw = (w - kGap) / 2.0;
    const double ch = cw / 1.4;
    for (int i = 0; i < cards_.size(); ++i) {
      cards_[i]->setGeometry(qRound((i % 2) * (cw + kGap)), qRound((i / 2) * (ch + kGap)), qRound(cw), qRound(ch));
    }
  }
  const int h = heightForWidth(w);
  // Fixing the height causes another resize, so it is done just when the value differs; the second
  // pass finds it equal and stops.
  if (minimumHeight() != h) setFixedHeight(h);
}

// --- the page ----------------------------------------------------------------------------

DashboardScreen::DashboardScreen(QueueStatsService* stats, AuxCodeService* auxCodes, SupervisorService* supervisor,
                                 QWidget* parent)
    : QWidget(parent), stats_(stats), auxCodes_(auxCodes), supervisor_(supervisor) {
  setObjectName(QStringLiteral("dashboardScreen"));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  scroll_ = new QScrollArea(this);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setWidgetResizable(true);
  scroll_->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  scroll_->viewport()->setAutoFillBackground(false);
  // Made without a parent; setWidget() below hands it to the scroll area, which then owns it.
  auto* content = new QWidget;
  content->setAutoFillBackground(false);
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(24, 32, 24, 24);
  titleBarGap::follow(content, 32, 12);
  column_->setSpacing(0);

  favorites_ = new QWidget(content);
  favorites_->setObjectName(QStringLiteral("favoritesSlot"));
  auto* favoritesBox = new QVBoxLayout(favorites_);
  favoritesBox->setContentsMargins(0, 0, 0, 32);
  favorites_->hide();
  column_->addWidget(favorites_);

  header_ = new QWidget(content);
  header_->setObjectName(QStringLiteral("dashboardHeader"));
  auto* headerRow = new QHBoxLayout(header_);
  headerRow->setContentsMargins(0, 0, 0, 0);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(4);
  title_ = kitElidingLabel(20, QFont::DemiBold, ColorRole::textPrimary, header_);
  title_->setObjectName(QStringLiteral("pageTitle"));
  // A language's longer heading takes a second line at the narrowest window instead of a "…".
  title_->setWordWrap(true);
  subtitle_ = kitElidingLabel(13, QFont::Normal, ColorRole::textMuted, header_);
  subtitle_->setObjectName(QStringLiteral("dashboardSubtitle"));
  titles->addWidget(title_);
  titles->addWidget(subtitle_);
  headerRow->addLayout(titles, 1);
  auto* button = new FilterButton(header_);
  filterButton_ = button;
  headerRow->addWidget(button, 0, Qt::AlignVCenter);
  connect(button, &QAbstractButton::clicked, this, &DashboardScreen::openFilter);
  column_->addWidget(header_);
  column_->addSpacing(24);

  grid_ = new KpiGrid(content);
  column_->addWidget(grid_);
  noQueues_ = new QWidget(content);
  noQueues_->setObjectName(QStringLiteral("dashboardNoQueues"));
  auto* empty = new QVBoxLayout(noQueues_);
  empty->setContentsMargins(0, 32, 0, 32);
  empty->setSpacing(8);
  auto* inbox = new QLabel(noQueues_);
  inbox->setAlignment(Qt::AlignCenter);
  inbox->setPixmap(appIcon(QStringLiteral("inbox_outlined"), ColorRole::textMuted).pixmap(48, 48));
  empty->addWidget(inbox);
  noQueuesTitle_ = kitLabel(QString(), 16, QFont::DemiBold, ColorRole::textPrimary, noQueues_);
  noQueuesTitle_->setAlignment(Qt::AlignCenter);
  empty->addWidget(noQueuesTitle_);
  noQueuesText_ = kitLabel(QString(), 13, QFont::Normal, ColorRole::textMuted, noQueues_);
  noQueuesText_->setAlignment(Qt::AlignCenter);
  noQueuesText_->setWordWrap(true);
  empty->addWidget(noQueuesText_);
  column_->addWidget(noQueues_);
  column_->addStretch(1);
  scroll_->setWidget(content);
  outer->addWidget(scroll_);

  slide_ = new QVariantAnimation(this);
  slide_->setStartValue(0.0);
  slide_->setEndValue(1.0);

  // Each service may be null: it is then not listened to, and rebuild() falls back to zeros, empty
  // lists or the no-queues state.
  if (stats_) connect(stats_, &QueueStatsService::changed, this, &DashboardScreen::rebuild);
  if (auxCodes_) connect(auxCodes_, &AuxCodeService::changed, this, &DashboardScreen::rebuild);
  if (supervisor_) connect(supervisor_, &SupervisorService::changed, this, &DashboardScreen::rebuild);
  followLanguage(this, [this](const AppLocalizations& l) {
    // The page keeps a pointer, not a copy, so the texts handed over must stay alive until the
    // next language change replaces them.
    l10n_ = &l;
    applyTexts();
    rebuild();
  });
  rebuild();
}

void DashboardScreen::setFavoritesStrip(QWidget* strip) {
  auto* box = static_cast<QVBoxLayout*>(favorites_->layout());
  while (QLayoutItem* item = box->takeAt(0)) {
    // The old strip is deleted once control is back in the event loop, so the caller must hand
    // over a new strip, not the one in place. The new one becomes a child of the slot; null
    // empties and hides the slot.
    if (item->widget()) item->widget()->deleteLater();
    delete item;
  }
  if (strip) box->addWidget(strip);
  favorites_->setVisible(strip != nullptr);
}

QList<KpiCard*> DashboardScreen::cards() const { return grid_->cards(); }
QString DashboardScreen::subtitle() const { return subtitle_->text(); }
// isHidden() reads the widget's own flag, so the answer holds even while the page itself is not on
// screen.
bool DashboardScreen::showsNoQueues() const { return !noQueues_->isHidden(); }
int DashboardScreen::hiddenQueueBadge() const { return static_cast<FilterButton*>(filterButton_)->hiddenCount(); }

void DashboardScreen::applyTexts() {
  if (!l10n_) return;
  const AppLocalizations& l = *l10n_;
  title_->setFullText(l.dashboardTitle());
  filterButton_->setToolTip(l.dashboardFilterTooltip());
  filterButton_->setAccessibleName(l.dashboardFilterTooltip());
  noQueuesTitle_->setText(l.dashboardNoQueuesTitle());
  noQueuesText_->setText(l.dashboardNoQueuesSubtitle());
  const QString labels[4] = {l.dashboardKpiWaiting(), l.dashboardKpiActive(), l.dashboardKpiAbandoned(),
                             l.dashboardKpiTotal()};
  for (int i = 0; i < 4; ++i) grid_->cards()[i]->setLabel(labels[i]);
}

void DashboardScreen::rebuild() {
  const bool hasQueues = stats_ && stats_->hasUserQueues();
  if (l10n_) subtitle_->setFullText(l10n_->dashboardQueuesMonitored(stats_ ? stats_->userQueueExtensions().size() : 0));
  filterButton_->setVisible(hasQueues);
  static_cast<FilterButton*>(filterButton_)->setHidden(stats_ ? int(stats_->hiddenQueues().size()) : 0);
  grid_->setVisible(hasQueues);
  noQueues_->setVisible(!hasQueues);
  const AggregatedQueueStats s = stats_ ? stats_->stats() : AggregatedQueueStats::zero();
  const int values[4] = {s.waiting, s.active, s.abandoned, s.total};
  for (int i = 0; i < 4; ++i) grid_->cards()[i]->setValue(values[i]);

  if (sheet_) {
    QueueFilterSheet::QueueNames queues;
    if (auxCodes_) {
      // Extension -> name, a later entry for the same extension winning, in first-seen order.
      for (const QueueInfo& q : auxCodes_->queues()) {
        if (q.queueExtension.isEmpty()) continue;
        auto it = std::find_if(queues.begin(), queues.end(), [&q](const auto& p) { return p.first == q.queueExtension; });
        if (it != queues.end()) it->second = q.queueName;
        else queues.append({q.queueExtension, q.queueName});
      }
    }
    sheet_->setLists(queues, supervisor_ ? supervisor_->agentboard() : QMap<QString, QString>());
  }
}

// --- the filter panel ----------------------------------------------------------------------

void DashboardScreen::openFilter() {
  // Also bars a second opening while the last overlay is still sliding out.
  if (overlay_) return;
  dragOffset_ = 0;
  // The panel starts 8 below the header.
  if (header_ && header_->isVisible()) {
    // The header scrolls with the content, so its place is taken in page coordinates at the moment
    // of opening. A header ending at 90 gives 98; a value off the page is clamped in
    // layoutOverlay().
    const QPoint bottom = header_->mapTo(this, QPoint(0, header_->height()));
    panelTop_ = bottom.y() + 8;
  }
  QPointer<DashboardScreen> self(this);
  auto* overlay = new FilterOverlay(this, [self] {
    if (self) self->closeFilter();
  });
  overlay_ = overlay;
  panel_ = new GlassPanel(GlassStyles::sheet(true), overlay);
  panel_->setObjectName(QStringLiteral("dashboardFilterPanel"));
  // The sheet starts with empty lists; sheet_ has to be set before rebuild() below, which skips
  // the sheet when there is none.
  sheet_ = new QueueFilterSheet(stats_, {}, {}, panel_);
  panel_->setChild(sheet_);
  overlay->panel = panel_;
  panel_->installEventFilter(this);
  sheet_->installEventFilter(this);
  rebuild();  // hands the sheet its lists
  // The start state is a panel fully below the page and no scrim. Until filterShown_ turns true,
  // closeFilter() and the drag methods return at once.
  filterShown_ = false;
  fraction_ = 1;
  scrim_ = 0;
  overlay->setGeometry(rect());
  layoutOverlay();
  overlay->show();
  overlay->raise();
  // The panel slides in from the next frame on.
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->overlay_) return;
    self->filterShown_ = true;
    // dragOffset_ is still 0 here, as drags were barred, so the panel slides to position 0. The
    // max() avoids a division by zero for a panel without height.
    self->slideTo(self->dragOffset_ / std::max(1, self->panel_->height()), kScrimOpacity);
  });
}

void DashboardScreen::closeFilter() {
  if (!overlay_ || !filterShown_) return;
  filterShown_ = false;
  slideTo(1, 0);
  QPointer<DashboardScreen> self(this);
  QPointer<QWidget> overlay = overlay_;
  // The wait has the length of the slide, so the overlay is removed when the panel has left the
  // view. The checks skip a screen or overlay that is gone by then.
  QTimer::singleShot(SystemAppearance::instance().animationMs(kSlideMs), this, [self, overlay] {
    if (!self || !overlay || self->overlay_ != overlay || self->filterShown_) return;
    // Clearing the pointers before the deferred delete lets openFilter() build a new overlay at
    // once and keeps rebuild() off the old sheet.
    self->overlay_ = nullptr;
    self->panel_ = nullptr;
    self->sheet_ = nullptr;
    self->dragOffset_ = 0;
    overlay->hide();
    overlay->deleteLater();
  });
}

QRect DashboardScreen::filterPanelGeometry() const { return panel_ ? panel_->geometry() : QRect(); }

void DashboardScreen::slideTo(double fraction, double scrim) {
  slide_->stop();
  // The previous slide's handler holds its own start and target; left connected, it would fight
  // the new one. The new slide starts from the current values, so turning round midway makes no
  // jump.
  disconnect(slide_, nullptr, this, nullptr);
  const int ms = SystemAppearance::instance().animationMs(kSlideMs);
  if (ms == 0) {
    fraction_ = fraction;
    scrim_ = scrim;
    layoutOverlay();
    return;
  }
  const double f0 = fraction_;
  const double s0 = scrim_;
  connect(slide_, &QVariantAnimation::valueChanged, this, [this, f0, s0, fraction, scrim](const QVariant& v) {
    const double t = v.toDouble();
    fraction_ = f0 + (fraction - f0) * easeOutCubic(t);
    // The scrim runs linearly and is done before the panel: t * 320 / 300 reaches 1 at t = 0.9375.
    // At t = 0.5 the panel has covered 0.875 of its way, the scrim 0.53.
    scrim_ = s0 + (scrim - s0) * std::min(1.0, t * kSlideMs / kScrimMs);
    layoutOverlay();
  });
  slide_->setDuration(ms);
  slide_->start();
}

void DashboardScreen::layoutOverlay() {
  if (!overlay_ || !panel_) return;
  auto* overlay = static_cast<FilterOverlay*>(overlay_.data());
  overlay->setGeometry(rect());
  // Leaves the panel at least 160 high if the page allows it. On a page 600 high with panelTop_ 98
  // the panel is 502 high, and at position 0.5 its top is at 98 + 251 = 349. The height does not
  // depend on the position, so a slide moves the panel without resizing it.
  const double top = std::clamp(panelTop_, 0.0, std::max(0.0, double(height() - 160)));
  const int panelHeight = std::max(0, height() - int(top));
  panel_->setGeometry(0, int(top + fraction_ * panelHeight), width(), panelHeight);
  overlay->scrim = scrim_;
  overlay->update();
}

void DashboardScreen::dragFilter(double dy) {
  if (!overlay_ || !panel_ || !filterShown_) return;
  // The offset stays between open and fully down, so the panel can't be pulled above its place. An
  // offset of 50 on a height of 500 gives position 0.1.
  dragOffset_ = std::clamp(dragOffset_ + dy, 0.0, double(panel_->height()));
  // A drag takes over from a running slide; the scrim stays at the value reached until
  // endFilterDrag() starts the next slide.
  slide_->stop();
  fraction_ = panel_->height() > 0 ? dragOffset_ / panel_->height() : 0;
  layoutOverlay();
}

void DashboardScreen::endFilterDrag(double velocity) {
  if (!overlay_ || !filterShown_) return;
  // Distance or speed alone is enough, and both tests are strict: a drag of 30 at 900 pixels per
  // second closes the panel, one of 80 at 500 slides back.
  if (dragOffset_ > kCloseDrag || velocity > kCloseFling) {
    closeFilter();
    return;
  }
  dragOffset_ = 0;
  slideTo(0, kScrimOpacity);
}

bool DashboardScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == panel_ || watched == sheet_) {
    switch (event->type()) {
      case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        dragging_ = mouse->button() == Qt::LeftButton;
        // Global coordinates are used because the panel moves under the pointer during the drag
        // and local ones would shift with it.
        dragLastY_ = mouse->globalPosition().y();
        dragTime_ = QDateTime::currentMSecsSinceEpoch();
        velocity_ = 0;
        return dragging_;
      }
      case QEvent::MouseMove: {
        if (!dragging_) break;
        auto* mouse = static_cast<QMouseEvent*>(event);
        const double y = mouse->globalPosition().y();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The speed of the latest step in pixels per second, positive downwards: 12 in 16 ms gives
        // 750. Two moves in the same millisecond keep the earlier speed and avoid a division by
        // zero.
        if (now > dragTime_) velocity_ = (y - dragLastY_) * 1000.0 / double(now - dragTime_);
        dragFilter(y - dragLastY_);
        dragLastY_ = y;
        dragTime_ = now;
        return true;
      }
      case QEvent::MouseButtonRelease:
        if (!dragging_) break;
        dragging_ = false;
        endFilterDrag(velocity_);
        return true;
      default:
        break;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void DashboardScreen::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The overlay is in no layout, so it has to be fitted by hand; without an open filter this does
  // nothing.
  layoutOverlay();
}

}  // namespace tesmo
