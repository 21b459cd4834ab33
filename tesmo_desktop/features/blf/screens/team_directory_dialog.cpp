/*
 * Builds the team directory: filters at the side or as chips, a searchable people list and the
 * dialog that holds them. Each change of filter or search goes to the model, and its rebuilt
 * signal leads back to rebuildFilters and updateHeader, so the filter entries, the count and the
 * empty notice follow the model. Filter entries are thrown away and created again each time. A
 * call leaves the view as callRequested; in the dialog, showTeamDirectory closes the window first
 * and then passes the extension on.
 */
#include "tesmo_desktop/features/blf/screens/team_directory_dialog.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>

#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/l10n/carry_language.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/flow_layout.h"
#include "tesmo_desktop/core/widgets/focus_ring.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/glass_search_field.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/blf/models/team_directory_model.h"
#include "tesmo_desktop/features/blf/models/team_presence.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/blf/widgets/team_person_delegate.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/shell/widgets/title_bar.h"

namespace tesmo {
namespace {

QString filterLabel(const QString& name, const AppLocalizations& l10n) {
  // Names are the keys that the model compares, so they stay untranslated and only the label
  // changes with the language; a team's name is shown as it was given.
  if (name == kTeamFilterAll) return l10n.teamFilterAll();
  if (name == kTeamFilterFavorites) return l10n.teamFilterFavorites();
  return name;
}

// One filter: a sidebar entry with icon and count (wide) or a chip (narrow).
class FilterEntry : public QAbstractButton {
 public:
  // Selection and count are fixed for the entry's lifetime: there are no setters, so a change
  // means building a new entry.
  FilterEntry(const QString& filter, const QString& text, const QString& icon, int count, bool selected, bool chip,
              QWidget* parent)
      : QAbstractButton(parent), icon_(icon), count_(count), selected_(selected), chip_(chip) {
    setObjectName(QStringLiteral("teamFilter"));
    setProperty("filter", filter);
    setText(text);
    setAccessibleName(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    drawsOwnFocusRing(this);
    setAttribute(Qt::WA_Hover);
  }
  QSize sizeHint() const override {
    const QFontMetrics m(textFont());
    // A chip is as wide as its text plus 12 on either side, measured in the same font that paints
    // it; a semibold selected chip can thus be wider.
    if (chip_) return QSize(m.horizontalAdvance(text()) + 24, 30);
    return QSize(200, 36);
  }
  bool isSelected() const { return selected_; }

 protected:
  QFont textFont() const {
    QFont f = font();
    f.setPointSizeF(12.5 * AppTheme::textScale());
    f.setWeight(selected_ ? QFont::DemiBold : QFont::Normal);
    return f;
  }
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor brand = AppColors::brand();
    if (selected_ || underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(brand, selected_ ? 0.15 : 0.06));
      p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), chip_ ? 15 : 8, chip_ ? 15 : 8);
    }
    const QColor ink = selected_ ? brand : AppColors::textPrimaryOf();
    p.setFont(textFont());
    if (chip_) {
      p.setPen(ink);
      p.drawText(rect(), Qt::AlignCenter, text());
    } else {
      paintAppIcon(p, QRectF(10, height() / 2.0 - 9, 18, 18), icon_, selected_ ? brand : AppColors::textMutedOf());
      p.setPen(ink);
      const QString count = QString::number(count_);
      const int countWidth = QFontMetrics(textFont()).horizontalAdvance(count) + 4;
      // With a width of 208 and a count 18 wide, the label gets 208 - 36 - 18 - 16 = 138 and ends
      // at 174, 6 before the count starts at 180.
      const int room = width() - 36 - countWidth - 16;
      p.drawText(QRectF(36, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetrics(textFont()).elidedText(text(), Qt::ElideRight, room));
      p.setPen(AppColors::textMutedOf());
      p.drawText(QRectF(width() - 10 - countWidth, 0, countWidth, height()), Qt::AlignRight | Qt::AlignVCenter, count);
    }
    if (hasFocus()) paintFocusRing(p, rect(), chip_ ? 15 : 8);
  }

 private:
  QString icon_;
  int count_;
  bool selected_;
  bool chip_;
};

void clearLayout(QLayout* layout) {
  // takeAt hands over the layout item but not its widget, so both need deleting. The widget is
  // hidden at once and deleted later, because the click that leads here can come from that very
  // button.
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      w->hide();
      w->deleteLater();
    }
    delete item;
  }
}

}  // namespace

TeamDirectoryView::TeamDirectoryView(BlfService* blf, QString domain, QString ownExtension, Call call, QWidget* parent)
    : QWidget(parent), blf_(blf), domain_(std::move(domain)) {
  setObjectName(QStringLiteral("teamDirectory"));
  model_ = new TeamDirectoryModel(blf, std::move(ownExtension), this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(20, 18, 20, 16);
  column->setSpacing(10);

  // Header: title and count, the search, the close button.
  auto* header = new QHBoxLayout;
  auto* titles = new QVBoxLayout;
  titles->setSpacing(2);
  auto* title = kitLabel(QString(), 18, QFont::Bold, ColorRole::textPrimary, this);
  title->setObjectName(QStringLiteral("teamTitle"));
  titles->addWidget(title);
  auto* count = kitLabel(QString(), 11, QFont::Normal, ColorRole::textMuted, this);
  count->setObjectName(QStringLiteral("teamCount"));
  titles->addWidget(count);
  header->addLayout(titles, 1);
  GlassSearchField::Options options;
  options.onChanged = [this](const QString& text) { model_->setSearch(text); };
  options.onCleared = [this] { model_->setSearch(QString()); };
  search_ = new GlassSearchField(options, this);
  search_->setObjectName(QStringLiteral("teamSearch"));
  search_->setMaximumWidth(300);
  header->addWidget(search_, 1);
  auto* close = new TitleBarButton(QStringLiteral("teamClose"), this);
  connect(close, &QAbstractButton::clicked, this, &TeamDirectoryView::closeRequested);
  header->addWidget(close);
  column->addLayout(header);

  chips_ = new QWidget(this);
  chips_->setObjectName(QStringLiteral("teamChips"));
  new FlowLayout(chips_, 6, 6);
  column->addWidget(chips_);

  auto* body = new QHBoxLayout;
  body->setSpacing(12);
  sidebar_ = new QWidget(this);
  sidebar_->setObjectName(QStringLiteral("teamSidebar"));
  sidebar_->setFixedWidth(208);
  auto* side = new QVBoxLayout(sidebar_);
  side->setContentsMargins(0, 0, 0, 0);
  side->setSpacing(2);
  body->addWidget(sidebar_, 0);

  list_ = new QListView(this);
  list_->setObjectName(QStringLiteral("teamList"));
  list_->setModel(model_);
  delegate_ = new TeamPersonDelegate(model_, list_);
  list_->setItemDelegate(delegate_);
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setMouseTracking(true);
  list_->setAttribute(Qt::WA_Hover);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; border: none; }"));
  list_->viewport()->setAutoFillBackground(false);
  connect(delegate_, &TeamPersonDelegate::starClicked, this, [this](const QString& ext) { toggleFavorite(ext); });
  connect(delegate_, &TeamPersonDelegate::callClicked, this, &TeamDirectoryView::callRequested);
  // The callback is only an extra listener of callRequested, so a view made without one still
  // reports calls through the signal.
  if (call) connect(this, &TeamDirectoryView::callRequested, this, [call](const QString& ext) { call(ext); });
  auto* right = new QVBoxLayout;
  right->addWidget(list_, 1);
  empty_ = kitLabel(QString(), 13, QFont::Normal, ColorRole::textMuted, this);
  empty_->setObjectName(QStringLiteral("teamEmpty"));
  static_cast<QLabel*>(empty_)->setAlignment(Qt::AlignCenter);
  static_cast<QLabel*>(empty_)->setWordWrap(true);
  right->addWidget(empty_, 1);
  body->addLayout(right, 1);
  column->addLayout(body, 1);

  // The model sends this even when its rows stay the same, which keeps the counts current after a
  // star changes.
  connect(model_, &TeamDirectoryModel::rebuilt, this, [this] {
    rebuildFilters();
    updateHeader();
  });
  // A favourite change the server refused: the star springs back, and the user is told.
  if (blf) {
    connect(blf, &BlfService::favoriteRefused, this,
            [this](const QString&) { showMessage(AppLocalizations::of(this).favoriteNotSaved()); });
  }
  // title and close are locals without a member, so the closure carries them; both are children of
  // the view and live as long as it does.
  followLanguage(this, [this, title, close](const AppLocalizations& l10n) {
    title->setText(l10n.teamTitle());
    search_->editor()->setPlaceholderText(l10n.teamSearchHint());
    search_->clearButton()->setToolTip(l10n.blfClearSearch());
    close->setLook(QStringLiteral("close"), l10n.commonClose(), ColorRole::textMuted);
    rebuildFilters();
    updateHeader();
  });
  rebuildFilters();
  updateHeader();
}

// True means the service took the change, not that the server has kept it: a later refusal arrives
// as favoriteRefused and brings its own message.
bool TeamDirectoryView::toggleFavorite(const QString& extension) {
  if (!blf_) return false;
  if (blf_->toggleFavorite(extension)) return true;
  showMessage(AppLocalizations::of(this).favoriteNotConnected());
  return false;
}

void TeamDirectoryView::showMessage(const QString& text) {
  if (SnackBarHost* host = RootFrame::snackBar()) host->show(text, 4000);
}

void TeamDirectoryView::selectFilter(const QString& name) {
  // For a new name the model answers with rebuilt during this call, which replaces the filter
  // buttons, including the one being clicked.
  model_->setFilter(name);
}

void TeamDirectoryView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  const bool wide = event->size().width() >= kWideFrom;
  // Only crossing kWideFrom matters; other resizes keep the existing entries and their focus.
  if (wide == wide_) return;
  wide_ = wide;
  search_->setMaximumWidth(wide ? 300 : 240);
  rebuildFilters();
}

void TeamDirectoryView::rebuildFilters() {
  if (!AppLocalizationsScope::find(this)) return;  // built once the view is under the window's language
  const AppLocalizations& l10n = AppLocalizations::of(this);
  // Both holders are emptied, since the entries may sit in the one used before the width changed.
  clearLayout(sidebar_->layout());
  clearLayout(chips_->layout());
  sidebar_->setVisible(wide_);
  chips_->setVisible(!wide_);
  if (!blf_) return;
  // filter() rather than the last chosen name, so that All is marked when the chosen team no
  // longer exists.
  const QString selected = model_->filter();
  const QStringList filters = teamFilters(blf_->teamGroups());
  auto add = [&](const QString& name, int position) {
    const QString icon = position == 0   ? QStringLiteral("people_outline")
                         : position == 1 ? QStringLiteral("star_border")
                                         : QStringLiteral("sell");
    // Counting filters the whole directory once per entry, so it is done only for the sidebar;
    // chips do not draw the count.
    auto* entry = new FilterEntry(name, filterLabel(name, l10n), icon, wide_ ? model_->countFor(name) : 0,
                                  name == selected, !wide_, wide_ ? sidebar_ : chips_);
    // name is captured by value because the list it comes from ends with this function.
    connect(entry, &QAbstractButton::clicked, this, [this, name] { selectFilter(name); });
    (wide_ ? sidebar_->layout() : chips_->layout())->addWidget(entry);
  };
  for (int i = 0; i < filters.size(); ++i) {
    // The caption goes before the first team, at index 2; with no teams the loop ends earlier and
    // there is none.
    if (wide_ && i == 2) {
      auto* caption = kitLabel(l10n.teamTeamsCaption(), 10, QFont::Bold, ColorRole::textHint, sidebar_);
      caption->setContentsMargins(10, 12, 0, 4);
      sidebar_->layout()->addWidget(caption);
    }
    add(filters.at(i), i);
  }
  // clearLayout removed the old stretch too; without a new one the entries would spread over the
  // sidebar's height.
  if (wide_) static_cast<QVBoxLayout*>(sidebar_->layout())->addStretch(1);
}

void TeamDirectoryView::updateHeader() {
  if (!AppLocalizationsScope::find(this)) return;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  const int listed = model_->rowCount();
  if (auto* count = findChild<QLabel*>(QStringLiteral("teamCount"))) count->setText(l10n.teamPeopleCount(listed));
  const bool none = listed == 0;
  list_->setVisible(!none);
  empty_->setVisible(none);
  // The hint about favourites appears only when the search is blank; with a search text, an empty
  // list means nobody matched.
  static_cast<QLabel*>(empty_)->setText(model_->search().trimmed().isEmpty() && model_->filter() == kTeamFilterFavorites
                                            ? l10n.teamNoFavorites()
                                            : l10n.teamNobody());
}

// The dialog deletes itself after it finishes, so the returned pointer must not be kept beyond
// that; it is null without an opener.
GlassDialog* showTeamDirectory(QWidget* opener, BlfService* blf, const QString& domain, const QString& ownExtension,
                               std::function<void(const QString&)> call) {
  if (!opener) return nullptr;
  QWidget* window = opener->window();
  // No callback is given to the view: the dialog listens to callRequested itself, and passing it
  // as well would place the call twice.
  auto* view = new TeamDirectoryView(blf, domain, ownExtension, nullptr);
  carryLanguage(opener, view);
  // A window 600 high gives 552, one of 900 is capped at 640, and a very low one still gets 360.
  const int height = std::clamp(window->height() - 48, 360, 640);
  auto* dialog = new GlassDialog(window, view, 780, height, false);
  dialog->setBarrier(AppColors::withOpacity(Qt::black, 0.45));
  view->setMinimumHeight(std::min(height, window->height()) - 8);
  QObject::connect(view, &TeamDirectoryView::closeRequested, dialog, &GlassModal::reject);
  QObject::connect(view, &TeamDirectoryView::callRequested, dialog, [dialog, call](const QString& ext) {
    // The dialog closes before the call starts; deleteLater leaves it alive until this handler has
    // returned.
    dialog->accept();
    if (call) call(ext);
  });
  QObject::connect(dialog, &GlassModal::finished, dialog, &QObject::deleteLater);
  dialog->open();
  return dialog;
}

}  // namespace tesmo
