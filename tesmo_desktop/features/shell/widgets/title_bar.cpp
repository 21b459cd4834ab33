/*
 * Builds the toolbar at the right end of the title strip and keeps it in step with the softphone
 * and the services. A click asks a service for a change or opens a sheet; the changed signals then
 * lead to rebuild(), which works out icons, tooltips, visibility and enabled states afresh. Sheets
 * share one marker, set by trackSheet() and cleared when the sheet that owns it finishes, and the
 * "more" button takes its look from that marker. Mouse presses that reach the bar itself move the
 * window or maximise it.
 */
#include "tesmo_desktop/features/shell/widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/widgets/navigator.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/desktop/window_pin_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/blf/blf_wiring.h"
#include "tesmo_desktop/features/blf/screens/blf_screen.h"
#include "tesmo_desktop/features/blf/widgets/layer_language.h"
#include "tesmo_desktop/features/home/screens/main_layout.h"
#include "tesmo_desktop/features/shell/screens/app_shell.h"
#include "tesmo_desktop/features/shell/widgets/connection_pill.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_softphone.h"
#include "tesmo_desktop/features/scripts/screens/scripts_screen.h"
#include "tesmo_desktop/features/supervisor/screens/supervisor_screen.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tesmo_desktop/features/tutorial/screens/tutorial_modal.h"
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_service.h"

namespace tesmo {
namespace {

// The toolbar's icons by their design names.
const QString kSidebarIcon = QStringLiteral("view_sidebar_outlined");
const QString kDialpadIcon = QStringLiteral("dialpad");
const QString kPinIcon = QStringLiteral("push_pin_outlined");
const QString kPinnedIcon = QStringLiteral("push_pin");
const QString kAutoIcon = QStringLiteral("brightness_auto_outlined");
const QString kLightIcon = QStringLiteral("light_mode_outlined");
const QString kDarkIcon = QStringLiteral("dark_mode_outlined");
const QString kRefreshIcon = QStringLiteral("refresh");
const QString kHelpIcon = QStringLiteral("help_outline");
const QString kGroupIcon = QStringLiteral("groups_outlined");
const QString kFactCheckIcon = QStringLiteral("fact_check_outlined");
constexpr double kIconSize = 18;

// A role is looked up at the moment of the call and so follows a theme change, while a fixed
// colour comes back as it was stored.
QColor resolve(const TitleBarButton::Color& color) {
  if (const auto* role = std::get_if<ColorRole>(&color)) return AppColors::of(*role);
  return std::get<QColor>(color);
}

// Callers run this before they draw the icon, so the wash lies beneath it. A disabled button gets
// none, such as the refresh button during a refresh. When it does paint, it leaves the painter
// without a pen and with the wash as its brush.
void paintHover(QPainter& p, const QWidget* w) {
  if (!w->underMouse() || !w->isEnabled()) return;
  p.setPen(Qt::NoPen);
  p.setBrush(AppColors::withOpacity(AppColors::textPrimaryOf(), 0.08));
  p.drawRoundedRect(w->rect(), 6, 6);
}

}  // namespace

TitleBarButton::TitleBarButton(const QString& objectName, QWidget* parent) : QAbstractButton(parent) {
  setObjectName(objectName);
  setCursor(Qt::PointingHandCursor);
  makeKeyboardFocusable(this);
}

// rebuild() calls this for its buttons on each pass while the toolbar is shown, changed or not.
// update() merely queues a repaint, so several calls in a row end in one painting.
void TitleBarButton::setLook(const QString& icon, const QString& tooltip, Color color) {
  icon_ = icon;
  color_ = std::move(color);
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  update();
}

QColor TitleBarButton::color() const { return resolve(color_); }

void TitleBarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintHover(p, this);
  // Centres the icon: in a 26 px button it starts at (26 - 18) / 2 = 4 px from the left and the
  // top. kIconSize is a double, so an odd size keeps its half pixel.
  const QRectF box((width() - kIconSize) / 2, (height() - kIconSize) / 2, kIconSize, kIconSize);
  paintAppIcon(p, box, icon_, color(), isEnabled() ? 1.0 : kDisabledIconOpacity);
  if (hasKeyboardFocus(this)) paintFocusRing(p, rect(), 6);
}

SpinningRefreshIcon::SpinningRefreshIcon(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("refreshButton"));
  setToolTip(QStringLiteral("Refresh"));
  setAccessibleName(QStringLiteral("Refresh"));
  makeKeyboardFocusable(this);
  setCursor(Qt::PointingHandCursor);
  // 0 and 360 degrees look the same, so the endless loop (count -1) passes from one turn to the
  // next without a visible jump.
  controller_.setStartValue(0.0);
  controller_.setEndValue(360.0);
  controller_.setDuration(kTurnMs);
  controller_.setLoopCount(-1);
  connect(&controller_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    angle_ = v.toReal();
    update();
  });
}

// Acts just on a change of state, because rebuild() passes the current value again and again.
// Stopping puts the angle back to 0, so the icon rests upright instead of freezing in mid-turn.
void SpinningRefreshIcon::setSpinning(bool spinning) {
  if (spinning && !isSpinning()) {
    controller_.start();
  } else if (!spinning && isSpinning()) {
    controller_.stop();
    angle_ = 0;
    update();
  }
}

void SpinningRefreshIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  paintHover(p, this);
  if (hasKeyboardFocus(this)) paintFocusRing(p, rect(), 6);
  // The on-surface colour of the theme now applied, faded while it cannot be tapped.
  p.translate(width() / 2.0, height() / 2.0);
  // The hover wash and the focus ring were painted before the axes moved, so the icon turns and
  // they stay still. With the origin at the centre, the 18 px icon spans -9 to 9 and spins about
  // its own middle.
  p.rotate(angle_);
  paintAppIcon(p, QRectF(-kIconSize / 2, -kIconSize / 2, kIconSize, kIconSize), kRefreshIcon,
               AppColors::textPrimaryOf(), isEnabled() ? 1.0 : kDisabledIconOpacity);
}

// Creates and connects the widgets once; later changes merely give them a new look. Entries of
// services may be null, so the connections and the click handlers test for the ones they use.
TitleBar::TitleBar(const AppServices& services, FrameSoftphone* softphone, QWidget* parent)
    : QWidget(parent), services_(services), softphone_(softphone) {
  setObjectName(QStringLiteral("titleBarContent"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kLeadingSpace, 0, 8, 0);
  row->setSpacing(2);
  // The stretch takes the free width, which pushes the group to the right edge and leaves the
  // space before it as the drag area.
  row->addStretch(1);
  group_ = new QWidget(this);
  group_->setObjectName(QStringLiteral("titleBarGroup"));
  auto* groupRow = new QHBoxLayout(group_);
  groupRow->setContentsMargins(0, 0, 0, 0);
  groupRow->setSpacing(2);
  // Qt's default Tab order follows creation order, so these are created in the order in which they
  // stand in the row.
  pill_ = new ConnectionPill(group_);
  more_ = new TitleBarButton(QStringLiteral("moreButton"), group_);
  layoutToggle_ = new TitleBarButton(QStringLiteral("layoutToggle"), group_);
  wrapup_ = new TitleBarButton(QStringLiteral("wrapupButton"), group_);
  pin_ = new TitleBarButton(QStringLiteral("pinToggle"), group_);
  theme_ = new TitleBarButton(QStringLiteral("themeToggle"), group_);
  refresh_ = new SpinningRefreshIcon(group_);
  help_ = new TitleBarButton(QStringLiteral("helpButton"), group_);
  groupRow->addWidget(pill_, 0);
  // The casts give the list a single element type, which it could not deduce from two different
  // button classes. Hidden buttons take no room in the layout, so the row closes up around them.
  for (QWidget* w : {static_cast<QWidget*>(more_), static_cast<QWidget*>(layoutToggle_), static_cast<QWidget*>(wrapup_),
                     static_cast<QWidget*>(pin_), static_cast<QWidget*>(theme_), static_cast<QWidget*>(refresh_),
                     static_cast<QWidget*>(help_)}) {
    w->setFixedSize(26, 26);
    groupRow->addWidget(w);
  }
  pill_->setMinimumWidth(pill_->minimumSizeHint().width());
  row->addWidget(group_, 0);

  connect(more_, &QAbstractButton::clicked, this, &TitleBar::showMoreSheet);
  connect(layoutToggle_, &QAbstractButton::clicked, this, [this] {
    if (services_.windowMode && services_.theme) services_.windowMode->toggle(services_.theme->rememberWindowSize());
  });
  connect(wrapup_, &QAbstractButton::clicked, this, [this] {
    // The call is looked up at the moment of the click, as it may have changed since the last
    // rebuild. showForCall() returns a task; QCoro::connect ties its empty continuation to this
    // bar.
    const QString callId = wrapupCallId();
    if (services_.wrapup && !callId.isEmpty()) QCoro::connect(services_.wrapup->showForCall(callId), this, [] {});
  });
  connect(pin_, &QAbstractButton::clicked, this, [this] {
    if (services_.windowPin) services_.windowPin->toggle();
  });
  connect(theme_, &QAbstractButton::clicked, this, [this] {
    if (!services_.theme) return;
    // The cycle is system, light, dark and back to system. The tooltips set in rebuild() announce
    // the next step ("tap for light"), so a change of order here has to be made there as well.
    switch (services_.theme->themeMode()) {
      case ThemeMode::system:
        services_.theme->setThemeMode(ThemeMode::light);
        break;
      case ThemeMode::light:
        services_.theme->setThemeMode(ThemeMode::dark);
        break;
      case ThemeMode::dark:
        services_.theme->setThemeMode(ThemeMode::system);
        break;
    }
  });
  connect(refresh_, &QAbstractButton::clicked, this, [this] {
    if (services_.refresh && !services_.refresh->isRefreshing()) services_.refresh->triggerRefresh();
  });
  connect(help_, &QAbstractButton::clicked, this, &TitleBar::openHelp);

  if (softphone_) {
    connect(softphone_, &FrameSoftphone::changed, this, &TitleBar::rebuild);
    // The event is stored before rebuild() runs, because the wrap-up button takes both its call id
    // and its visibility from lastEvent_.
    connect(softphone_, &FrameSoftphone::callEvent, this, [this](const CallEvent& event) {
      lastEvent_ = event;
      rebuild();
    });
  }
  // These signals share one slot: rebuild() reads all the state anew and need not know which
  // service spoke.
  if (services_.windowMode) connect(services_.windowMode, &WindowModeService::changed, this, &TitleBar::rebuild);
  if (services_.windowPin) connect(services_.windowPin, &WindowPinService::changed, this, &TitleBar::rebuild);
  // The theme toggle follows the mode; the icons take their colours when painted, so they
  // follow the applied theme without a rebuild.
  if (services_.theme) connect(services_.theme, &ThemeService::changed, this, &TitleBar::rebuild);
  if (services_.refresh) connect(services_.refresh, &AppRefreshService::changed, this, &TitleBar::rebuild);
  if (services_.wrapup) connect(services_.wrapup, &WrapupCallService::changed, this, &TitleBar::rebuild);
  // The bar fills the strip it lives in.
  if (parent) {
    // This layout becomes the parent's own, so the parent must come without one: a widget takes a
    // single layout.
    auto* host = new QVBoxLayout(parent);
    host->setContentsMargins(0, 0, 0, 0);
    host->addWidget(this);
  }
  // The signals tell of later changes alone, so the first look has to be set by hand.
  rebuild();
}

bool TitleBar::isCompact() const {
  // Without a window mode service the bar counts as the navigation window's.
  return services_.windowMode && services_.windowMode->mode() == WindowMode::dialerOnly;
}

// The call of the last call event, or the current call when there is no event yet or the
// event names no call.
QString TitleBar::wrapupCallId() const {
  if (lastEvent_ && !lastEvent_->callId.isEmpty()) return lastEvent_->callId;
  return softphone_ ? softphone_->currentCallId() : QString();
}

// Asks for the group's own hidden flag, which rebuild() sets. isVisible() would also say no while
// the window itself is not shown yet.
bool TitleBar::hasContent() const { return !group_->isHidden(); }

void TitleBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // The tooltips are plain strings that were looked up earlier, so a new language needs another
  // pass to reach them.
  if (event->type() == QEvent::LanguageChange) rebuild();
}

void TitleBar::rebuild() {
  const AppConnectionStatus status = softphone_ ? softphone_->status() : AppConnectionStatus::notLoggedIn;
  // Past the return below, softphone_ is known to be there, and the rest of the method uses it
  // without a test. While the group is hidden the buttons keep their last look; the rebuild that
  // shows the group again refreshes them.
  const bool show = softphone_ && status != AppConnectionStatus::notLoggedIn && softphone_->isSignedIn();
  group_->setVisible(show);
  if (!show) return;
  const bool compact = isCompact();
  const ColorRole fg = ColorRole::textPrimary;
  const ColorRole brand = ColorRole::brand;
  pill_->setState(status, softphone_->extension(), compact);

  more_->setVisible(compact);
  // Any tracked sheet counts, not just the "more" sheet, since a click on the button closes
  // whichever one is open.
  const bool sheetOpen = !openSheet_.isEmpty();
  // Tooltips in the window's language (English until the frame's language reaches the bar).
  const AppLocalizationsScope* scope = AppLocalizationsScope::find(this);
  // Takes a pointer to one of the table's text getters. With a scope that getter is called on the
  // scope's table; without one the English text passed beside it is used.
  const auto said = [scope](QString (AppLocalizations::*text)() const, const char* english) {
    return scope ? (scope->table().*text)() : QString::fromUtf8(english);
  };
  more_->setLook(kGroupIcon,
                 sheetOpen ? said(&AppLocalizations::commonClose, "Close") : said(&AppLocalizations::titleBarBlfAndScripts, "BLF & Scripts"),
                 sheetOpen ? brand : fg);

  // Icon and tooltip name the layout that a click leads to, not the present one: the compact
  // window shows the sidebar icon.
  const QString layoutTip = compact ? said(&AppLocalizations::tooltipShowNavigation, "Show navigation")
                                    : said(&AppLocalizations::tooltipSwitchToDialerOnly, "Switch to dialer only");
  layoutToggle_->setLook(compact ? kSidebarIcon : kDialpadIcon, layoutTip, fg);
  const bool switching = services_.windowMode && services_.windowMode->isSwitching();
  // The layout cannot be changed from here during a call, nor while an earlier switch is still
  // running.
  layoutToggle_->setEnabled(!softphone_->hasCurrentCall() && !switching);

  const QString callId = wrapupCallId();
  // No event yet counts as active, because the id then comes from the softphone's current call.
  // Once an event has arrived its status decides: connected or held lets the button show, while
  // any other status hides it even though the event's id is still known.
  const bool callActive = !lastEvent_ || lastEvent_->status == CallStatus::connected ||
                          lastEvent_->status == CallStatus::held;
  // The order of the tests matters: the service is asked about the call after it is known to exist
  // and the id is known not to be empty.
  wrapup_->setVisible(services_.wrapup && !callId.isEmpty() && callActive && services_.wrapup->canShowForCall(callId));
  wrapup_->setLook(kFactCheckIcon, said(&AppLocalizations::titleBarWrapUp, "Wrap-up"), brand);

  const bool pinned = services_.windowPin && services_.windowPin->isPinned();
  pin_->setLook(pinned ? kPinnedIcon : kPinIcon,
                pinned ? said(&AppLocalizations::titleBarUnpinWindow, "Unpin window")
                       : said(&AppLocalizations::titleBarPinWindow, "Pin window to top"),
                pinned ? brand : fg);
  // Without a pin service the button disappears, so its look set above does not matter in that
  // case.
  pin_->setVisible(services_.windowPin != nullptr);

  // Without a theme service the button wears the system look.
  const ThemeMode mode = services_.theme ? services_.theme->themeMode() : ThemeMode::system;
  switch (mode) {
    case ThemeMode::system:
      theme_->setLook(kAutoIcon, said(&AppLocalizations::titleBarThemeSystem, "Theme: system (tap for light)"), fg);
      break;
    case ThemeMode::light:
      theme_->setLook(kLightIcon, said(&AppLocalizations::titleBarThemeLight, "Theme: light (tap for dark)"), fg);
      break;
    case ThemeMode::dark:
      theme_->setLook(kDarkIcon, said(&AppLocalizations::titleBarThemeDark, "Theme: dark (tap for system)"), fg);
      break;
  }
  refresh_->setToolTip(said(&AppLocalizations::commonRefresh, "Refresh"));
  refresh_->setAccessibleName(refresh_->toolTip());

  const bool refreshing = services_.refresh && services_.refresh->isRefreshing();
  // Both lines follow the same flag: during a refresh the button is disabled and turns, and
  // afterwards it can be clicked and rests. Without a refresh service it stays disabled.
  refresh_->setEnabled(services_.refresh && !refreshing);
  refresh_->setSpinning(refreshing);

  help_->setVisible(!compact);
  help_->setLook(kHelpIcon, said(&AppLocalizations::titleBarHelp, "Help"), fg);
}

// Expects a sheet that is built but not yet opened, and sees to its deletion once it finishes. The
// marker is set before open(), so it is already in place for anything that reads it while the
// sheet opens; the rebuild at the end turns the "more" button to its "Close" look.
void TitleBar::trackSheet(const QString& key, GlassModal* sheet) {
  openSheet_ = key;
  sheet_ = sheet;
  QPointer<TitleBar> self(this);
  // The bar is the context object, so the connection ends with it. The sheet is deleted through
  // deleteLater() because it is still emitting its signal while this handler runs.
  connect(sheet, &GlassModal::finished, this, [self, sheet] {
    // A newer sheet may already have taken the marker; only this sheet's own marker is cleared.
    if (self && self->sheet_ == sheet) {
      self->openSheet_.clear();
      self->sheet_ = nullptr;
      self->rebuild();
    }
    sheet->deleteLater();
  });
  sheet->open();
  rebuild();
}

// Returns whether a sheet was marked as open, which lets callers act as toggles: on true they
// stop. The marker is not cleared here but in the finished handler of trackSheet().
bool TitleBar::closeOpenSheet() {
  if (openSheet_.isEmpty()) return false;
  if (sheet_) sheet_->reject();
  return true;
}

namespace {

// The drag handle at the top of a sheet: 36 by 4, radius 2, in the divider colour.
class DragHandle : public QWidget {
 public:
  explicit DragHandle(QWidget* parent = nullptr) : QWidget(parent) { setFixedSize(36, 4); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The theme's divider colour.
    p.setBrush(AppColors::isDark() ? AppColors::withOpacity(Qt::white, 0.10) : QColor::fromRgba(0xFFE2E8F0));
    // A radius of 2 is half the height of 4, so the ends are full half circles.
    p.drawRoundedRect(rect(), 2, 2);
  }
};

// One entry of the "more" sheet: icon, title over subtitle, and a chevron; the whole tile is
// the button.
class MoreSheetTile : public QAbstractButton {
 public:
  MoreSheetTile(const QString& name, const QString& icon, const QString& title, const QString& subtitle,
                QWidget* parent)
      : QAbstractButton(parent), icon_(icon), subtitle_(subtitle) {
    setObjectName(name);
    // The title is kept as the button's own text, and paintEvent() reads it back through text().
    setText(title);
    setAccessibleName(title);
    setAccessibleDescription(subtitle);
    setCursor(Qt::PointingHandCursor);
    makeKeyboardFocusable(this);
    setMinimumHeight(56);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  }
  QString subtitle() const { return subtitle_; }
  // With the fixed vertical policy a tile keeps this height of 64, while its width grows with the
  // sheet.
  QSize sizeHint() const override { return {280, 64}; }

 protected:
  // A subtitle cut with "…" shows its whole text as the tile's tooltip.
  void resizeEvent(QResizeEvent* event) override {
    QAbstractButton::resizeEvent(event);
    QFont small = font();
    small.setPointSizeF(font().pointSizeF() * 0.9);
    // 102 is the width that paintEvent() keeps from the text: 16 + 24 + 16 on the left and 16 + 22
    // + 8 on the right. A tile 280 wide leaves 178 for the subtitle. This sum and the 0.9 font
    // factor must match the painting, or the tooltip and the cut text disagree.
    const bool fits = QFontMetricsF(small).horizontalAdvance(subtitle_) <= width() - 102;
    setToolTip(fits ? QString() : subtitle_);
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor onSurface = AppColors::textPrimaryOf();
    QColor fill = AppColors::withOpacity(AppColors::surfaceLightOf(), 0.5);
    // Hover and press look alike: a tenth of the brand colour is mixed into the normal fill.
    if (underMouse() || isDown()) fill = AppColors::blend(AppColors::withOpacity(AppColors::brand(), 0.10), fill);
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(rect(), 12, 12);
    paintAppIcon(p, QRectF(16, (height() - 24) / 2.0, 24, 24), icon_, onSurface);
    const double textLeft = 16 + 24 + 16;
    // From the right edge this takes off the margin (16), the chevron (22) and a gap (8). With a
    // width of 280 the text starts at 56 and may be 178 wide, which ends it 8 px before the
    // chevron.
    const double textWidth = width() - textLeft - 16 - 22 - 8;
    QFont title = font();
    title.setPointSizeF(font().pointSizeF() * 1.1);
    title.setWeight(QFont::DemiBold);
    QFont small = font();
    small.setPointSizeF(font().pointSizeF() * 0.9);
    const QFontMetricsF tm(title), sm(small);
    // The two lines and the 2 px between them are centred as one block. With line heights of 20
    // and 16 the block is 38; in a tile of 64 the title starts at 13 and the subtitle at 13 + 20 +
    // 2 = 35.
    const double block = tm.height() + 2 + sm.height();
    const double top = (height() - block) / 2;
    p.setFont(title);
    p.setPen(onSurface);
    p.drawText(QRectF(textLeft, top, textWidth, tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               tm.elidedText(text(), Qt::ElideRight, textWidth));
    p.setFont(small);
    p.setPen(AppColors::withOpacity(onSurface, 0.6));
    p.drawText(QRectF(textLeft, top + tm.height() + 2, textWidth, sm.height()), Qt::AlignLeft | Qt::AlignVCenter,
               sm.elidedText(subtitle_, Qt::ElideRight, textWidth));
    paintAppIcon(p, QRectF(width() - 16 - 22, (height() - 22) / 2.0, 22, 22), QStringLiteral("chevron_right"),
                 AppColors::withOpacity(onSurface, 0.4));
    if (hasKeyboardFocus(this)) paintFocusRing(p, rect(), 12);
  }

 private:
  QString icon_;
  QString subtitle_;
};

const AppLocalizations& textsFor(const QWidget* widget) { return AppLocalizations::of(widget); }

}  // namespace

void TitleBar::showMoreSheet() {
  if (!RootFrame::navigator() && !window()) return;
  // With a sheet open the click does no more than close it, as the button's "Close" tooltip
  // promises.
  if (closeOpenSheet()) return;
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("moreSheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 10, 16, 16);
  column->setSpacing(0);
  column->addWidget(new DragHandle(content), 0, Qt::AlignHCenter);
  column->addSpacing(12);
  // The gap goes in front of each tile after the first, so the spacing comes out right with or
  // without the manager entry.
  bool first = true;
  auto addTile = [&](const QString& name, const QString& icon, const QString& title, const QString& subtitle,
                     void (TitleBar::*open)()) {
    if (!first) column->addSpacing(8);
    first = false;
    auto* tile = new MoreSheetTile(name, icon, title, subtitle, content);
    column->addWidget(tile);
    // The click comes after this function has returned, so the handler copies the member pointer
    // and uses none of the locals that addTile holds by reference.
    connect(tile, &QAbstractButton::clicked, this, [this, open] {
      // Each entry first closes the "more" sheet, then opens its own.
      if (sheet_) sheet_->reject();
      (this->*open)();
    });
  };
  // In the design's order: BLF, Manager (supervisors only), Scripts.
  const AppLocalizations& l = textsFor(this);
  addTile(QStringLiteral("moreBlf"), QStringLiteral("dashboard_outlined"), l.navBlf(), l.titleBarMoreBlfSubtitle(),
          &TitleBar::openBlfSheet);
  // The sheet is built anew at each opening, so the role is tested then; a change while the sheet
  // is open shows at the next opening.
  if (services_.supervisor && services_.supervisor->isSupervisor()) {
    addTile(QStringLiteral("moreManager"), QStringLiteral("supervisor_account_outlined"), l.navManager(),
            l.titleBarMoreManagerSubtitle(), &TitleBar::openManagerSheet);
  }
  addTile(QStringLiteral("moreScripts"), QStringLiteral("description_outlined"), l.scriptsTitle(),
          l.titleBarMoreScriptsSubtitle(), &TitleBar::openScriptsSheet);
  // The compact window has no navigation: its settings page opens from here.
  addTile(QStringLiteral("moreSettings"), QStringLiteral("settings_outlined"), l.navSettings(),
          l.titleBarMoreSettingsSubtitle(), &TitleBar::openCompactSettings);
  trackSheet(QStringLiteral("more"), new GlassBottomSheet(window(), content, false));
  // The keyboard starts on the first tile (its ring shows once the user presses Tab).
  if (auto* firstTile = content->findChild<MoreSheetTile*>()) firstTile->setFocus(Qt::OtherFocusReason);
}

// The presence-lamp panel, the supervisor wallboard and the queue scripts are screens of
// their own features; until those exist their sheets keep their place, title and
// height and say what they will hold.
void TitleBar::openPlaceholderSheet(const QString& key, const QString& title, const QString& subtitle,
                                    const QString& icon) {
  if (!window()) return;
  auto* content = new QWidget;
  content->setObjectName(key + QStringLiteral("Sheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 10, 20, 20);
  column->setSpacing(0);
  column->addWidget(new DragHandle(content), 0, Qt::AlignHCenter);
  column->addSpacing(14);
  auto* header = new QHBoxLayout;
  header->setSpacing(14);
  auto* iconView = new QLabel(content);
  iconView->setObjectName(QStringLiteral("sheetIcon"));
  iconView->setFixedSize(28, 28);
  const QIcon themed = appIcon(icon, ColorRole::brand);
  iconView->setPixmap(themed.pixmap(28, 28));
  header->addWidget(iconView, 0, Qt::AlignTop);
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* titleLabel = kitLabel(title, 15, QFont::Bold, ColorRole::textPrimary, content);
  titleLabel->setObjectName(QStringLiteral("sheetTitle"));
  titles->addWidget(titleLabel);
  auto* subtitleLabel = kitLabel(subtitle, 11, QFont::Normal, ColorRole::textMuted, content);
  subtitleLabel->setObjectName(QStringLiteral("sheetSubtitle"));
  subtitleLabel->setWordWrap(true);
  titles->addWidget(subtitleLabel);
  header->addLayout(titles, 1);
  column->addLayout(header);
  // This stretch and the one after the note share the free height equally, which keeps the note
  // midway between the header and the bottom.
  column->addStretch(1);
  auto* note = kitLabel(textsFor(this).frameSheetComingLater(), 12, QFont::Normal, ColorRole::textHint, content);
  note->setObjectName(QStringLiteral("sheetNote"));
  note->setAlignment(Qt::AlignCenter);
  note->setWordWrap(true);
  column->addWidget(note);
  column->addStretch(1);
  // The BLF, manager and scripts sheets take 85 % of the window's height, as their screens will.
  content->setFixedHeight(qRound(window()->height() * kSheetHeightFactor));
  auto* sheet = new GlassBottomSheet(window(), content, true);
  trackSheet(key, sheet);
}

void TitleBar::openBlfSheet() {
  if (!window()) return;
  // The placeholder uses the same key, "blf", so openSheet() gives the same answer whichever of
  // the two is shown.
  if (!services_.blf) {
    openPlaceholderSheet(QStringLiteral("blf"), textsFor(this).navBlf(), textsFor(this).titleBarMoreBlfSubtitle(),
                         QStringLiteral("dashboard_outlined"));
    return;
  }
  // The presence lamps with the compact header, 85 % of the window's height.
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("blfSheet"));
  carryLanguage(this, content);
  auto* column = new QVBoxLayout(content);
  // The handle gets 10 px of air above it; the screen below reaches the side and bottom edges.
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(0);
  column->addWidget(new DragHandle(content), 0, Qt::AlignHCenter);
  column->addWidget(makeBlfScreen(services_, true, content), 1);
  // The height is worked out once, at opening: a window 800 high gives 680. A later resize of the
  // window does not change it here.
  content->setFixedHeight(qRound(window()->height() * kSheetHeightFactor));
  trackSheet(QStringLiteral("blf"), new GlassBottomSheet(window(), content, true));
}
void TitleBar::openManagerSheet() {
  // This method is public and can be reached without the tile, so it tests for the service itself.
  // Without one nothing opens, not even a placeholder.
  if (!services_.supervisor) return;
  openScreenSheet(QStringLiteral("manager"), new SupervisorScreen(services_.supervisor, true));
}
void TitleBar::openScriptsSheet() {
  openScreenSheet(QStringLiteral("scripts"), new ScriptsScreen(services_.scripts, services_.auxCodes, true));
}

// Takes ownership of the screen: it is either deleted at once when there is no window, or becomes
// a child of the content through the layout. Callers therefore create it without a parent and do
// not touch it afterwards.
void TitleBar::openScreenSheet(const QString& key, QWidget* screen) {
  if (!window()) {
    delete screen;
    return;
  }
  auto* content = new QWidget;
  content->setObjectName(key + QStringLiteral("Sheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(0, 10, 0, 0);
  column->setSpacing(0);
  column->addWidget(new DragHandle(content), 0, Qt::AlignHCenter);
  content->setFixedHeight(qRound(window()->height() * kSheetHeightFactor));
  // Sheets lie over the whole window, outside the frame that holds the language: the content
  // gets a scope of its own that follows the frame's.
  if (AppLocalizationsScope* scope = AppLocalizationsScope::find(this)) {
    AppLocalizationsScope* local = AppLocalizationsScope::install(content, scope->locale());
    // The local scope is the context object, so the connection ends when the sheet's content goes,
    // while the frame's scope lives on.
    connect(scope, &AppLocalizationsScope::localeChanged, local, [scope, local] { local->setLocale(scope->locale()); });
  }
  // The screen joins the content after the language scope has been installed there, so the scope
  // is in place by the time the screen gets its parent.
  column->addWidget(screen, 1);
  trackSheet(key, new GlassBottomSheet(window(), content, true));
}

void TitleBar::openCompactSettings() {
  Navigator* navigator = RootFrame::navigator();
  // Each step may come up empty: no navigator, another page on top, or a shell that shows a
  // different layout. The call then does nothing.
  auto* shell = navigator ? qobject_cast<AppShell*>(navigator->top()) : nullptr;
  if (auto* compact = shell ? qobject_cast<MainLayout*>(shell->layout()) : nullptr) compact->showSettings();
}

void TitleBar::openHelp() {
  // A second click on help closes the tutorial, just as the "more" button closes its sheet. Any
  // other tracked sheet is closed in the same way, and the tutorial then waits for the next click.
  if (closeOpenSheet()) return;
  if (!window()) return;
  // Every topic of the tutorial; the mark "help" stays while it is open.
  trackSheet(QStringLiteral("help"), new TutorialModal(this, false));
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  // A press just arms the drag; the window starts to move in mouseMoveEvent(), so a plain click
  // leaves it where it is.
  if (event->button() == Qt::LeftButton) {
    pressPos_ = event->position().toPoint();
    dragging_ = true;
  }
  QWidget::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
  // The distance is the sum of both axes: a move of (2, 1) gives 3 and is ignored, while (2, 2)
  // gives 4 and starts the drag. This keeps a shaky click or double click from moving the window.
  if (dragging_ && (event->buttons() & Qt::LeftButton) &&
      (event->position().toPoint() - pressPos_).manhattanLength() > 3) {
    // The window system takes over the pointer from here, so the flag is dropped first and one
    // press starts one move at most. The handle is null until the window has a native counterpart.
    dragging_ = false;
    if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
  }
  QWidget::mouseMoveEvent(event);
}

// The base handler is left out on purpose of order: QWidget's default would call mousePressEvent()
// and arm the drag again.
void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
  // There is no release handler, so the flag may still be set from the first press. Clearing it
  // keeps a small movement during the second press from dragging the window that has just been
  // maximised or restored.
  dragging_ = false;
  if (event->button() == Qt::LeftButton) {
    QWidget* w = window();
    if (w->isMaximized()) {
      w->showNormal();
    } else {
      w->showMaximized();
    }
  }
}

}  // namespace tesmo
