/*
 * Stacks the compact window's pages and decides which is in front, whether the dialer takes keys,
 * and where the call view lies. Key actions, a prefilled number and the settings' back button go
 * through setPage, which records the page, switches both stacks and then updates the dialer's
 * active state. The dialer page is itself a stack of dialer and logo, so that choice survives a
 * visit to another page. The base class decides when a call view opens or closes and hands it to
 * placeCallScreen, which lays it over the pages without changing the current one.
 */
#include "tesmo_desktop/features/home/screens/main_layout.h"

#include <QPainter>
#include <QRadialGradient>
#include <QStackedWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/branded_logo.h"
#include "tesmo_desktop/features/call/screens/call_screen.h"
#include "tesmo_desktop/features/calls/calls_wiring.h"
#include "tesmo_desktop/features/contacts/contacts_wiring.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/core/desktop/window_mode_service.h"
#include "tesmo_desktop/features/dialer/screens/dialer_screen.h"
#include "tesmo_desktop/features/dialer/services/dialer_prefill_controller.h"
#include "tesmo_desktop/features/settings/screens/settings_screen.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/shell/widgets/page_switcher.h"

namespace tesmo {
namespace {

// The branded logo in a softly shaded circle, shown on page 2 instead of the dialer.
class LogoView : public QWidget {
 public:
  explicit LogoView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("logoView"));
    auto* column = new QVBoxLayout(this);
    column->addStretch(1);
    column->addWidget(new BrandedLogo(BrandedLogoKind::banner, 160, std::nullopt, std::nullopt, this), 0, Qt::AlignCenter);
    column->addStretch(1);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    // The shade is black and is left out on the dark theme.
    if (AppColors::isDark()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = 80 + 48;
    QRadialGradient g(rect().center(), radius);
    g.setColorAt(0, AppColors::withOpacity(Qt::black, 0.08));
    // The gradient reaches zero opacity at the same radius (128) where the circle ends, so no edge
    // shows.
    g.setColorAt(1, AppColors::withOpacity(Qt::black, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(g);
    p.drawEllipse(QPointF(rect().center()), radius, radius);
  }
};

}  // namespace

// The pages must be added in the order of the Page enum, because setPage and pageWidget use its
// values as stack indexes. Settings, the last value, is added later by showSettings.
MainLayout::MainLayout(const AppServices& services, QWidget* parent)
    : MainLayoutBase(services, StartupDataLoader::Layout::compact, parent) {
  setObjectName(QStringLiteral("mainLayout"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  addBannerSlot(column);

  pages_ = new QStackedWidget(this);
  // The call logs count as on screen only while their page is the selected one.
  QWidget* callLogsPage = buildCallLogsPage(services, false, [this] { return page_ == callLogs; });
  callLogsPage->setObjectName(QStringLiteral("callLogsPage"));
  pages_->addWidget(callLogsPage);
  QWidget* voicemailsPage = buildVoicemailsPage(services, false);
  voicemailsPage->setObjectName(QStringLiteral("voicemailsPage"));
  pages_->addWidget(voicemailsPage);
  dialerStack_ = new QStackedWidget;
  dialerStack_->setObjectName(QStringLiteral("dialerPage"));
  // The mode is read once, here; without a window mode service the window does not count as
  // dialer-only.
  const bool dialerOnly = services.windowMode && services.windowMode->mode() == WindowMode::dialerOnly;
  dialer_ = new DialerScreen(services, services.dialerPrefill, {true, false, !dialerOnly});
  dialer_->setObjectName(QStringLiteral("dialer"));
  logo_ = new LogoView(dialerStack_);
  dialerStack_->addWidget(dialer_);
  dialerStack_->addWidget(logo_);
  pages_->addWidget(dialerStack_);
  QWidget* contactsPage = buildContactsPage(services, false);
  contactsPage->setObjectName(QStringLiteral("contactsPage"));
  pages_->addWidget(contactsPage);
  column->addWidget(pages_, 1);
  // Has to follow the building of both stacks, since setPage uses pages_, dialerStack_ and dialer_
  // without null checks.
  setPage(dialer, true);
  // A number from a link brings the dialer page forward, where the dialer takes it.
  if (services.dialerPrefill) {
    connect(services.dialerPrefill, &DialerPrefillController::changed, this, [this] {
      // changed may also arrive with no number waiting, and then the user's page is left alone.
      // this->services() reads the member, as the constructor's parameter of the same name is gone
      // by the time this runs.
      if (this->services().dialerPrefill->pending()) setPage(dialer, true);
    });
  }
  // This window has no chat page: new chat messages raise desktop notifications.
  if (services.chat) services.chat->setChatVisible(false);
}

// Gives null for an index the stack does not have, such as settings before its first use.
QWidget* MainLayout::pageWidget(int page) const { return pages_->widget(page); }

void MainLayout::showSettings() {
  if (!settingsPage_) {
    // Settings are made on first use: the page checks the changelog and for updates when made.
    settingsPage_ = new QWidget;
    settingsPage_->setObjectName(QStringLiteral("settingsPage"));
    auto* column = new QVBoxLayout(settingsPage_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* back = new QToolButton(settingsPage_);
    back->setObjectName(QStringLiteral("settingsBackToDialer"));
    back->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    back->setAutoRaise(true);
    back->setCursor(Qt::PointingHandCursor);
    back->setIconSize(QSize(18, 18));
    auto paintBack = [back] {
      back->setIcon(appIcon(QStringLiteral("arrow_back"), ColorRole::brand));
      back->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 6px 10px; color: %1; font-size: 12pt; }")
                              .arg(AppColors::brand().name()));
    };
    // Icon and style sheet carry fixed colours, so they are made now and again when the theme is
    // applied.
    paintBack();
    onThemeApplied(back, paintBack);
    followLanguage(back, [back](const AppLocalizations& l) {
      back->setText(l.navDialer());
      back->setToolTip(l.navDialer());
    });
    // Comes back to the dialer itself, even if the logo was showing on that page before.
    connect(back, &QToolButton::clicked, this, [this] { setPage(dialer, true); });
    column->addWidget(back, 0, Qt::AlignLeft);
    column->addWidget(new SettingsScreen(services()), 1);
    pages_->addWidget(settingsPage_);
  }
  // Passes the current dialerShown_ on, so opening settings does not swap dialer and logo
  // underneath.
  setPage(settings, dialerShown_);
}

QWidget* MainLayout::dialerOrLogo() const { return dialerStack_->currentWidget(); }

// page_ is set before the stack switches, so the call logs' "is my page selected" callback already
// sees the new page if the switch makes it ask. The settings page must exist before settings is
// passed, which showSettings ensures; indexOf would otherwise give -1.
void MainLayout::setPage(int page, bool dialerShown) {
  page_ = page;
  dialerShown_ = dialerShown;
  pages_->setCurrentIndex(page == settings ? pages_->indexOf(settingsPage_) : page);
  dialerStack_->setCurrentWidget(dialerShown ? static_cast<QWidget*>(dialer_) : logo_);
  updateDialerActive();
}

// Works the state out afresh from page, dialer or logo, and overlay, so it must run after a change
// to any of them; setPage and placeCallScreen both end their changes with it.
void MainLayout::updateDialerActive() {
  // Under the call view the dialer takes no keys: digits typed during a call go to the call's
  // keypad or nowhere, never into a number to dial.
  dialer_->setActive(page_ == dialer && dialerShown_ && !overlay_);
}

// Contacts, call logs and voicemails keep dialerShown_ as it is; actions not listed here do
// nothing in this window.
void MainLayout::onKeyAction(KeyBindingAction action) {
  switch (action) {
    case KeyBindingAction::openDialer:
      // Always the dialer itself (pressed on the dialer it stays; it never turns to the
      // empty logo page).
      setPage(dialer, true);
      break;
    case KeyBindingAction::openContacts:
      setPage(contacts, dialerShown_);
      break;
    case KeyBindingAction::openCallLogs:
      setPage(callLogs, dialerShown_);
      // The page changes at once and does not wait for the marking, whose end needs no further
      // step here; without a SIP service the marking is skipped.
      if (auto* sip = sipService()) QCoro::connect(sip->markCallLogsAsRead(), this, [] {});
      break;
    case KeyBindingAction::openVoicemails:
      setPage(voicemails, dialerShown_);
      break;
    default:
      break;
  }
}

// Receives a new call view to show, or null when none is open. The overlay is rebuilt for each
// view instead of being reused.
void MainLayout::placeCallScreen(CallScreen* screen) {
  if (overlay_) {
    overlay_->hide();
    // Deleted later, since this can run from a signal of the old call view inside it. overlay_ is
    // cleared at once so that updateDialerActive no longer counts a call as open.
    overlay_->deleteLater();
    overlay_ = nullptr;
  }
  if (!screen) {
    updateDialerActive();
    return;
  }
  // Over everything but the top 32 (the title-bar strip).
  overlay_ = new QWidget(this);
  overlay_->setObjectName(QStringLiteral("callOverlay"));
  overlay_->setAutoFillBackground(true);
  // Captures this overlay's own pointer, not the member, which may be null or point to a newer
  // overlay when the theme changes.
  auto paintOverlay = [overlay = overlay_.data()] {
    QPalette pal = overlay->palette();
    pal.setColor(QPalette::Window, AppColors::backgroundOf());
    overlay->setPalette(pal);
  };
  paintOverlay();
  onThemeApplied(overlay_, paintOverlay);
  auto* column = new QVBoxLayout(overlay_);
  column->setContentsMargins(0, 0, 0, 0);
  // Qt hides a widget when its parent changes, which is why the screen is shown explicitly further
  // down.
  screen->setParent(overlay_);
  column->addWidget(screen);
  // The overlay is in no layout, so its place is set by hand: in a window 600 high it starts at 32
  // and is 568 high. std::max keeps the height from going negative in a window under 32.
  overlay_->setGeometry(0, 32, width(), std::max(0, height() - 32));
  overlay_->show();
  // Puts the overlay above its siblings, the pages and banners, whatever order they were created
  // in.
  overlay_->raise();
  screen->show();
  // The dialer is switched off before the focus moves, so it is already inactive when the call
  // view takes the keyboard.
  updateDialerActive();
  // The keyboard leaves the dialer for the call view.
  screen->setFocus(Qt::OtherFocusReason);
}

void MainLayout::resizeEvent(QResizeEvent* event) {
  MainLayoutBase::resizeEvent(event);
  // Repeats the geometry from placeCallScreen, since no layout resizes the overlay; the two must
  // stay the same or the call view jumps on the first resize.
  if (overlay_) overlay_->setGeometry(0, 32, width(), std::max(0, height() - 32));
}

}  // namespace tesmo
