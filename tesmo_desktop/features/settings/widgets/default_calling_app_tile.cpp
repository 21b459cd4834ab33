/*
 * Shows whether the app handles calling links and offers one button to claim the role, give it up
 * or open the system settings. refresh is the single place that turns the service's state,
 * canClaim_ and busy_ into texts and a button, and it stores the chosen action as the button's
 * "control" property. A click reads that property back through control() and starts run or
 * openSystemSettings, whose outcome goes to the snack bar. The service is first queried when the
 * tile is first shown.
 */
#include "tesmo_desktop/features/settings/widgets/default_calling_app_tile.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/desktop/protocol_handler_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {

// Returns the message and how long to show it in milliseconds. The request for user action stays
// 10 seconds instead of 4, as the user has to read and follow it.
std::pair<QString, int> DefaultCallingAppTile::messageFor(ClaimResult result, const AppLocalizations& l) {
  switch (result) {
    case ClaimResult::claimed:
      return {l.telHandlerClaimed(), 4000};
    case ClaimResult::needsUserAction:
      return {l.telHandlerNeedsUserActionMacos(), 10000};
    case ClaimResult::blockedByOs:
      return {l.settingsDefaultCallingAppBlocked(), 4000};
    // Both leave the switch for the general failure text below. With no default label, compilers
    // can warn when a new ClaimResult is not handled here.
    case ClaimResult::unavailable:
    case ClaimResult::failed:
      break;
  }
  return {l.telHandlerClaimFailed(), 4000};
}

DefaultCallingAppTile::DefaultCallingAppTile(ProtocolHandlerService* service, QWidget* parent)
    : QWidget(parent), service_(service) {
  setObjectName(QStringLiteral("defaultCallingAppTile"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 10, 12, 10);
  row->setSpacing(12);
  auto* icon = new QLabel(this);
  icon->setPixmap(appIcon(QStringLiteral("phone_forwarded_outlined"), AppColors::brand()).pixmap(20, 20));
  row->addWidget(icon, 0, Qt::AlignVCenter);
  auto* texts = new QVBoxLayout();
  title_ = kitElidingLabel(13, QFont::Medium, ColorRole::textPrimary, this);
  subtitle_ = kitLabel(QString(), 11, QFont::Normal, ColorRole::textHint, this);
  subtitle_->setObjectName(QStringLiteral("callingAppSubtitle"));
  subtitle_->setWordWrap(true);
  // The explanation takes more lines in a narrow column instead of widening the page.
  subtitle_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  // The Ignored policy drops the text's width hint, so this floor keeps the column from shrinking
  // to nothing.
  subtitle_->setMinimumWidth(40);
  texts->addWidget(title_);
  texts->addWidget(subtitle_);
  row->addLayout(texts, 1);
  spinner_ = kitLabel(QStringLiteral("…"), 14, QFont::Bold, ColorRole::brand, this);
  spinner_->hide();
  row->addWidget(spinner_);
  action_ = new QPushButton(this);
  action_->setObjectName(QStringLiteral("callingAppAction"));
  action_->setMinimumHeight(32);
  action_->setCursor(Qt::PointingHandCursor);
  row->addWidget(action_);
  // The action is looked up at click time, so one connection serves all three roles of the button.
  // "busy" or an empty value matches no branch and does nothing.
  connect(action_, &QPushButton::clicked, this, [this] {
    const QString c = control();
    if (c == QLatin1String("open")) {
      openSystemSettings();
    } else if (c == QLatin1String("set")) {
      run(true);
    } else if (c == QLatin1String("remove")) {
      run(false);
    }
  });
  if (service_) connect(service_, &ProtocolHandlerService::stateChanged, this, &DefaultCallingAppTile::refresh);
  followLanguage(this, [this](const AppLocalizations&) { refresh(); });
  // Without a service the tile still appears, but greyed out and not clickable.
  setEnabled(service_ != nullptr);
}

void DefaultCallingAppTile::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // showEvent comes again each time the tile reappears; started_ limits the queries to the first
  // time.
  if (started_ || !service_) return;
  started_ = true;
  QPointer<DefaultCallingAppTile> self(this);
  // The result is ignored because refresh() reads the state from the service itself, prompted by
  // stateChanged.
  QCoro::connect(service_->refresh(), this, [](TelHandlerState) {});
  // The answer may arrive after the tile is gone, hence the guarded pointer. Until then canClaim_
  // is empty, which refresh() does not treat as blocked.
  QCoro::connect(service_->canClaim(), this, [self](bool can) {
    if (!self) return;
    self->canClaim_ = can;
    self->refresh();
  });
}

QString DefaultCallingAppTile::subtitle() const { return subtitle_->text(); }

// busy_ outranks the stored property, which still names the action that was on offer before the
// run.
QString DefaultCallingAppTile::control() const {
  if (busy_) return QStringLiteral("busy");
  return action_->property("control").toString();
}

void DefaultCallingAppTile::refresh() {
  // Without a scope there is no text table, so the whole update is skipped, including button and
  // spinner visibility.
  const AppLocalizationsScope* scope = AppLocalizationsScope::find(this);
  if (!scope) return;
  const AppLocalizations& l = scope->table();
  title_->setFullText(l.settingsDefaultCallingAppTitle());
  const TelHandlerState state = service_ ? service_->state() : TelHandlerState::unknown;
  // Blocked needs a definite "no" from canClaim. If the role is already held, the tile offers
  // "remove" despite that "no"; with no answer yet and an unknown state it offers "set".
  const bool blocked = canClaim_.has_value() && !*canClaim_ && state != TelHandlerState::claimed;
  QString control;
  if (blocked) {
    subtitle_->setText(l.settingsDefaultCallingAppBlocked());
    action_->setText(l.settingsDefaultCallingAppOpen());
    control = QStringLiteral("open");
  } else if (state == TelHandlerState::claimed) {
    subtitle_->setText(l.settingsDefaultCallingAppClaimed());
    action_->setText(l.settingsDefaultCallingAppRemove());
    control = QStringLiteral("remove");
  } else {
    subtitle_->setText(state == TelHandlerState::notClaimed ? l.settingsDefaultCallingAppNotClaimed()
                                                            : l.settingsDefaultCallingAppUnknown());
    action_->setText(l.settingsDefaultCallingAppSet());
    control = QStringLiteral("set");
  }
  action_->setProperty("control", control);
  // Only claiming gets the filled brand button; "open" and "remove" are drawn as plain coloured
  // text.
  const bool filled = control == QLatin1String("set");
  action_->setStyleSheet(filled ? QStringLiteral("QPushButton{background:%1;color:white;border:none;border-radius:8px;"
                                                 "padding:4px 12px;font-weight:600;}").arg(AppColors::brand().name())
                                : QStringLiteral("QPushButton{color:%1;border:none;padding:4px 8px;font-weight:600;}")
                                      .arg(AppColors::brand().name()));
  action_->setVisible(!busy_);
  spinner_->setVisible(busy_);
}

void DefaultCallingAppTile::run(bool claim) {
  // Ignores a second request while one is pending, so claim and release never overlap from this
  // tile.
  if (busy_ || !service_) return;
  busy_ = true;
  // Called right after setting busy_ so that the spinner replaces the button before the service
  // starts working.
  refresh();
  QPointer<DefaultCallingAppTile> self(this);
  QCoro::connect(claim ? service_->claim() : service_->release(), this, [self](ClaimResult result) {
    if (!self) return;
    // Has to be cleared before refresh(), or the spinner would stay and the button remain hidden.
    self->busy_ = false;
    self->refresh();
    if (const AppLocalizationsScope* scope = AppLocalizationsScope::find(self)) {
      const auto [text, ms] = messageFor(result, scope->table());
      self->report(text, ms);
    }
  });
}

void DefaultCallingAppTile::openSystemSettings() {
  if (!service_) return;
  const bool opened = service_->openSystemCallSettings();
  if (const AppLocalizationsScope* scope = AppLocalizationsScope::find(this)) {
    // A successful open only brings the user to the settings, so the message asks for the
    // remaining step rather than reporting a claim.
    report(opened ? scope->table().telHandlerNeedsUserActionMacos() : scope->table().telHandlerClaimFailed(), 10000);
  }
}

void DefaultCallingAppTile::report(const QString& text, int ms) {
  // With no snack bar host the message is dropped; the tile's own texts do not depend on it.
  if (SnackBarHost* host = RootFrame::snackBar()) host->show(text, ms);
}

}  // namespace tesmo
