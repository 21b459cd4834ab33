/*
 * Shows the release history and, above it, a card that leads the user through an available update.
 * The first show loads the changelog and starts the update check; its answer arrives later and
 * rebuilds the page. From then on the update card is drawn from three pieces of state, the found
 * update, the download phase and the progress, and every step of a download changes these and
 * redraws the card. Asynchronous callbacks hold a guarded pointer, since the page may be closed
 * before they run. The query methods at the end read the built widgets by object name, so those
 * names must match.
 */
#include "tesmo_desktop/features/settings/screens/changelog_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/widgets/navigator.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/settings/services/changelog_service.h"
#include "tesmo_desktop/features/settings/widgets/settings_kit.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

const QColor kTeal = QColor::fromRgba(0xFF14B8A6);
const QColor kViolet = QColor::fromRgba(0xFFA78BFA);
const QColor kOrangeAccent(0xFF, 0x6E, 0x40);
const QColor kGreen(0x22, 0xC5, 0x5E);
const QColor kRed(0xEF, 0x44, 0x44);

// The solid form is white on the brand colour, for the newest release and the update; the other is
// brand text on a faint tint.
QLabel* chip(const QString& text, bool solid, QWidget* parent) {
  QLabel* label = kitLabel(text, 12, QFont::Bold, solid ? QColor(Qt::white) : AppColors::brand(), parent);
  // HexArgb is needed for the tint: plain name() drops the alpha and would paint it opaque.
  label->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:6px;padding:2px 8px;}")
                           .arg(solid ? AppColors::brand().name() : AppColors::withOpacity(AppColors::brand(), 0.12).name(QColor::HexArgb)));
  return label;
}

QLabel* greenBadge(const QString& text, QWidget* parent) {
  QLabel* label = kitLabel(text, 9, QFont::Bold, kGreen, parent);
  label->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:6px;padding:2px 6px;}")
                           .arg(AppColors::withOpacity(kGreen, 0.15).name(QColor::HexArgb)));
  return label;
}

// Null when the widget has no localization scope around it. Callers check this and leave their
// texts alone, except buildCard, which depends on its caller's check.
const AppLocalizations* table(const QWidget* w) {
  const AppLocalizationsScope* scope = AppLocalizationsScope::find(w);
  return scope ? &scope->table() : nullptr;
}

}  // namespace

// Without a given service the page makes its own and parents it to itself, so the rest of the code
// can use updates_ without a null test.
ChangelogScreen::ChangelogScreen(const QString& path, UpdateService* updates, QWidget* parent)
    : QWidget(parent), path_(path), updates_(updates ? updates : new UpdateService({}, this)) {
  setObjectName(QStringLiteral("changelogScreen"));
  setAutoFillBackground(true);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 32, 0, 0);
  column->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(8, 4, 16, 8);
  back_ = new QPushButton(this);
  back_->setObjectName(QStringLiteral("changelogBack"));
  back_->setFlat(true);
  back_->setCursor(Qt::PointingHandCursor);
  back_->setIcon(appIcon(QStringLiteral("arrow_back"), ColorRole::textPrimary));
  connect(back_, &QPushButton::clicked, this, [this] {
    // Pops only when this page is on top, so a click that arrives while another page covers it
    // does not close that one.
    Navigator* navigator = RootFrame::navigator();
    if (navigator && navigator->top() == this) navigator->pop();
  });
  header->addWidget(back_);
  title_ = kitLabel(QString(), 16, QFont::Bold, ColorRole::textPrimary, this);
  header->addWidget(title_, 1);
  column->addLayout(header);
  auto* divider = new QWidget(this);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background:%1;").arg(AppColors::dividerOf().name()));
  column->addWidget(divider);

  auto* content = new QWidget;
  auto* contentColumn = new QVBoxLayout(content);
  contentColumn->setContentsMargins(16, 16, 16, 16);
  contentColumn->setSpacing(12);

  updateCard_ = new QWidget(content);
  updateCard_->setObjectName(QStringLiteral("updateCard"));
  // The id selector limits the border and background to the card itself; a bare rule would also
  // apply to the labels and the bar inside it.
  updateCard_->setStyleSheet(QStringLiteral("#updateCard{background:%1;border:1px solid %2;border-radius:12px;}")
                                 .arg(AppColors::withOpacity(AppColors::brand(), 0.08).name(QColor::HexArgb),
                                      AppColors::withOpacity(AppColors::brand(), 0.25).name(QColor::HexArgb)));
  auto* updateColumn = new QVBoxLayout(updateCard_);
  updateColumn->setContentsMargins(14, 12, 14, 12);
  auto* updateTop = new QHBoxLayout();
  updateChip_ = chip(QString(), true, updateCard_);
  updateBadge_ = greenBadge(QString(), updateCard_);
  updateTop->addWidget(updateChip_);
  updateTop->addWidget(updateBadge_);
  updateTop->addStretch(1);
  updateColumn->addLayout(updateTop);
  auto* statusRow = new QHBoxLayout();
  updateStatus_ = kitLabel(QString(), 12, QFont::Normal, ColorRole::textMuted, updateCard_);
  updateStatus_->setObjectName(QStringLiteral("updateStatus"));
  updateStatus_->setWordWrap(true);
  updatePercent_ = kitLabel(QString(), 12, QFont::DemiBold, ColorRole::brand, updateCard_);
  statusRow->addWidget(updateStatus_, 1);
  statusRow->addWidget(updatePercent_);
  updateColumn->addLayout(statusRow);
  updateBar_ = new QProgressBar(updateCard_);
  // A thousand steps let the bar move by tenths of a percent; rebuildUpdateCard scales the
  // progress to the same range.
  updateBar_->setRange(0, 1000);
  updateBar_->setTextVisible(false);
  updateBar_->setFixedHeight(5);
  updateColumn->addWidget(updateBar_);
  updateAction_ = settingsFilledButton(QStringLiteral("download"), QString(), AppColors::brand(), updateCard_);
  updateAction_->setObjectName(QStringLiteral("updateAction"));
  // One button serves several phases. When ready it starts the installer, and in the idle and
  // error phases it starts the download, so a retry follows the same path as a first try. An
  // installer that cannot be launched puts the card in the error phase, and the next click
  // downloads again.
  connect(updateAction_, &QPushButton::clicked, this, [this] {
    if (phase_ == DownloadPhase::ready) {
      if (downloaded_ && !updates_->launchInstaller(*downloaded_)) {
        phase_ = DownloadPhase::error;
        rebuildUpdateCard();
      }
      return;
    }
    startDownload();
  });
  updateColumn->addWidget(updateAction_);
  // Stays hidden until an update is found; rebuildUpdateCard decides that from update_.
  updateCard_->hide();
  contentColumn->addWidget(updateCard_);

  listBox_ = new QWidget(content);
  list_ = new QVBoxLayout(listBox_);
  list_->setContentsMargins(0, 0, 0, 0);
  list_->setSpacing(12);
  contentColumn->addWidget(listBox_);
  contentColumn->addStretch(1);
  column->addWidget(settingsScroll(content, this), 1);

  // The page fills its own background from the palette, so the window colour has to be set again
  // for each theme. The same is done once below for the first paint.
  onThemeApplied(this, [this] {
    QPalette p = palette();
    p.setColor(QPalette::Window, AppColors::backgroundOf());
    setPalette(p);
  });
  QPalette p = palette();
  p.setColor(QPalette::Window, AppColors::backgroundOf());
  setPalette(p);
  // The texts are set while the widgets are built, so a language change rebuilds the page. The
  // phase and progress are fields and survive it, even during a download.
  followLanguage(this, [this](const AppLocalizations&) { rebuild(); });
}

void ChangelogScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A page can be shown many times, for example after its window was hidden; the file is read and
  // the update check made only the first time.
  if (started_) return;
  started_ = true;
  entries_ = ChangelogService(path_).load();
  loaded_ = true;
  // The history is put on screen before the update check starts, so it does not wait for the
  // answer.
  rebuild();
  QPointer<ChangelogScreen> self(this);
  QCoro::connect(updates_->checkForUpdate(), this, [self](std::optional<UpdateInfo> info) {
    // No answer and no update are treated alike: the card stays hidden and no message appears.
    if (!self || !info) return;
    self->update_ = info;
    // The whole page is rebuilt, not only the update card, because a known update also removes the
    // "latest" badge from the first release.
    self->rebuild();
  });
}

void ChangelogScreen::rebuild() {
  if (const AppLocalizations* l = table(this)) title_->setText(l->settingsWhatsNewTitle());
  rebuildUpdateCard();
  rebuildList();
}

// Starts from an empty list each time, then shows one of three things: a placeholder before
// loading, a hint when there is nothing to list, or the release cards.
void ChangelogScreen::rebuildList() {
  // The placeholder and the hint are kept in cards_ too, so this loop removes whatever was shown.
  // Deleting the layout items afterwards frees just the items, not their widgets, so both steps
  // are needed.
  for (QWidget* card : std::as_const(cards_)) card->deleteLater();
  cards_.clear();
  while (QLayoutItem* item = list_->takeAt(0)) delete item;
  const AppLocalizations* l = table(this);
  if (!l) return;
  if (!loaded_) {
    QLabel* spinner = kitLabel(QStringLiteral("…"), 16, QFont::Bold, ColorRole::brand, listBox_);
    spinner->setAlignment(Qt::AlignCenter);
    list_->addWidget(spinner);
    cards_ << spinner;
    return;
  }
  // A changelog that gave no result and one without entries lead to the same hint.
  if (!entries_ || entries_->isEmpty()) {
    QLabel* empty = kitLabel(l->changelogEmpty(), 13, QFont::Normal, ColorRole::textHint, listBox_);
    empty->setObjectName(QStringLiteral("changelogEmpty"));
    empty->setAlignment(Qt::AlignCenter);
    empty->setContentsMargins(0, 40, 0, 0);
    list_->addWidget(empty);
    cards_ << empty;
    return;
  }
  for (int i = 0; i < entries_->size(); ++i) {
    // The entry at index 0 is treated as the newest release, whatever its version or date, so the
    // order of the loaded list matters.
    QWidget* card = buildCard(entries_->at(i), i == 0);
    list_->addWidget(card);
    cards_ << card;
  }
}

// Needs a localization scope, since the table is used without a null check; rebuildList returns
// before this call when there is none.
QWidget* ChangelogScreen::buildCard(const ChangelogEntry& entry, bool first) {
  const AppLocalizations& l = *table(this);
  auto* card = new QWidget(listBox_);
  card->setObjectName(QStringLiteral("versionCard"));
  // Kept as a property so that cardVersions can return the bare version, without the "v" that the
  // chip adds.
  card->setProperty("version", entry.version);
  card->setStyleSheet(QStringLiteral("#versionCard{background:%1;border:1px solid %2;border-radius:12px;}")
                          .arg(AppColors::surfaceOf().name(),
                               first ? AppColors::withOpacity(AppColors::brand(), 0.3).name(QColor::HexArgb)
                                     : AppColors::borderOf().name()));
  auto* column = new QVBoxLayout(card);
  column->setContentsMargins(14, 12, 14, 12);
  column->setSpacing(6);
  auto* top = new QHBoxLayout();
  top->addWidget(chip(QStringLiteral("v") + entry.version, first, card));
  // With an update waiting, the first listed release is no longer the latest, so the badge is left
  // out.
  if (first && !update_) {
    QLabel* latest = greenBadge(l.changelogLatest(), card);
    latest->setObjectName(QStringLiteral("latestBadge"));
    top->addWidget(latest);
  }
  top->addStretch(1);
  top->addWidget(kitLabel(entry.date, 12, QFont::Normal, ColorRole::textHint, card));
  column->addLayout(top);
  if (!entry.title.isEmpty()) {
    QLabel* title = kitLabel(entry.title, 15, QFont::Bold, ColorRole::textPrimary, card);
    title->setWordWrap(true);
    column->addWidget(title);
  }
  if (!entry.description.isEmpty()) {
    QLabel* description = kitLabel(entry.description, 12, QFont::Normal, ColorRole::textMuted, card);
    description->setWordWrap(true);
    column->addWidget(description);
  }
  // Ends here so that no divider is drawn with nothing below it.
  if (!entry.hasAnyItems()) return card;
  auto* divider = new QWidget(card);
  divider->setFixedHeight(1);
  divider->setStyleSheet(QStringLiteral("background:%1;").arg(AppColors::dividerOf().name()));
  column->addWidget(divider);
  struct Section {
    // Points into the entry, so a section must not be kept beyond this call.
    const QStringList* items;
    QString title;
    const char* icon;
    QColor color;
  };
  const Section sections[4] = {{&entry.newItems, l.changelogCategoryNew(), "add_circle_outline", AppColors::brand()},
                               {&entry.improvements, l.changelogCategoryImprovements(), "trending_up", kTeal},
                               {&entry.fixes, l.changelogCategoryFixes(), "bug_report_outlined", kOrangeAccent},
                               {&entry.patches, l.changelogCategoryPatches(), "build_outlined", kViolet}};
  bool any = false;
  for (const Section& s : sections) {
    if (s.items->isEmpty()) continue;
    // The gap goes between sections, not before the first one shown. With only fixes and patches
    // filled, it is added once, ahead of the patches.
    if (any) column->addSpacing(12);
    any = true;
    auto* head = new QHBoxLayout();
    auto* icon = new QLabel(card);
    icon->setPixmap(appIcon(QString::fromLatin1(s.icon), s.color).pixmap(14, 14));
    head->addWidget(icon);
    QLabel* title = kitLabel(s.title.toUpper(), 10, QFont::Bold, s.color, card);
    title->setObjectName(QStringLiteral("sectionTitle"));
    head->addWidget(title, 1);
    column->addLayout(head);
    for (const QString& item : *s.items) {
      auto* line = new QHBoxLayout();
      QLabel* dot = kitLabel(QStringLiteral("•"), 10, QFont::Normal, ColorRole::textHint, card);
      // Keeps the dot beside the first line when the item wraps.
      line->addWidget(dot, 0, Qt::AlignTop);
      QLabel* text = kitLabel(item, 13, QFont::Normal, ColorRole::textMuted, card);
      text->setWordWrap(true);
      line->addWidget(text, 1);
      column->addLayout(line);
    }
  }
  return card;
}

// Redraws the card entirely from the current state, so it may be called after any change.
// Visibility is settled first, which hides the card even when there is no language table to fill
// it.
void ChangelogScreen::rebuildUpdateCard() {
  updateCard_->setVisible(update_.has_value());
  const AppLocalizations* l = table(this);
  if (!update_ || !l) return;
  updateChip_->setText(QStringLiteral("v") + update_->version);
  updateBadge_->setText(l->changelogUpdateAvailable());
  const bool store = update_->source == UpdateSource::appStore;
  const bool downloading = phase_ == DownloadPhase::downloading;
  updateBar_->setVisible(downloading);
  updatePercent_->setVisible(downloading);
  updateAction_->setVisible(!downloading);
  // The error phase paints this label red, so the colour is reset each time; otherwise a retry
  // would show its progress text in red.
  setLabelColor(updateStatus_, ColorRole::textMuted);
  QColor buttonColor = AppColors::brand();
  switch (phase_) {
    case DownloadPhase::idle:
      updateStatus_->setText(store ? l->updateAvailable(update_->version) : l->changelogNewVersionReady());
      // A button shows "&&" as one "&".
      updateAction_->setText(QString(store ? l->updateNow() : l->updateDownloadInstall()).replace(QLatin1Char('&'), QStringLiteral("&&")));
      updateAction_->setIcon(appIcon(store ? QStringLiteral("open_in_new") : QStringLiteral("download"), QColor(Qt::white)));
      break;
    case DownloadPhase::downloading: {
      updateStatus_->setText(l->updateDownloadingProgress());
      // Rounded down so that 100% appears only at the end: 0.999 gives 99%. The tiny addition
      // offsets binary fractions, as 0.29 * 100 comes out just below 29 and would otherwise show
      // 28%. Values outside 0 to 1 are clamped first.
      const int percent = int(std::floor(std::clamp(progress_, 0.0, 1.0) * 100 + 1e-9));
      updatePercent_->setText(QString::number(percent) + QLatin1Char('%'));
      updateBar_->setValue(int(std::lround(std::clamp(progress_, 0.0, 1.0) * 1000)));
      break;
    }
    case DownloadPhase::error:
      updateStatus_->setText(l->changelogDownloadFailed());
      setLabelColor(updateStatus_, kRed);
      updateAction_->setText(l->updateRetry());
      updateAction_->setIcon(appIcon(QStringLiteral("refresh"), QColor(Qt::white)));
      break;
    case DownloadPhase::ready:
      updateStatus_->setText(l->changelogReadyInstall());
      updateAction_->setText(l->updateInstallRelaunch().replace(QLatin1Char('&'), QStringLiteral("&&")));
      updateAction_->setIcon(appIcon(QStringLiteral("restart_alt"), QColor(Qt::white)));
      buttonColor = kGreen;
      break;
  }
  // Set again on each redraw because the background turns green once the installer is ready and
  // returns to the brand colour in the other phases.
  updateAction_->setStyleSheet(QStringLiteral("QPushButton{color:white;border:none;border-radius:10px;background:%1;"
                                              "padding:6px 12px;font-weight:700;}").arg(buttonColor.name()));
}

// Reached from the button in the idle and error phases. It does nothing without an update or while
// a download runs, so two downloads cannot overlap.
void ChangelogScreen::startDownload() {
  if (!update_ || phase_ == DownloadPhase::downloading) return;
  switch (updates_->startActionFor(*update_)) {
    case UpdateStartAction::openStorePage:
      // Opening the store, like opening the download page, leaves the phase as it was, so the card
      // keeps its button and can be used again.
      updates_->openStoreUpdate(*update_);
      return;
    case UpdateStartAction::openDownloadPage:
      // No key to verify an installer with: the download page opens in the browser.
      updates_->openDownloadPage(*update_);
      return;
    case UpdateStartAction::download:
      break;
  }
  // The phase and progress are set before the download starts, so the card shows 0% at once, hides
  // the button and refuses a second start. After an earlier failure this also clears the old
  // progress.
  phase_ = DownloadPhase::downloading;
  progress_ = 0;
  rebuildUpdateCard();
  QPointer<ChangelogScreen> self(this);
  auto onProgress = [self](double value) {
    // Progress can still be reported after the page is gone; the guarded pointer is null then and
    // the value is dropped.
    if (!self) return;
    self->progress_ = value;
    self->rebuildUpdateCard();
  };
  QCoro::connect(updates_->downloadUpdate(update_->macos, onProgress), this, [self](std::optional<QString> path) {
    if (!self) return;
    // Stored on failure as well, so a path from an earlier download does not remain. A path leads
    // to the ready phase and no path to the error phase with its retry button.
    self->downloaded_ = path;
    self->phase_ = path ? DownloadPhase::ready : DownloadPhase::error;
    self->rebuildUpdateCard();
  });
}

// Returns the versions in display order, skipping the placeholder and the hint, which share cards_
// but have other object names.
QStringList ChangelogScreen::cardVersions() const {
  QStringList out;
  for (QWidget* card : cards_) {
    if (card->objectName() == QLatin1String("versionCard")) out << card->property("version").toString();
  }
  return out;
}

bool ChangelogScreen::showsEmptyHint() const {
  for (QWidget* card : cards_) {
    if (card->objectName() == QLatin1String("changelogEmpty")) return true;
  }
  return false;
}

// isHidden() tells whether the card itself was hidden, so the answer holds even while the page is
// not on screen, where isVisible() would be false.
bool ChangelogScreen::hasUpdateCard() const { return !updateCard_->isHidden(); }
QString ChangelogScreen::updateStatusText() const { return updateStatus_->text(); }

// The index counts release cards only; an index outside the range gives an empty list. The titles
// come back in capitals, as buildCard writes them, and without the sections that had no items.
QStringList ChangelogScreen::sectionsOf(int card) const {
  QStringList out;
  QList<QWidget*> versionCards;
  for (QWidget* c : cards_) {
    if (c->objectName() == QLatin1String("versionCard")) versionCards << c;
  }
  if (card < 0 || card >= versionCards.size()) return out;
  for (QLabel* label : versionCards[card]->findChildren<QLabel*>(QStringLiteral("sectionTitle"))) out << label->text();
  return out;
}

bool ChangelogScreen::isLatestBadgeShown(int card) const {
  int index = 0;
  for (QWidget* c : cards_) {
    if (c->objectName() != QLatin1String("versionCard")) continue;
    // The counter advances for release cards alone. A negative or too large index matches none and
    // ends in false.
    if (index++ == card) return c->findChild<QLabel*>(QStringLiteral("latestBadge")) != nullptr;
  }
  return false;
}

}  // namespace tesmo
