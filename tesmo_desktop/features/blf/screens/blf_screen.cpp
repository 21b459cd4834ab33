/*
 * Shows presence cards in a grid that blinks while a listed extension rings, under a header that
 * switches between a title and a search field. The screen owns the model, which the grid draws
 * from and the search field filters; each rebuild of the model decides whether the grid or the
 * empty notice is visible. Clicks and keys both end in activate, which hands the extension to the
 * dial callback. Texts are filled in only once the screen finds a language scope, so the widgets
 * are first built without them.
 */
#include "tesmo_desktop/features/blf/screens/blf_screen.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyle>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_search_field.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/blf/models/blf_grid_model.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/blf/widgets/blf_card_delegate.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"

namespace tesmo {

BlfGridView::BlfGridView(BlfGridModel* model, QWidget* parent) : QListView(parent), model_(model) {
  setObjectName(QStringLiteral("blfGrid"));
  setModel(model);
  delegate_ = new BlfCardDelegate(model, this);
  // The opacity is passed as a function, not a number, so the delegate can read the clock's
  // current value at each paint.
  delegate_->setBlinkOpacity([this] { return blinkOpacity(); });
  setItemDelegate(delegate_);
  setViewMode(QListView::ListMode);
  setFlow(QListView::LeftToRight);
  setWrapping(true);
  setResizeMode(QListView::Adjust);
  setMovement(QListView::Static);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::NoSelection);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  setFrameShape(QFrame::NoFrame);
  setMouseTracking(true);
  setAttribute(Qt::WA_Hover);
  // The page shows through: no background of its own (a palette, not a style sheet, which
  // would slow every card's paint).
  setAutoFillBackground(false);
  viewport()->setAutoFillBackground(false);
  QPalette clear = palette();
  clear.setColor(QPalette::Base, Qt::transparent);
  clear.setColor(QPalette::Window, Qt::transparent);
  setPalette(clear);
  setViewportMargins(kMargin, 0, kMargin, 0);
  // About 30 steps a second, which makes one 800 ms fade some 24 steps long.
  blinkTimer_.setInterval(33);
  connect(&blinkTimer_, &QTimer::timeout, this, &BlfGridView::repaintRinging);
  if (BlfService* blf = model->service()) {
    connect(blf, &BlfService::presenceChanged, this, &BlfGridView::updateBlink);
    connect(blf, &BlfService::changed, this, &BlfGridView::updateBlink);
  }
  connect(model, &BlfGridModel::rebuilt, this, &BlfGridView::updateBlink);
  updateBlink();
}

double BlfGridView::blinkOpacity() const {
  if (!blinkClock_.isValid()) return 1.0;
  // 0 -> 1 in 800 ms, then back to 0 in 800 ms, without end.
  const qint64 phase = blinkClock_.elapsed() % (2 * kBlinkMs);
  // At 1200 ms the phase is in the second half: (1600 - 1200) / 800 = 0.5, which gives an opacity
  // of 0.75.
  const double value = phase < kBlinkMs ? double(phase) / kBlinkMs : double(2 * kBlinkMs - phase) / kBlinkMs;
  return 0.5 + 0.5 * value;
}

// Runs the timer only while a ringing extension has a card in the model, so a search that hides
// the card also stops the blinking.
void BlfGridView::updateBlink() {
  bool ringing = false;
  if (BlfService* blf = model_->service()) {
    for (const QString& ext : blf->ringing()) {
      if (!model_->rowsOf(ext).isEmpty()) {
        ringing = true;
        break;
      }
    }
  }
  // The clock starts only on the change from quiet to ringing; restarting it for each further
  // ringing extension would make the fade jump back.
  if (ringing && !blinkTimer_.isActive()) {
    blinkClock_.start();
    blinkTimer_.start();
  } else if (!ringing && blinkTimer_.isActive()) {
    blinkTimer_.stop();
    blinkClock_.invalidate();
    // One last repaint, now with the clock invalid, brings the cards back from half-faded to full
    // opacity.
    viewport()->update();
  }
}

void BlfGridView::repaintRinging() {
  BlfService* blf = model_->service();
  if (!blf) return;
  const QRect visible = viewport()->rect();
  // An extension can have several cards, and only those on view are marked, so the steady ticks
  // cost little in a long grid.
  for (const QString& ext : blf->ringing()) {
    for (int row : model_->rowsOf(ext)) {
      const QRect r = visualRect(model_->index(row));
      if (r.intersects(visible)) viewport()->update(r);
    }
  }
}

void BlfGridView::resizeEvent(QResizeEvent* event) {
  QListView::resizeEvent(event);
  relayoutCards();
}

void BlfGridView::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && currentIndex().isValid()) {
    Q_EMIT cardKeyActivated(currentIndex());
    event->accept();
    return;
  }
  QListView::keyPressEvent(event);
}

void BlfGridView::relayoutCards() {
  // The list lays out its cells in the viewport's largest width less room for a scroll bar.
  const int full = maximumViewportSize().width();
  const int scrollBar = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
  const int available = full - scrollBar - 1;
  // The margins are added back because the limit of 300 is for the whole view, not the viewport.
  const int columns = full + 2 * kMargin >= 300 ? 2 : 1;
  const int gap = BlfCardDelegate::kGap;
  // Each grid cell is a card and the gap after it.
  const int cardWidth = std::max(120, (available - gap * columns) / columns);
  // Unchanged sizes end here, so a resize in height alone does not lay the grid out again.
  if (columns == columns_ && cardWidth == delegate_->cardWidth()) return;
  columns_ = columns;
  delegate_->setCardWidth(cardWidth);
  setGridSize(QSize(cardWidth + gap, BlfCardDelegate::kCardHeight + gap));
  verticalScrollBar()->setSingleStep(24);
}

BlfScreen::BlfScreen(BlfService* blf, Dial dial, bool compactHeader, QWidget* parent)
    : QWidget(parent), blf_(blf), dial_(std::move(dial)) {
  setObjectName(QStringLiteral("blfScreen"));
  model_ = new BlfGridModel(blf, this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);

  // The header: the title with the search icon, or the search field.
  auto* header = new QWidget(this);
  auto* headerStack = new QStackedLayout(header);
  header->setContentsMargins(24, compactHeader ? 8 : 32, 24, 8);
  titleRow_ = new QWidget(header);
  auto* titleLine = new QHBoxLayout(titleRow_);
  titleLine->setContentsMargins(0, 0, 0, 0);
  auto* title = kitElidingLabel(18, QFont::Bold, ColorRole::textPrimary, titleRow_);
  title->setObjectName(QStringLiteral("blfTitle"));
  titleLine->addWidget(title, 1);
  searchButton_ = new TitleBarButton(QStringLiteral("blfSearchButton"), titleRow_);
  titleLine->addWidget(searchButton_);
  connect(searchButton_, &QAbstractButton::clicked, this, &BlfScreen::showSearch);
  searchRow_ = new QWidget(header);
  auto* searchLine = new QHBoxLayout(searchRow_);
  searchLine->setContentsMargins(0, 0, 0, 0);
  headerStack->addWidget(titleRow_);
  headerStack->addWidget(searchRow_);
  // 42 for the row, as high as the search field, plus the margins above and below: 58 when
  // compact, otherwise 82. Being fixed, it keeps the grid from moving when the search opens.
  header->setFixedHeight(42 + (compactHeader ? 8 : 32) + 8);
  column->addWidget(header);

  grid_ = new BlfGridView(model_, this);
  column->addWidget(grid_, 1);
  connect(grid_, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) { activate(index.row()); });
  // Only a click or the keyboard dials (not the view's "activated", which some styles also
  // send on a click).
  connect(grid_, &BlfGridView::cardKeyActivated, this, [this](const QModelIndex& index) { activate(index.row()); });

  // Without cards: the phone icon and why the grid is empty.
  empty_ = new QWidget(this);
  empty_->setObjectName(QStringLiteral("blfEmpty"));
  auto* emptyColumn = new QVBoxLayout(empty_);
  emptyColumn->addStretch(1);
  auto* icon = new QLabel(empty_);
  icon->setPixmap(appIcon(QStringLiteral("phone_outlined"), ColorRole::textHint).pixmap(48, 48));
  icon->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(icon);
  emptyColumn->addSpacing(12);
  auto* emptyText = kitLabel(QString(), 13, QFont::Normal, ColorRole::textMuted, empty_);
  emptyText->setObjectName(QStringLiteral("blfEmptyText"));
  emptyText->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyText);
  emptyColumn->addStretch(1);
  column->addWidget(empty_, 1);

  connect(model_, &BlfGridModel::rebuilt, this, &BlfScreen::updateEmpty);
  followLanguage(this, [this](const AppLocalizations&) { applyTexts(); });
  applyTexts();
  updateEmpty();
}

void BlfScreen::applyTexts() {
  if (!AppLocalizationsScope::find(this)) return;  // applied once the screen is under the window's language
  const AppLocalizations& l10n = AppLocalizations::of(this);
  // The title is found by its object name, and the cast relies on that name belonging to the
  // eliding label made in the constructor.
  if (auto* title = static_cast<ElidingLabel*>(findChild<QLabel*>(QStringLiteral("blfTitle")))) title->setFullText(l10n.blfTitle());
  searchButton_->setLook(QStringLiteral("search"), l10n.blfSearchTooltip(), ColorRole::textMuted);
  updateEmpty();
}

void BlfScreen::updateEmpty() {
  const bool none = model_->rowCount() == 0;
  // Visibility is settled before the language check, so the right part shows even while there is
  // no text for it.
  grid_->setVisible(!none);
  empty_->setVisible(none);
  if (!AppLocalizationsScope::find(this)) return;
  if (auto* text = findChild<QLabel*>(QStringLiteral("blfEmptyText"))) {
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // An empty grid has two causes, told apart by the search: no keys at all, or none that match.
    text->setText(model_->search().isEmpty() ? l10n.blfNoExtensions() : l10n.blfNoMatches());
  }
}

void BlfScreen::showSearch() {
  if (searchShown_) return;
  searchShown_ = true;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  GlassSearchField::Options options;
  options.hintText = l10n.blfSearchHint();
  options.alwaysShowClear = true;
  options.clearTooltip = l10n.blfClearSearch();
  options.autofocus = true;
  options.height = 42;
  options.onChanged = [this](const QString& text) { model_->setSearch(text); };
  options.onCleared = [this] { hideSearch(); };
  // The field is created anew for each search and destroyed by hideSearch, so search_ is null in
  // between.
  search_ = new GlassSearchField(options, searchRow_);
  search_->setObjectName(QStringLiteral("blfSearch"));
  searchRow_->layout()->addWidget(search_);
  static_cast<QStackedLayout*>(titleRow_->parentWidget()->layout())->setCurrentWidget(searchRow_);
  search_->editor()->setFocus(Qt::OtherFocusReason);
}

void BlfScreen::hideSearch() {
  if (!searchShown_) return;
  searchShown_ = false;
  model_->setSearch(QString());
  if (search_) {
    search_->hide();
    // onCleared can call this from within the field itself, so deletion waits for the event loop.
    search_->deleteLater();
    search_ = nullptr;
  }
  static_cast<QStackedLayout*>(titleRow_->parentWidget()->layout())->setCurrentWidget(titleRow_);
}

void BlfScreen::activate(int row) {
  if (row < 0 || row >= model_->rowCount()) return;
  const BlfGridModel::Item& item = model_->item(row);
  // Cards that cannot be called, an empty extension and a missing callback are all ignored
  // silently.
  if (!item.callable || item.extension.isEmpty() || !dial_) return;
  dial_(item.extension);
}

}  // namespace tesmo
