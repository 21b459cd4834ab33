#include "tesmo_desktop/features/shell/widgets/title_bar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>
#include <QWindow>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/app/main_app.h"
#include "tesmo_desktop/app/navigator.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/core/desktop/window_pin_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/shell/widgets/connection_pill.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_softphone.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tesmo_desktop/features/wrapup_call/services/wrapup_call_service.h"

namespace tesmo {
namespace {

// Glyphs standing in for the icons, named by their look.
const QString kSidebarIcon = QStringLiteral("◧");
const QString kDialpadIcon = QStringLiteral("⠿");
const QString kPinIcon = QStringLiteral("⚲");
const QString kAutoIcon = QStringLiteral("◐");
const QString kLightIcon = QStringLiteral("☼");
const QString kDarkIcon = QStringLiteral("☾");
const QString kRefreshIcon = QStringLiteral("↻");
const QString kHelpIcon = QStringLiteral("?");
const QString kGroupIcon = QStringLiteral("⚇");
const QString kFactCheckIcon = QStringLiteral("☑");

QColor onSurface() { return AppColors::textPrimaryOf(); }
QColor faded(const QColor& c) { return AppColors::withOpacity(c, 0.35); }

}  // namespace

TitleBarButton::TitleBarButton(const QString& objectName, QWidget* parent) : QAbstractButton(parent) {
  setObjectName(objectName);
  setCursor(Qt::PointingHandCursor);
  setFocusPolicy(Qt::NoFocus);
}

void TitleBarButton::setLook(const QString& glyph, const QString& tooltip, const QColor& color) {
  glyph_ = glyph;
  color_ = color;
  setToolTip(tooltip);
  setAccessibleName(tooltip);
  update();
}

void TitleBarButton::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  if (underMouse() && isEnabled()) {
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::withOpacity(onSurface(), 0.08));
    p.drawRoundedRect(rect(), 6, 6);
  }
  QFont f = font();
  f.setPixelSize(15);
  p.setFont(f);
  p.setPen(isEnabled() ? color_ : faded(color_));
  p.drawText(rect(), Qt::AlignCenter, glyph_);
}

SpinningRefreshIcon::SpinningRefreshIcon(QWidget* parent) : QAbstractButton(parent) {
  setObjectName(QStringLiteral("refreshButton"));
  setToolTip(QStringLiteral("Refresh"));
  setAccessibleName(QStringLiteral("Refresh"));
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::PointingHandCursor);
  controller_.setStartValue(0.0);
  controller_.setEndValue(360.0);
  controller_.setDuration(kTurnMs);
  controller_.setLoopCount(-1);
  connect(&controller_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
    angle_ = v.toReal();
    update();
  });
}

void SpinningRefreshIcon::setSpinning(bool spinning) {
  if (spinning && !isSpinning()) {
    controller_.start();
  } else if (!spinning && isSpinning()) {
    controller_.stop();
    angle_ = 0;
    update();
  }
}

void SpinningRefreshIcon::setColor(const QColor& color) {
  color_ = color;
  update();
}

void SpinningRefreshIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.translate(width() / 2.0, height() / 2.0);
  p.rotate(angle_);
  QFont f = font();
  f.setPixelSize(15);
  p.setFont(f);
  p.setPen(isEnabled() ? color_ : faded(color_));
  p.drawText(QRect(-width() / 2, -height() / 2, width(), height()), Qt::AlignCenter, kRefreshIcon);
}

TitleBar::TitleBar(const AppServices& services, FrameSoftphone* softphone, QWidget* parent)
    : QWidget(parent), services_(services), softphone_(softphone) {
  setObjectName(QStringLiteral("titleBarContent"));
  setAttribute(Qt::WA_TranslucentBackground);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(kLeadingSpace, 0, 8, 0);
  row->setSpacing(2);
  row->addStretch(1);
  group_ = new QWidget(this);
  group_->setObjectName(QStringLiteral("titleBarGroup"));
  auto* groupRow = new QHBoxLayout(group_);
  groupRow->setContentsMargins(0, 0, 0, 0);
  groupRow->setSpacing(2);
  pill_ = new ConnectionPill(group_);
  more_ = new TitleBarButton(QStringLiteral("moreButton"), group_);
  layoutToggle_ = new TitleBarButton(QStringLiteral("layoutToggle"), group_);
  wrapup_ = new TitleBarButton(QStringLiteral("wrapupButton"), group_);
  pin_ = new TitleBarButton(QStringLiteral("pinToggle"), group_);
  theme_ = new TitleBarButton(QStringLiteral("themeToggle"), group_);
  refresh_ = new SpinningRefreshIcon(group_);
  help_ = new TitleBarButton(QStringLiteral("helpButton"), group_);
  groupRow->addWidget(pill_, 0);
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
    const QString callId = wrapupCallId();
    if (services_.wrapup && !callId.isEmpty()) QCoro::connect(services_.wrapup->showForCall(callId), this, [] {});
  });
  connect(pin_, &QAbstractButton::clicked, this, [this] {
    if (services_.windowPin) services_.windowPin->toggle();
  });
  connect(theme_, &QAbstractButton::clicked, this, [this] {
    if (!services_.theme) return;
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
    connect(softphone_, &FrameSoftphone::callEvent, this, [this](const CallEvent& event) {
      lastEvent_ = event;
      rebuild();
    });
  }
  if (services_.windowMode) connect(services_.windowMode, &WindowModeService::changed, this, &TitleBar::rebuild);
  if (services_.windowPin) connect(services_.windowPin, &WindowPinService::changed, this, &TitleBar::rebuild);
  if (services_.theme) connect(services_.theme, &ThemeService::changed, this, &TitleBar::rebuild);
  if (services_.refresh) connect(services_.refresh, &AppRefreshService::changed, this, &TitleBar::rebuild);
  if (services_.wrapup) connect(services_.wrapup, &WrapupCallService::changed, this, &TitleBar::rebuild);
  // The bar fills the strip it lives in.
  if (parent) {
    auto* host = new QVBoxLayout(parent);
    host->setContentsMargins(0, 0, 0, 0);
    host->addWidget(this);
  }
  rebuild();
}

bool TitleBar::isCompact() const {
  return services_.windowMode && services_.windowMode->mode() == WindowMode::dialerOnly;
}

// The call of the last call event, or the current call when there is no event yet or the
// event names no call.
QString TitleBar::wrapupCallId() const {
  if (lastEvent_ && !lastEvent_->callId.isEmpty()) return lastEvent_->callId;
  return softphone_ ? softphone_->currentCallId() : QString();
}

bool TitleBar::hasContent() const { return !group_->isHidden(); }

void TitleBar::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  if (event->type() == QEvent::LanguageChange) rebuild();
}

void TitleBar::rebuild() {
  const AppConnectionStatus status = softphone_ ? softphone_->status() : AppConnectionStatus::notLoggedIn;
  const bool show = softphone_ && status != AppConnectionStatus::notLoggedIn && softphone_->isSignedIn();
  group_->setVisible(show);
  if (!show) return;
  const bool compact = isCompact();
  const QColor fg = onSurface();
  const QColor brand = AppColors::brand();
  pill_->setState(status, softphone_->extension(), compact);

  more_->setVisible(compact);
  const bool sheetOpen = !openSheet_.isEmpty();
  more_->setLook(kGroupIcon, sheetOpen ? QStringLiteral("Close") : QStringLiteral("BLF & Scripts"),
                 sheetOpen ? brand : fg);

  QString layoutTip;
  if (const AppLocalizationsScope* scope = AppLocalizationsScope::find(this)) {
    layoutTip = compact ? scope->table().tooltipShowNavigation() : scope->table().tooltipSwitchToDialerOnly();
  } else {
    layoutTip = compact ? QStringLiteral("Show navigation") : QStringLiteral("Switch to dialer only");
  }
  layoutToggle_->setLook(compact ? kSidebarIcon : kDialpadIcon, layoutTip, fg);
  const bool switching = services_.windowMode && services_.windowMode->isSwitching();
  layoutToggle_->setEnabled(!softphone_->hasCurrentCall() && !switching);

  const QString callId = wrapupCallId();
  const bool callActive = !lastEvent_ || lastEvent_->status == CallStatus::connected ||
                          lastEvent_->status == CallStatus::held;
  wrapup_->setVisible(services_.wrapup && !callId.isEmpty() && callActive && services_.wrapup->canShowForCall(callId));
  wrapup_->setLook(kFactCheckIcon, QStringLiteral("Wrap-up"), brand);

  const bool pinned = services_.windowPin && services_.windowPin->isPinned();
  pin_->setLook(kPinIcon, pinned ? QStringLiteral("Unpin window") : QStringLiteral("Pin window to top"),
                pinned ? brand : fg);
  pin_->setVisible(services_.windowPin != nullptr);

  const ThemeMode mode = services_.theme ? services_.theme->themeMode() : ThemeMode::system;
  switch (mode) {
    case ThemeMode::system:
      theme_->setLook(kAutoIcon, QStringLiteral("Theme: system (tap for light)"), fg);
      break;
    case ThemeMode::light:
      theme_->setLook(kLightIcon, QStringLiteral("Theme: light (tap for dark)"), fg);
      break;
    case ThemeMode::dark:
      theme_->setLook(kDarkIcon, QStringLiteral("Theme: dark (tap for system)"), fg);
      break;
  }

  const bool refreshing = services_.refresh && services_.refresh->isRefreshing();
  refresh_->setColor(fg);
  refresh_->setEnabled(services_.refresh && !refreshing);
  refresh_->setSpinning(refreshing);

  help_->setVisible(!compact);
  help_->setLook(kHelpIcon, QStringLiteral("Help"), fg);
}

void TitleBar::trackSheet(const QString& key, GlassModal* sheet) {
  openSheet_ = key;
  sheet_ = sheet;
  QPointer<TitleBar> self(this);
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

bool TitleBar::closeOpenSheet() {
  if (openSheet_.isEmpty()) return false;
  if (sheet_) sheet_->reject();
  return true;
}

void TitleBar::showMoreSheet() {
  if (!MainApp::navigatorKey() && !window()) return;
  if (closeOpenSheet()) return;
  auto* content = new QWidget;
  content->setObjectName(QStringLiteral("moreSheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 16, 16, 16);
  auto addEntry = [&](const QString& name, const QString& label, void (TitleBar::*open)()) {
    auto* button = new QPushButton(label, content);
    button->setObjectName(name);
    column->addWidget(button);
    connect(button, &QPushButton::clicked, this, [this, open] {
      // Each entry first closes the "more" sheet, then opens its own.
      if (sheet_) sheet_->reject();
      (this->*open)();
    });
  };
  addEntry(QStringLiteral("moreBlf"), QStringLiteral("BLF"), &TitleBar::openBlfSheet);
  addEntry(QStringLiteral("moreScripts"), QStringLiteral("Scripts"), &TitleBar::openScriptsSheet);
  if (services_.supervisor && services_.supervisor->isSupervisor()) {
    addEntry(QStringLiteral("moreManager"), QStringLiteral("Manager"), &TitleBar::openManagerSheet);
  }
  trackSheet(QStringLiteral("more"), new GlassBottomSheet(window(), content, false));
}

// The presence-lamp panel, the supervisor wallboard, the queue scripts and the tutorial are
// screens of their own features; until those exist their sheets say so.
void TitleBar::openPlaceholderSheet(const QString& key, const QString& title) {
  if (!window()) return;
  auto* content = new QWidget;
  content->setObjectName(key + QStringLiteral("Sheet"));
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 16);
  column->addWidget(kitLabel(title, 13, QFont::Bold, AppColors::textPrimaryOf(), content));
  column->addWidget(
      kitLabel(QStringLiteral("Not available in this version yet."), 11, QFont::Normal, AppColors::textMutedOf(), content));
  column->addStretch(1);
  auto* sheet = new GlassBottomSheet(window(), content, key != QLatin1String("help"));
  if (key != QLatin1String("help")) content->setMinimumHeight(int(window()->height() * 0.85) - 24);
  trackSheet(key, sheet);
}

void TitleBar::openBlfSheet() { openPlaceholderSheet(QStringLiteral("blf"), QStringLiteral("BLF")); }
void TitleBar::openManagerSheet() { openPlaceholderSheet(QStringLiteral("manager"), QStringLiteral("Manager")); }
void TitleBar::openScriptsSheet() { openPlaceholderSheet(QStringLiteral("scripts"), QStringLiteral("Scripts")); }

void TitleBar::openHelp() {
  if (closeOpenSheet()) return;
  openPlaceholderSheet(QStringLiteral("help"), QStringLiteral("Help"));
}

void TitleBar::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    pressPos_ = event->position().toPoint();
    dragging_ = true;
  }
  QWidget::mousePressEvent(event);
}

void TitleBar::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton) &&
      (event->position().toPoint() - pressPos_).manhattanLength() > 3) {
    dragging_ = false;
    if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
  }
  QWidget::mouseMoveEvent(event);
}

void TitleBar::mouseDoubleClickEvent(QMouseEvent* event) {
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
