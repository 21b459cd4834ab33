/*
 * Builds the scrolling About page and handles its one action, opening the product page. The
 * constructor creates every label empty, and the followLanguage callback at its end fills them
 * from the language table, so no wording is fixed while the widgets are laid out. A click on the
 * button runs launchUrl, which goes through a replaceable opener or the desktop's own and reports
 * a failure in a label under the button. That label's hidden state doubles as the record of the
 * last result, which errorText reads.
 */
#include "tesmo_desktop/features/settings/widgets/about_dialog.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/log.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// Holds the replacement opener for the whole process. It starts out empty, and launchUrl takes an
// empty function to mean the system's opener. As a static inside a function it is built on first
// use, so no other static's start-up order matters.
std::function<bool(const QUrl&)>& urlOpener() {
  static std::function<bool(const QUrl&)> opener;
  return opener;
}

// A capability or compliance line: a small icon on a brand-tinted square, then the text.
QWidget* capabilityCard(const QString& icon, QLabel** text, QWidget* parent) {
  // The text label is handed back through the text argument, still empty, because its wording
  // comes later from the language callback. The caller must pass a valid address: it is written
  // without a check.
  auto* card = new SettingsCard(false, parent);
  auto* row = new QWidget(card);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(12, 8, 12, 8);
  auto* plate = new QLabel(row);
  plate->setFixedSize(30, 30);
  plate->setAlignment(Qt::AlignCenter);
  // HexArgb is needed here because the plain colour name drops the alpha, which would turn the 12%
  // tint into solid brand colour.
  plate->setStyleSheet(QStringLiteral("background:%1;border-radius:8px;")
                           .arg(AppColors::withOpacity(AppColors::brand(), 0.12).name(QColor::HexArgb)));
  plate->setPixmap(appIcon(icon, AppColors::brand()).pixmap(18, 18));
  layout->addWidget(plate);
  *text = kitLabel(QString(), 12, QFont::Medium, ColorRole::textPrimary, row);
  (*text)->setWordWrap(true);
  // The stretch of 1 gives the text all the width the 30-pixel plate leaves, so long translations
  // wrap inside the card.
  layout->addWidget(*text, 1);
  card->addRow(row);
  return card;
}

}  // namespace

// The replacement is shared by every About dialog in the process and stays until it is set again;
// passing an empty function brings the system's opener back.
void AboutModalContent::setUrlOpener(std::function<bool(const QUrl&)> opener) { urlOpener() = std::move(opener); }

// An empty server version is replaced by kDefaultServerVersion here, once, so version_ holds the
// text that every later language change formats.
AboutModalContent::AboutModalContent(const QString& serverVersion, QWidget* parent)
    : QWidget(parent), version_(serverVersion.isEmpty() ? kDefaultServerVersion : serverVersion) {
  setObjectName(QStringLiteral("aboutDialog"));
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(16, 12, 16, 16);
  column->setSpacing(8);

  logo_ = new QLabel(content);
  logo_->setFixedSize(96, 96);
  logo_->setAlignment(Qt::AlignCenter);
  // Kept as a function because the plate depends on the theme: alpha 90 of 255 (about 35%) on
  // dark, 40 of 255 (about 16%) on light. It runs once now and is registered to run again when a
  // theme is applied.
  auto paintLogo = [this] {
    // The program's own icon on a dark translucent plate, as on both themes.
    logo_->setStyleSheet(QStringLiteral("background:rgba(0,0,0,%1);border-radius:18px;").arg(AppColors::isDark() ? 90 : 40));
    logo_->setPixmap(applicationIcon().pixmap(80, 80));
  };
  paintLogo();
  onThemeApplied(logo_, paintLogo);
  column->addWidget(logo_, 0, Qt::AlignHCenter);
  QLabel* name = kitLabel(QString(), 16, QFont::Bold, ColorRole::textPrimary, content);
  QLabel* desktop = kitLabel(QString(), 11, QFont::Normal, ColorRole::textMuted, content);
  serverVersion_ = kitLabel(QString(), 10, QFont::Normal, ColorRole::textHint, content);
  serverVersion_->setObjectName(QStringLiteral("serverVersion"));
  for (QLabel* l : {name, desktop, serverVersion_}) {
    l->setAlignment(Qt::AlignCenter);
    column->addWidget(l);
  }

  QLabel* missionHeader = settingsCaption(QString(), true, content);
  column->addWidget(missionHeader);
  QLabel* mission = kitLabel(QString(), 12, QFont::Normal, ColorRole::textMuted, content);
  mission->setWordWrap(true);
  column->addWidget(mission);

  QLabel* capabilitiesHeader = settingsCaption(QString(), true, content);
  column->addWidget(capabilitiesHeader);
  // These pointers have no value until capabilityCard fills them. That must happen before the
  // language callback below is created, since it copies the pointers as they are at that moment.
  QLabel* voice;
  QLabel* sip;
  QLabel* platformText;
  QLabel* routing;
  column->addWidget(capabilityCard(QStringLiteral("equalizer"), &voice, content));
  column->addWidget(capabilityCard(QStringLiteral("shield_outlined"), &sip, content));
  column->addWidget(capabilityCard(QStringLiteral("devices_outlined"), &platformText, content));
  column->addWidget(capabilityCard(QStringLiteral("account_tree_outlined"), &routing, content));

  QLabel* complianceHeader = settingsCaption(QString(), true, content);
  column->addWidget(complianceHeader);
  QLabel* iso;
  QLabel* gdpr;
  QLabel* fcc;
  column->addWidget(capabilityCard(QStringLiteral("verified_user_outlined"), &iso, content));
  column->addWidget(capabilityCard(QStringLiteral("privacy_tip_outlined"), &gdpr, content));
  column->addWidget(capabilityCard(QStringLiteral("business_outlined"), &fcc, content));

  check_ = new QPushButton(content);
  check_->setObjectName(QStringLiteral("checkForUpdates"));
  check_->setCursor(Qt::PointingHandCursor);
  check_->setStyleSheet(QStringLiteral("QPushButton{color:%1;border:1px solid %1;border-radius:10px;padding:8px 18px;"
                                       "background:transparent;font-weight:600;}").arg(AppColors::brand().name()));
  connect(check_, &QPushButton::clicked, this, &AboutModalContent::launchUrl);
  column->addSpacing(8);
  column->addWidget(check_, 0, Qt::AlignHCenter);
  error_ = kitLabel(QString(), 11, QFont::Normal, ColorRole::missedRed, content);
  error_->setObjectName(QStringLiteral("checkForUpdatesError"));
  error_->setAlignment(Qt::AlignCenter);
  error_->setWordWrap(true);
  // Hidden from the start, so errorText answers an empty string before the first click.
  error_->hide();
  column->addWidget(error_);
  QLabel* copyright = kitLabel(QString(), 10, QFont::Normal, ColorRole::textHint, content);
  copyright->setAlignment(Qt::AlignCenter);
  column->addWidget(copyright);
  column->addStretch(1);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->addWidget(settingsScroll(content, this));

  // The local label pointers are captured by value because the callback outlives this constructor;
  // capturing them by reference would leave it with dead stack variables. The labels themselves
  // live inside this dialog, which is also the object the callback is tied to.
  followLanguage(this, [=, this](const AppLocalizations& l) {
    name->setText(l.aboutAppName());
    desktop->setText(l.aboutDesktopVersion());
    serverVersion_->setText(l.aboutServerVersion(version_));
    missionHeader->setText(l.aboutMissionHeader().toUpper());
    mission->setText(l.aboutMissionText());
    capabilitiesHeader->setText(l.aboutCapabilitiesHeader().toUpper());
    voice->setText(l.aboutCapabilityVoice());
    sip->setText(l.aboutCapabilitySip());
    platformText->setText(l.aboutCapabilityPlatform());
    routing->setText(l.aboutCapabilityRouting());
    complianceHeader->setText(l.aboutComplianceHeader().toUpper());
    iso->setText(l.aboutComplianceISO());
    gdpr->setText(l.aboutComplianceGDPR());
    fcc->setText(l.aboutComplianceFCC());
    check_->setText(l.aboutCheckForUpdates());
    copyright->setText(l.aboutCopyright());
  });
}

// A success hides the label but leaves its old text in place, so the hidden flag decides, not the
// text. isHidden looks only at the label's own flag, so the answer is right even while the dialog
// itself is not on screen.
QString AboutModalContent::errorText() const { return error_->isHidden() ? QString() : error_->text(); }

void AboutModalContent::launchUrl() {
  const bool opened = urlOpener() ? urlOpener()(kProductPage) : QDesktopServices::openUrl(kProductPage);
  if (opened) {
    error_->hide();
    return;
  }
  // Said in the dialog as well as in the log: a button that silently does nothing looks
  // like a check that found no update.
  const QString text = QStringLiteral("Could not launch ") + kProductPage.toString();
  // The log line keeps its fixed English wording, while the label below uses the dialog's
  // language.
  platform::logLine(QStringLiteral("settings"), text);
  error_->setText(AppLocalizations::of(this).aboutLaunchFailed(kProductPage.toString()));
  error_->show();
}

}  // namespace tesmo
