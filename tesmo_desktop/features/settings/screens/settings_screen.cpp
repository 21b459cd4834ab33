/*
 * Builds the Settings page once and then refreshes its texts and values in place. The constructor
 * builds the widgets with empty texts, then language changes, SIP status changes and service
 * signals lead into retranslate or refreshTiles, which read the current values from the services.
 * A click on a tile opens at most one dialog at a time over the whole window, or pushes the
 * changelog page. Reset and logout first ask the leave guard about unsaved input, then hand over
 * to AccountActions with a copy of the services, so that work does not depend on the page still
 * existing.
 */
#include "tesmo_desktop/features/settings/screens/settings_screen.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <qcoro/qcorotask.h>

#include "platform/preferences.h"
#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/widgets/navigator.h"
#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/alerting/audio_settings_service.h"
#include "tesmo_desktop/core/alerting/notification_permission_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/desktop/key_binding_service.h"
#include "tesmo_desktop/core/desktop/language_service.h"
#include "tesmo_desktop/core/desktop/leave_guard.h"
#include "tesmo_desktop/core/desktop/startup_service.h"
#include "tesmo_desktop/core/desktop/theme_service.h"
#include "tesmo_desktop/core/desktop/update_service.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/l10n/carry_language.h"
#include "tesmo_desktop/core/session/dial_link_settings_service.h"
#include "tesmo_desktop/core/telephony/dial_prefix_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/telephony/softphone.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/contact_avatar.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/auth/screens/login_screen.h"
#include "tesmo_desktop/features/settings/screens/changelog_screen.h"
#include "tesmo_desktop/features/settings/services/account_actions.h"
#include "tesmo_desktop/features/settings/services/changelog_service.h"
#include "tesmo_desktop/features/settings/widgets/about_dialog.h"
#include "tesmo_desktop/features/settings/widgets/appearance_dialog.h"
#include "tesmo_desktop/features/settings/widgets/audio_settings_dialog.h"
#include "tesmo_desktop/features/settings/widgets/bug_report_dialog.h"
#include "tesmo_desktop/features/settings/widgets/default_calling_app_tile.h"
#include "tesmo_desktop/features/settings/widgets/dial_prefix_dialog.h"
#include "tesmo_desktop/features/settings/widgets/emergency_settings_dialog.h"
#include "tesmo_desktop/features/settings/widgets/keybindings_dialog.h"
#include "tesmo_desktop/features/settings/widgets/language_dialog.h"
#include "tesmo_desktop/features/settings/widgets/notifications_dialog.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// The hook lives in a function-local static and is handed out by reference, so setQuitHook writes
// the same object that confirmReset reads. It is an empty function until someone sets it, and
// empty means defaultQuit.
std::function<void()>& quitHook() {
  static std::function<void()> hook;
  return hook;
}

void defaultQuit() {
  // Closing every window ends the program (the tray icon goes with the application).
  for (QWidget* w : QApplication::topLevelWidgets()) w->close();
  QCoreApplication::quit();
}

// The label fields are declared as plain QWidget pointers and this cast is unchecked, so pass only
// widgets that were created as labels.
QLabel* label(QWidget* w) { return static_cast<QLabel*>(w); }

}  // namespace

void SettingsScreen::setQuitHook(std::function<void()> hook) { quitHook() = std::move(hook); }

// A linear search through the language options. When there is no language service, retranslate
// passes an empty code, which ends at the fallback unless an option carries an empty code itself.
QString SettingsScreen::languageName(const QString& code) {
  for (const LanguageOption& option : LanguageService::languageOptions()) {
    if (option.code == code) return option.nativeName;
  }
  return QStringLiteral("English");
}

SettingsScreen::SettingsScreen(const AppServices& services, QWidget* parent) : QWidget(parent), services_(services) {
  setObjectName(QStringLiteral("settingsScreen"));
  // This has to come before the connections and any retranslation: retranslate and refreshTiles
  // dereference the tiles, captions and buttons without checking them.
  build();
  followLanguage(this, [this](const AppLocalizations& l) { retranslate(l); });
  // A changed prefix or switch touches values only, so these signals need just refreshTiles and
  // not a full pass over the texts.
  if (services_.dialPrefix) connect(services_.dialPrefix, &DialPrefixService::changed, this, &SettingsScreen::refreshTiles);
  if (services_.dialLinkSettings) {
    connect(services_.dialLinkSettings, &DialLinkSettingsService::changed, this, &SettingsScreen::refreshTiles);
  }
  connect(&StartupService::instance(), &StartupService::changed, this, &SettingsScreen::refreshTiles);
  // A status change needs the full rebuild, because the host and extension subtitles are written
  // in retranslate and not in refreshTiles.
  if (services_.sipService) connect(services_.sipService, &SipService::statusChanged, this, &SettingsScreen::rebuild);
  loadLatestVersion();
  checkForUpdate();
}

SettingsScreen::~SettingsScreen() {
  // The dialog is created with the window as its host, not with this page, so it has to be removed
  // explicitly. The guarded pointer is null once the dialog has been deleted, which prevents a
  // second delete.
  if (dialog_) delete dialog_.data();
}

// Runs once, from the constructor. Captions, tiles and the two bottom buttons get empty texts here
// because retranslate fills them. The profile card is the exception: its name, email and picture
// are read from the preferences here and rebuild does not read them again.
void SettingsScreen::build() {
  auto* content = new QWidget;
  column_ = new QVBoxLayout(content);
  column_->setContentsMargins(20, 16, 20, 24);
  column_->setSpacing(6);

  // The profile card.
  auto& prefs = platform::Preferences::instance();
  auto* profile = new SettingsCard(false, content);
  auto* profileRow = new QWidget(profile);
  auto* profileLayout = new QHBoxLayout(profileRow);
  profileLayout->setContentsMargins(16, 14, 16, 14);
  profileLayout->setSpacing(14);
  const QString first = prefs.getString(QStringLiteral("first_name"));
  const QString last = prefs.getString(QStringLiteral("last_name"));
  const QString image = prefs.getString(QStringLiteral("user_image"));
  ContactAvatar::Options avatarOptions;
  avatarOptions.name = first + QLatin1Char(' ') + last;
  avatarOptions.size = 56;
  // An empty address is not passed on, so the option keeps its default and the avatar has only the
  // name to work with.
  if (!image.isEmpty()) avatarOptions.imageUrl = image;
  avatar_ = new ContactAvatar(avatarOptions, profileRow);
  profileLayout->addWidget(avatar_);
  auto* who = new QVBoxLayout();
  who->setSpacing(2);
  nameLabel_ = kitLabel(first + QLatin1Char(' ') + last, 15, QFont::Bold, ColorRole::textPrimary, profileRow);
  nameLabel_->setObjectName(QStringLiteral("profileName"));
  emailLabel_ = kitLabel(prefs.getString(QStringLiteral("user_email")), 12, QFont::Normal, ColorRole::textMuted, profileRow);
  emailLabel_->setObjectName(QStringLiteral("profileEmail"));
  // With the Ignored policy the text length does not count as a wanted width, so a long name or
  // email cannot widen the page. The stretch factor of 1 given to this column below hands the
  // labels the width left beside the avatar.
  for (QWidget* w : {nameLabel_, emailLabel_}) w->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  who->addWidget(nameLabel_);
  who->addWidget(emailLabel_);
  profileLayout->addLayout(who, 1);
  profile->addRow(profileRow);
  column_->addWidget(profile);

  // Adds a caption and a card with one row for each pair of name and icon. The name is the key in
  // tiles_ and also the end of the object name, so "audio" becomes "tile_audio". Captions are
  // collected in call order, and retranslate matches them to its titles by that position.
  auto section = [&](const QList<QPair<QString, QString>>& tiles) {
    QLabel* caption = settingsCaption(QString(), false, content);
    caption->setContentsMargins(4, 14, 4, 4);
    sectionLabels_ << caption;
    column_->addWidget(caption);
    auto* card = new SettingsCard(false, content);
    for (const auto& [name, icon] : tiles) {
      // This row is not a SettingsTile and never enters tiles_. It is reachable through
      // callingApp_ alone, and retranslate must not look it up by name.
      if (name == QLatin1String("callingApp")) {
        callingApp_ = new DefaultCallingAppTile(services_.protocolHandler, card);
        card->addRow(callingApp_);
        continue;
      }
      SettingsTile* tile = nullptr;
      // The two names tested here decide which tiles are switches. refreshTiles casts exactly
      // these two to SettingsSwitchTile without a check, so both places have to change together.
      if (name == QLatin1String("dialLinkConfirm")) {
        tile = new SettingsSwitchTile(icon, QString(), QString(),
                                      services_.dialLinkSettings && services_.dialLinkSettings->confirmWebLinkDial(),
                                      [this](bool v) {
                                        // The service is checked again on each toggle. Without it
                                        // the switch starts as off and is disabled further down.
                                        if (services_.dialLinkSettings) services_.dialLinkSettings->setConfirmWebLinkDial(v);
                                      }, card);
      } else if (name == QLatin1String("launchAtStartup")) {
        // The startup service is a singleton and not part of the services passed in, so this tile
        // needs no null check and stays enabled.
        tile = new SettingsSwitchTile(icon, QString(), QString(), StartupService::instance().launchAtStartup(),
                                      [](bool v) { StartupService::instance().setLaunchAtStartup(v); }, card);
      } else {
        tile = new SettingsTile(icon, QString(), QString(), card);
      }
      tile->setObjectName(QStringLiteral("tile_") + name);
      tiles_.insert(name, tile);
      card->addRow(tile);
    }
    column_->addWidget(card);
  };
  // The order of the three section calls is fixed by retranslate: SIP account, preferences,
  // application. Moving a call here without moving its title there would put the wrong caption
  // over a card.
  section({{QStringLiteral("host"), QStringLiteral("dns_outlined")},
           {QStringLiteral("extension"), QStringLiteral("alternate_email")}});
  section({{QStringLiteral("audio"), QStringLiteral("headset_mic_outlined")},
           {QStringLiteral("notifications"), QStringLiteral("notifications_outlined")},
           {QStringLiteral("appearance"), QStringLiteral("palette_outlined")},
           {QStringLiteral("keyBindings"), QStringLiteral("keyboard_outlined")},
           {QStringLiteral("language"), QStringLiteral("language")},
           {QStringLiteral("dialPrefix"), QStringLiteral("dialpad")},
           {QStringLiteral("dialLinkConfirm"), QStringLiteral("link")},
           {QStringLiteral("callingApp"), QString()},
           {QStringLiteral("emergency"), QStringLiteral("emergency_outlined")},
           {QStringLiteral("launchAtStartup"), QStringLiteral("power_settings_new")}});
  section({{QStringLiteral("about"), QStringLiteral("info_outlined")},
           {QStringLiteral("bugReport"), QStringLiteral("bug_report_outlined")},
           {QStringLiteral("whatsNew"), QStringLiteral("new_releases_outlined")}});

  // Host and extension only display the connection, so they lose the arrow and the click, and no
  // action is connected to them below.
  tiles_[QStringLiteral("host")]->setChevron(false);
  tiles_[QStringLiteral("host")]->setClickable(false);
  tiles_[QStringLiteral("extension")]->setChevron(false);
  tiles_[QStringLiteral("extension")]->setClickable(false);

  // The tiles' actions. A tile whose service the root has not given is shown but disabled.
  auto onTap = [this](const QString& name, bool available, std::function<void()> action) {
    // An unknown name gives null here and the next line dereferences it, so each name passed to
    // onTap must appear in a section call above.
    SettingsTile* tile = tiles_.value(name);
    tile->setEnabled(available);
    // The action is connected even when the tile is unavailable. A disabled widget gets no mouse
    // clicks, which is why the actions below use their service pointers without testing them.
    connect(tile, &SettingsTile::clicked, this, std::move(action));
  };
  // Both audio services must be present for this tile, while sipService is passed on even if it is
  // null. The title is read from the tile at the click, so the dialog is headed in the language
  // shown at that moment.
  onTap(QStringLiteral("audio"), services_.audioSettings && services_.audio, [this] {
    showDialog(tiles_[QStringLiteral("audio")]->title(),
               new AudioSettingsModalContent(services_.audioSettings, services_.sipService, services_.audio));
  });
  onTap(QStringLiteral("notifications"), services_.notificationSettings != nullptr, [this] {
    showDialog(tiles_[QStringLiteral("notifications")]->title(),
               new NotificationsModalContent(services_.notificationSettings, services_.notificationPermission));
  });
  onTap(QStringLiteral("appearance"), services_.theme != nullptr, [this] {
    showDialog(tiles_[QStringLiteral("appearance")]->title(), new AppearanceModalContent(services_.theme));
  });
  onTap(QStringLiteral("keyBindings"), services_.keyBindings != nullptr, [this] {
    showDialog(tiles_[QStringLiteral("keyBindings")]->title(), new KeyBindingsModalContent(services_.keyBindings));
  });
  onTap(QStringLiteral("language"), services_.language != nullptr, [this] {
    showDialog(tiles_[QStringLiteral("language")]->title(), new LanguageSettingsModalContent(services_.language));
  });
  onTap(QStringLiteral("dialPrefix"), services_.dialPrefix != nullptr, [this] {
    showDialog(tiles_[QStringLiteral("dialPrefix")]->title(), new DialPrefixModalContent(services_.dialPrefix));
  });
  // This tile acts through the callback given to its constructor, so only its enabled state is set
  // and no click action is connected.
  tiles_[QStringLiteral("dialLinkConfirm")]->setEnabled(services_.dialLinkSettings != nullptr);
  onTap(QStringLiteral("emergency"), true,
        [this] { showDialog(tiles_[QStringLiteral("emergency")]->title(), new EmergencySettingsModalContent()); });
  onTap(QStringLiteral("about"), true, [this] {
    // The server version is asked for at each click, since it can become known after the page was
    // built. A missing service, no value and an empty text all lead to kDefaultServerVersion.
    std::optional<QString> version = services_.sipService ? services_.sipService->serverVersion() : std::nullopt;
    showDialog(tiles_[QStringLiteral("about")]->title(),
               new AboutModalContent(version && !version->isEmpty() ? *version : QString::fromLatin1(kDefaultServerVersion)));
  });
  onTap(QStringLiteral("bugReport"), true,
        [this] { showDialog(tiles_[QStringLiteral("bugReport")]->title(), new BugReportModalContent()); });
  onTap(QStringLiteral("whatsNew"), true, [this] { openChangelog(); });

  column_->addSpacing(16);
  reset_ = settingsOutlinedButton(QStringLiteral("restart_alt"), QString(),
                                  AppColors::textMutedOf(), content);
  reset_->setObjectName(QStringLiteral("resetAllSettings"));
  connect(reset_, &QPushButton::clicked, this, &SettingsScreen::confirmReset);
  column_->addWidget(reset_);
  logout_ = settingsFilledButton(QStringLiteral("logout"), QString(), QColor(0xE5, 0x39, 0x35), content);
  logout_->setObjectName(QStringLiteral("logoutButton"));
  connect(logout_, &QPushButton::clicked, this, &SettingsScreen::logout);
  column_->addWidget(logout_);
  // The stretch takes up spare height at the end, so in a tall window the cards stay together at
  // the top.
  column_->addStretch(1);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(settingsScroll(content, this));
}

// Returns null for a name that is not in the table, which includes "callingApp".
SettingsTile* SettingsScreen::tile(const QString& name) const { return tiles_.value(name); }
QString SettingsScreen::profileName() const { return label(nameLabel_)->text(); }
QString SettingsScreen::profileEmail() const { return label(emailLabel_)->text(); }

// Reruns retranslate with the table of the language scope found for this page. If none is found,
// nothing is changed.
void SettingsScreen::rebuild() {
  if (const AppLocalizationsScope* scope = AppLocalizationsScope::find(this)) retranslate(scope->table());
}

// Writes all translated texts of the page and may be run any number of times, since it creates no
// widgets. It ends in refreshTiles, which supplies the values that can also change without a
// language change.
void SettingsScreen::retranslate(const AppLocalizations& l) {
  const QStringList sections{l.settingsSipAccountSection(), l.settingsPreferencesSection(), l.settingsApplicationSection()};
  // Caption i takes title i, so caption 2 shows the application title. A further section in build
  // needs a further entry in this list, or the index would run past its end.
  for (int i = 0; i < sectionLabels_.size(); ++i) label(sectionLabels_[i])->setText(sections[i].toUpper());
  auto set = [this](const char* name, const QString& title, const QString& subtitle) {
    SettingsTile* t = tiles_.value(QString::fromLatin1(name));
    t->setTitle(title);
    t->setSubtitle(subtitle);
  };
  // A missing softphone is treated like one without an account: both give an empty text, and the
  // tile then says that it is not connected.
  const QString host = services_.sip ? services_.sip->domain() : QString();
  const QString extension = services_.sip ? services_.sip->extension() : QString();
  set("host", l.settingsServerTitle(), host.isEmpty() ? l.settingsNotConnected() : host);
  set("extension", l.settingsExtensionTitle(), extension.isEmpty() ? l.settingsNotConnected() : extension);
  set("audio", l.settingsAudioTitle(), l.settingsAudioSubtitle());
  set("notifications", l.settingsNotificationsTitle(), l.settingsNotificationsSubtitle());
  set("appearance", l.settingsAppearanceTitle(), l.settingsAppearanceSubtitle());
  set("keyBindings", l.settingsKeyBindingsTitle(), l.settingsKeyBindingsSubtitle());
  set("language", l.settingsLanguageTitle(), languageName(services_.language ? services_.language->languageCode() : QString()));
  set("dialLinkConfirm", l.settingsDialLinkConfirmTitle(), l.settingsDialLinkConfirmSubtitle());
  set("dialPrefix", l.settingsDialPrefixTitle(), QString());  // the prefix follows in refreshTiles
  set("emergency", l.settingsEmergencyTitle(), l.settingsEmergencySubtitle());
  set("launchAtStartup", l.settingsLaunchAtStartupTitle(), l.settingsLaunchAtStartupSubtitle());
  set("about", l.settingsAboutTitle(), QString());
  set("bugReport", l.settingsBugReportTitle(), QString());
  set("whatsNew", l.settingsWhatsNewTitle(),
      latestVersion_.isEmpty() ? l.settingsWhatsNewSubtitleDefault() : l.settingsVersionLabel(latestVersion_));
  // The badge is set on every pass, with an empty text when there is no update, so it follows both
  // updateAvailable_ and the language.
  tiles_.value(QStringLiteral("whatsNew"))->setBadge(updateAvailable_ ? l.settingsNewBadge() : QString());
  reset_->setText(l.settingsResetAll());
  logout_->setText(l.settingsLogout());
  refreshTiles();
}

// Reads the values back from the services instead of trusting what the tiles show, so a change
// made in a dialog or elsewhere appears here too. It runs on the services' change signals and at
// the end of retranslate.
void SettingsScreen::refreshTiles() {
  const QString prefix = services_.dialPrefix ? services_.dialPrefix->prefix() : QString();
  // The prefix is shown as it is stored: "0" gives the subtitle "0", while an empty prefix or a
  // missing service gives the translated text for none.
  tiles_.value(QStringLiteral("dialPrefix"))->setSubtitle(prefix.isEmpty() ? AppLocalizations::of(this).settingsDialPrefixNone() : prefix);
  // The cast is valid only because build creates this tile as a SettingsSwitchTile. The test
  // catches a missing tile, not one of another type.
  if (auto* confirm = static_cast<SettingsSwitchTile*>(tiles_.value(QStringLiteral("dialLinkConfirm")))) {
    confirm->setValue(services_.dialLinkSettings && services_.dialLinkSettings->confirmWebLinkDial());
  }
  if (auto* startup = static_cast<SettingsSwitchTile*>(tiles_.value(QStringLiteral("launchAtStartup")))) {
    startup->setValue(StartupService::instance().launchAtStartup());
  }
}

void SettingsScreen::showDialog(const QString& title, QWidget* content) {
  // A dialog still open is dismissed first, so dialog_ can stand for the one current dialog.
  if (dialog_) dialog_->reject();
  QWidget* host = window();
  auto* dialog = new AppDialog(host, title, content);
  dialog->setObjectName(QStringLiteral("settingsDialog"));
  // The dialog lies over the whole window, outside the frame that holds the language.
  carryLanguage(this, dialog);
  // Deletion is deferred because finished is emitted by the dialog itself, which must not be
  // destroyed while its own signal is still being delivered. The guarded dialog_ becomes null when
  // the deletion happens.
  connect(dialog, &GlassModal::finished, dialog, &QObject::deleteLater);
  dialog_ = dialog;
  dialog->open();
}

void SettingsScreen::openChangelog() {
  Navigator* navigator = RootFrame::navigator();
  // Tested before the screen is created, so without a navigator no ownerless page is left behind.
  if (!navigator) return;
  navigator->push(new ChangelogScreen());
}

// Only stores the version; retranslate puts it into the "whatsNew" tile. A failed load and a
// changelog without releases both end as an empty text, whereas a first release "2.4.0" is shown
// through the version label.
void SettingsScreen::loadLatestVersion() {
  // A failed load leaves the default subtitle.
  latestVersion_ = ChangelogService().getLatestVersion().value_or(QString());
}

// Starts the check and returns at once; the answer arrives later in the callback. The service is a
// child of the page, so it goes with the page if no answer has come by then.
void SettingsScreen::checkForUpdate() {
  auto* updates = new UpdateService({}, this);
  QPointer<SettingsScreen> self(this);
  QCoro::connect(updates->checkForUpdate(), this, [self, updates](std::optional<UpdateInfo> info) {
    // Released before the early return, so the service also goes when no update was found.
    updates->deleteLater();
    if (!self || !info) return;
    // Only the fact that there is an update is kept. It controls the badge, while the version in
    // the subtitle still comes from the changelog.
    self->updateAvailable_ = true;
    self->rebuild();
  });
}

// Asks before anything is erased. Both buttons close the alert, and the single finished handler
// below decides by the result, so other ways of rejecting the alert count as a cancel.
void SettingsScreen::confirmReset() {
  const AppLocalizations& l = AppLocalizations::of(this);
  auto* cancel = new QPushButton(l.commonCancel());
  cancel->setObjectName(QStringLiteral("resetCancel"));
  // A single ampersand in a button text marks a shortcut letter and is not displayed. Doubling it
  // turns "Reset & quit" into "Reset && quit", which appears with one ampersand.
  auto* confirm = settingsFilledButton(QString(), l.settingsResetAllConfirm().replace(QLatin1Char('&'), QStringLiteral("&&")),
                                       QColor(0xE5, 0x39, 0x35));
  confirm->setObjectName(QStringLiteral("resetConfirm"));
  auto* alert = new GlassAlertDialog(window(), l.settingsResetAllTitle(), l.settingsResetAllBody(), {cancel, confirm}, 420);
  alert->setObjectName(QStringLiteral("resetAlert"));
  connect(cancel, &QPushButton::clicked, alert, &GlassModal::reject);
  connect(confirm, &QPushButton::clicked, alert, &GlassModal::accept);
  // The handlers below capture this copy and not the page, so the reset can go on after the page
  // has been destroyed.
  AppServices services = services_;
  connect(alert, &GlassModal::finished, alert, [alert, services](int result) {
    alert->deleteLater();
    if (result != GlassModal::Accepted) return;
    // The program ends: unsaved input of other windows is asked about first.
    LeaveGuard::ask([services] {
      // The hook is read when the reset really starts, not when the alert opens.
      std::function<void()> quit = quitHook() ? quitHook() : std::function<void()>(defaultQuit);
      // The application is the context, so neither the page nor the alert has to outlive the work.
      // The callback is empty because resetAll itself calls quit as its last step.
      QCoro::connect(AccountActions::resetAll(services, quit), qApp, [] {});
    });
  });
  alert->open();
}

// Starts a sign-out unless one is already running. If the guard agrees at once, signOutNow follows
// directly; otherwise the guard holds a callback that can start it later.
void SettingsScreen::logout() {
  // A second click during the question or the sign-out is dropped here, so the account actions do
  // not run twice side by side.
  if (signingOut_) return;
  signingOut_ = true;
  QPointer<SettingsScreen> self(this);
  // Unsaved input of other windows (a wrap-up form) is asked about before the account goes;
  // kept, nothing happens.
  const bool now = LeaveGuard::check([self] {
    // The callback may come after the page has gone, hence the guarded pointer.
    if (self) self->signOutNow();
  });
  if (now) {
    signOutNow();
  } else {
    // Asked again on the next click if the user keeps the input.
    signingOut_ = false;
  }
}

// Runs the account action and then moves to the login page. It is reached directly from logout or
// from the guard's callback.
void SettingsScreen::signOutNow() {
  // Needed for the callback path: logout has cleared the flag by then, and without setting it
  // again another click could start a second sign-out.
  signingOut_ = true;
  QPointer<SettingsScreen> self(this);
  AppServices services = services_;
  // The sign-out completes even when this page goes meanwhile; only the last step needs it.
  QCoro::connect(AccountActions::signOut(services), qApp, [self, services] {
    // If the page went meanwhile, the account is already signed out, but no login page is pushed
    // and signedOut is not emitted.
    if (!self) return;
    self->signingOut_ = false;
    if (Navigator* navigator = RootFrame::navigator()) navigator->pushAndRemoveAll(new LoginScreen(services, {}));
    Q_EMIT self->signedOut();
  });
}

}  // namespace tesmo
