/*
 * Shows three contact lists under tabs with a search header, and opens the picked contact in a
 * panel: a column beside the lists on a wide page, a sheet over them on a narrow one. The lists'
 * signals lead to selectContact, callContact and onResultsUpdate. selected_, closing_ and drag_
 * hold the panel's state: methods change these first, call rebuildPanel when another record must
 * show, and then placePanel, which derives the geometry of lists, panel and veil from them.
 * Animation ticks and resizes of the body come back to placePanel too, so the layout is worked out
 * in one place.
 */
#include "tesmo_desktop/features/contacts/screens/contacts_screen.h"

#include <QDateTime>
#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/log.h"
#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/telephony/dial_number.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_search_field.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/contacts/widgets/contact_details_panel.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("ContactsScreen"));

// The black veil over the list while the sheet is up; a tap on it closes the sheet.
class Scrim : public QWidget {
 public:
  explicit Scrim(QWidget* parent) : QWidget(parent) { setObjectName(QStringLiteral("contactsScrim")); }
  // At 0.001 or less the widget is hidden, not just painted clear, since a visible one would still
  // take the clicks meant for the list below it.
  void setOpacity(double opacity) {
    opacity_ = opacity;
    setVisible(opacity > 0.001);
    update();
  }
  double opacity() const { return opacity_; }
  std::function<void()> onTap;

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), AppColors::withOpacity(Qt::black, opacity_)); }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && onTap) onTap();
  }

 private:
  double opacity_ = 0;
};

// The text scale is read on each call, so a repaint picks up a new one: 10.5 points at a scale of
// 1.2 give 12.6.
QFont scaledFont(double points, QFont::Weight weight) {
  QFont f;
  f.setPointSizeF(points * AppTheme::textScale());
  f.setWeight(weight);
  return f;
}

}  // namespace

// --- tab bar -------------------------------------------------------------------------------

ContactsTabBar::ContactsTabBar(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("contactsTabs"));
  setFixedHeight(40);
  setCursor(Qt::PointingHandCursor);
}

void ContactsTabBar::setLabels(const QStringList& labels) {
  labels_ = labels;
  update();
}

// Indexes out of range or unchanged stop at the first line, so currentChanged goes out only for a
// real change. The index is stored before the signal, so a slot that asks currentIndex gets the
// new tab.
void ContactsTabBar::setCurrentIndex(int index) {
  if (index < 0 || index >= 3 || index == current_) return;
  current_ = index;
  update();
  Q_EMIT currentChanged(index);
}

// The last tab takes what the division by three leaves over, so no gap opens at the right edge: at
// a width of 350 the tabs are 116, 116 and 118 wide.
QRect ContactsTabBar::tabRect(int index) const {
  const int w = width() / 3;
  return QRect(index * w, 0, index == 2 ? width() - 2 * w : w, height());
}

void ContactsTabBar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.fillRect(QRect(0, height() - 1, width(), 1), AppColors::dividerOf());
  // Bounded by the labels as well as by three, because the bar has none until setLabels is called.
  for (int i = 0; i < labels_.size() && i < 3; ++i) {
    const QRect r = tabRect(i);
    const bool on = i == current_;
    p.setFont(scaledFont(10.5, on ? QFont::DemiBold : QFont::Medium));
    p.setPen(on ? AppColors::brand() : AppColors::textMutedOf());
    p.drawText(r, Qt::AlignCenter, labels_[i]);
    if (on) {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::brand());
      // The mark is inset by 16 on both sides, so under a tab 116 wide it is 84 wide; it is drawn
      // after the divider and covers it there.
      p.drawRoundedRect(QRectF(r.left() + 16, height() - 3, r.width() - 32, 3), 1.5, 1.5);
    }
  }
}

void ContactsTabBar::mouseReleaseEvent(QMouseEvent* event) {
  // The tab rectangles do not overlap, so one release selects at most one tab; a release outside
  // the bar matches none and changes nothing.
  for (int i = 0; i < 3; ++i) {
    if (tabRect(i).contains(event->position().toPoint())) setCurrentIndex(i);
  }
}

// --- screen --------------------------------------------------------------------------------

ContactsScreen::ContactsScreen(ContactsServices services, bool embedded, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      embedded_(embedded),
      service_(services_.sip ? services_.sip->domain() : QString()),
      clearSelection_(services_.scheduler) {
  // The services argument has been moved from by now, which is why the initialisers read
  // services_; it is declared before service_ and clearSelection_ and so is ready for them. The
  // domain is read once, here; without a SIP service the host stays empty.
  setObjectName(QStringLiteral("contactsScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, embedded ? 8 : 32, 0, 0);
  column->setSpacing(0);

  // Header: the title and the search button, or the search field.
  headerStack_ = new QStackedWidget(this);
  headerStack_->setFixedHeight(50);
  auto* titleRow = new QWidget(headerStack_);
  auto* row = new QHBoxLayout(titleRow);
  row->setContentsMargins(24, 0, 16, 0);
  title_ = kitLabel(QString(), 24, QFont::Bold, ColorRole::textPrimary, titleRow);
  title_->setObjectName(QStringLiteral("contactsTitle"));
  row->addWidget(title_);
  row->addStretch(1);
  searchButton_ = new QToolButton(titleRow);
  searchButton_->setObjectName(QStringLiteral("contactsSearchButton"));
  searchButton_->setAutoRaise(true);
  searchButton_->setIcon(appIcon(QStringLiteral("search"), ColorRole::textMuted));
  searchButton_->setIconSize(QSize(22, 22));
  connect(searchButton_, &QToolButton::clicked, this, &ContactsScreen::openSearch);
  row->addWidget(searchButton_);
  headerStack_->addWidget(titleRow);

  GlassSearchField::Options options;
  options.alwaysShowClear = true;
  options.autofocus = true;
  options.height = 42;
  options.onChanged = [this](const QString& text) { onSearchChanged(text); };
  options.onCleared = [this] { closeSearch(); };
  auto* searchRow = new QWidget(headerStack_);
  auto* searchBox = new QHBoxLayout(searchRow);
  searchBox->setContentsMargins(16, 4, 16, 4);
  search_ = new GlassSearchField(options, searchRow);
  search_->setObjectName(QStringLiteral("contactsSearch"));
  searchBox->addWidget(search_);
  headerStack_->addWidget(searchRow);
  column->addWidget(headerStack_);

  tabs_ = new ContactsTabBar(this);
  column->addWidget(tabs_);

  // Body: the three lists, and the panel beside them or over them.
  body_ = new QWidget(this);
  body_->setObjectName(QStringLiteral("contactsBody"));
  // The body has no layout: placePanel sets the geometry of its children by hand, and this filter
  // is what reports a new body size.
  body_->installEventFilter(this);
  column->addWidget(body_, 1);
  views_ = new QStackedWidget(body_);
  team_ = new DirectoryContactsView(DirectoryContactsView::Directory::team, &service_, services_.blf, services_.scheduler, views_);
  company_ = new DirectoryContactsView(DirectoryContactsView::Directory::company, &service_, nullptr, services_.scheduler, views_);
  device_ = new DeviceContactsView(services_.deviceLoader, views_);
  // The pages go in the order of the enum Tab, since the tab index serves directly as the page
  // index here and as the index into counts_.
  views_->addWidget(team_);
  views_->addWidget(company_);
  views_->addWidget(device_);
  // The veil is a child of the body like the lists and the panel, because stackUnder orders only
  // widgets with the same parent.
  scrim_ = new Scrim(body_);
  static_cast<Scrim*>(scrim_)->onTap = [this] { dismissSheet(); };
  scrim_->hide();

  connect(tabs_, &ContactsTabBar::currentChanged, views_, &QStackedWidget::setCurrentIndex);
  // Generic because the lists are of two classes that offer these signals under the same names.
  // The tab number is captured, so each list reports under its own index and only the team list
  // counts as team.
  auto wire = [this](auto* view, int tab) {
    connect(view, &std::remove_pointer_t<decltype(view)>::callRequested, this, &ContactsScreen::callContact);
    connect(view, &std::remove_pointer_t<decltype(view)>::contactSelected, this,
            [this, tab](const ContactModel& c) { selectContact(c, tab == team); });
    connect(view, &std::remove_pointer_t<decltype(view)>::resultsUpdated, this, [this, tab](int n) { onResultsUpdate(tab, n); });
    connect(view, &std::remove_pointer_t<decltype(view)>::noNumber, this, [this, tab] { showNoNumber(tab == team); });
  };
  wire(team_, team);
  wire(company_, company);
  wire(device_, device);

  columnAnimation_.setDuration(kAnimationMs);
  columnAnimation_.setEasingCurve(QEasingCurve::InOutQuad);
  // Each tick lays the page out again from the animation's current value; passing false keeps a
  // tick from starting another animation.
  connect(&columnAnimation_, &QVariantAnimation::valueChanged, this, [this] { placePanel(false); });
  sheetAnimation_.setDuration(kAnimationMs);
  sheetAnimation_.setEasingCurve(QEasingCurve::OutCubic);
  connect(&sheetAnimation_, &QVariantAnimation::valueChanged, this, [this] { placePanel(false); });

  followLanguage(this, [this](const AppLocalizations&) { applyTexts(); });
  rebuildPanel();
}

ContactsScreen::~ContactsScreen() {
  // No tick may reach placePanel once the members and child widgets start to go.
  columnAnimation_.stop();
  sheetAnimation_.stop();
}

void ContactsScreen::applyTexts() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  title_->setText(l10n.contactsTitle());
  searchButton_->setToolTip(l10n.contactsSearchTooltip());
  search_->editor()->setPlaceholderText(l10n.contactsSearchHint());
  search_->clearButton()->setToolTip(l10n.contactsClearSearch());
  tabs_->setLabels({l10n.contactsTabTeam(), l10n.contactsTabCompany(), l10n.contactsTabDevice()});
}

int ContactsScreen::currentTab() const { return tabs_->currentIndex(); }

ContactDetailsPanel* ContactsScreen::detailsPanel() const { return panel_.data(); }

void ContactsScreen::openSearch() {
  searchOpen_ = true;
  headerStack_->setCurrentIndex(1);
  search_->editor()->setFocus();
}

// Clearing the editor may already come back through onSearchChanged and empty query_; the second
// check does the reset only if it has not, so the lists are not asked twice.
void ContactsScreen::closeSearch() {
  if (!search_->editor()->text().isEmpty()) search_->editor()->clear();
  if (!query_.isEmpty()) onSearchChanged(QString());
  searchOpen_ = false;
  headerStack_->setCurrentIndex(0);
}

void ContactsScreen::onSearchChanged(const QString& text) {
  // The text goes to all three lists, not just the visible one, because the jump to a tab with
  // results needs the counts of the hidden ones.
  query_ = text;
  // No count from the last search may outlive it.
  if (text.isEmpty()) counts_ = {0, 0, 0};
  team_->setQuery(text);
  company_->setQuery(text);
  device_->setQuery(text);
}

void ContactsScreen::onResultsUpdate(int tab, int count) {
  if (tab < 0 || tab > 2) return;
  counts_[tab] = count;
  if (!searchOpen_ || query_.isEmpty()) return;
  // After the current frame: stay on a tab with results, else go to the first that has some.
  QTimer::singleShot(0, this, [this] {
    // The counts are read when the timer fires, so reports that arrived together are judged
    // together: with {0, 3, 5} on the team tab the page goes to company, and with three zeros it
    // stays.
    if (counts_[currentTab()] != 0) return;
    for (int t = 0; t < 3; ++t) {
      if (counts_[t] > 0) {
        tabs_->setCurrentIndex(t);
        return;
      }
    }
  });
}

void ContactsScreen::callContact(const QString& number) {
  if (!services_.sip) return;
  // Contacts keep their numbers as people write them; the phone system dials digits.
  const ContactDialNumber dial = contactDialNumber(number);
  const AppLocalizations& l10n = AppLocalizations::of(this);
  // There may be no host for messages; a dialable number is still called then, and only the
  // message is lost.
  SnackBarHost* host = RootFrame::snackBarFor(this);
  // With nothing dialable left, the user gets a message and no call is made. An extension does not
  // stop the call: it is placed without it, and the message names the part left out.
  if (dial.number.isEmpty()) {
    if (host) host->show(l10n.contactsNumberNotDialable(number.trimmed()), 4000);
    return;
  }
  services_.sip->makeCall(dial.number);
  if (!dial.extension.isEmpty() && host) host->show(l10n.contactsExtensionNotDialled(dial.extension), 6000);
}

void ContactsScreen::showNoNumber(bool teamTab) {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  SnackBarHost* host = RootFrame::snackBarFor(this);
  if (host) host->show(teamTab ? l10n.contactsNoPhoneNumber() : l10n.contactsNoPhoneNumberCompany(), 3000);
}

void ContactsScreen::selectContact(const ContactModel& contact, bool fromTeam) {
  // A dismissed sheet may still be waiting for its timer to clear the selection; left running, it
  // would wipe the contact picked just now.
  clearSelection_.stop();
  closing_ = false;
  selected_ = contact;
  fromTeam_ = fromTeam;
  drag_ = 0;
  // The record is handed to the panel when it is built, so selected_ and fromTeam_ must be set
  // before this.
  rebuildPanel();
  placePanel(true);
}

// This is the place of rest, not the place during a slide: a sheet dragged by 40 rests at 120, and
// a closing or unselected one at the body's height, just out of view.
int ContactsScreen::sheetTop() const {
  const int h = body_->height();
  return selected_ && !closing_ ? int(drag_) + kSheetTop : h;
}

void ContactsScreen::dragSheetBy(double dy) {
  if (!selected_ || isWide() || closing_) return;
  // A running slide must stop, or its value would win over drag_ in placePanel.
  sheetAnimation_.stop();
  // The lower bound keeps the sheet from being pulled above its open position.
  drag_ = std::clamp(drag_ + dy, 0.0, double(body_->height()));
  placePanel(false);
}

void ContactsScreen::releaseSheet(double downwardSpeed) {
  if (!selected_ || isWide() || closing_) return;
  // Either limit is enough, and both are exclusive: a drag of 60 released at 600 a second closes,
  // while one of 150 at 500 goes back to the open position.
  if (drag_ > kCloseDrag || downwardSpeed > kCloseSpeed) {
    dismissSheet();
  } else {
    drag_ = 0;
    placePanel(true);
  }
}

void ContactsScreen::dismissSheet() {
  if (!selected_ || closing_) return;
  // selected_ stays set while the sheet slides out, so the panel keeps its record until the timer,
  // as long as the slide, clears it. closing_ marks this stretch: drags and further dismissals are
  // ignored.
  closing_ = true;
  drag_ = body_->height();
  placePanel(true);
  // The callback runs later and checks this pointer, as the page may be gone by then.
  QPointer<ContactsScreen> self(this);
  clearSelection_.start(std::chrono::milliseconds(kAnimationMs), [self] {
    if (!self) return;
    self->selected_.reset();
    self->closing_ = false;
    self->drag_ = 0;
    self->rebuildPanel();
    self->placePanel(false);
  });
}

void ContactsScreen::rebuildPanel() {
  if (panel_) {
    // Hidden at once but deleted later, so a handler of the old panel still on the stack can
    // finish. panel_ is cleared by hand because the QPointer would point to the old panel until
    // the deletion.
    panel_->hide();
    panel_->deleteLater();
    panel_ = nullptr;
  }
  // Wide: only with a selection. Narrow: always, an empty record standing in.
  if (isWide() && !selected_) return;
  panel_ = new ContactDetailsPanel(selected_.value_or(ContactModel{}), [this](const QString& n) { callContact(n); },
                                   selected_ ? fromTeam_ : false, services_.notificationSettings, body_);
  panel_->installEventFilter(this);
  // Mouse events go to the child under the cursor, so the children need the filter too for a drag
  // to start on them. Children the panel creates after this are not covered.
  for (QWidget* w : panel_->findChildren<QWidget*>()) w->installEventFilter(this);
  panel_->show();
  panel_->raise();
}

void ContactsScreen::placePanel(bool animate) {
  const int w = body_->width();
  const int h = body_->height();
  if (isWide()) {
    scrim_->hide();
    sheetAnimation_.stop();
    const int target = selected_ ? kPanelWidth : 0;
    // Only a new target starts the slide: with the column open, picking another contact finds 350
    // as the end value already, and the new panel simply takes the old one's place. A slide under
    // way is taken over at its current width so that it does not jump.
    if (animate && columnAnimation_.endValue().toInt() != target) {
      const int from = columnAnimation_.state() == QAbstractAnimation::Running ? columnAnimation_.currentValue().toInt()
                                                                                 : (selected_ ? 0 : kPanelWidth);
      columnAnimation_.stop();
      columnAnimation_.setStartValue(from);
      columnAnimation_.setEndValue(target);
      columnAnimation_.start();
    }
    const int columnWidth =
        columnAnimation_.state() == QAbstractAnimation::Running ? columnAnimation_.currentValue().toInt() : target;
    // The panel keeps its full width and only its left edge moves: in a body 1000 wide with the
    // column at 100, the list gets 900 and the panel starts at 900, the rest of it cut off by the
    // body.
    views_->setGeometry(0, 0, w - columnWidth, h);
    if (panel_) panel_->setGeometry(w - columnWidth, 0, kPanelWidth, h);
    return;
  }
  columnAnimation_.stop();
  // An empty end value reads as 0. Left at 350, it would make the next selection on a wide page
  // look like an open column, and the slide would not run.
  columnAnimation_.setEndValue(QVariant());
  views_->setGeometry(0, 0, w, h);
  const int target = selected_ && !closing_ ? int(drag_) + kSheetTop : h;
  if (animate) {
    const int from = sheetAnimation_.state() == QAbstractAnimation::Running
                         ? sheetAnimation_.currentValue().toInt()
                         : (panel_ ? panel_->y() : h);
    sheetAnimation_.stop();
    sheetAnimation_.setStartValue(from);
    sheetAnimation_.setEndValue(target);
    sheetAnimation_.start();
  }
  // While a slide runs, its value wins over the target, so a call from a tick or a resize does not
  // break it off.
  const int top = sheetAnimation_.state() == QAbstractAnimation::Running ? sheetAnimation_.currentValue().toInt() : target;
  if (panel_) {
    // The height does not depend on the top edge: a body of 600 gives a sheet of 520 that is
    // moved, not squeezed.
    panel_->setGeometry(0, top, w, std::max(0, h - kSheetTop));
    panel_->raise();
  }
  // The veil: 0.4 with a selection, fading as the sheet is dragged down.
  double opacity = 0;
  // The cap makes the fade start late: in a body of 600 a drag of 300 still gives 0.4, and one of
  // 420 gives 0.3. While closing it is 0 at once, so the list takes clicks again while the sheet
  // still moves.
  if (selected_ && !closing_) opacity = drag_ > 0 && h > 0 ? std::clamp(1.0 - drag_ / h, 0.0, 0.4) : 0.4;
  scrim_->setGeometry(0, 0, w, h);
  static_cast<Scrim*>(scrim_)->setOpacity(opacity);
  scrim_->stackUnder(panel_ ? static_cast<QWidget*>(panel_) : scrim_);
}

void ContactsScreen::resizeEvent(QResizeEvent* event) {
  // Nothing is placed here: the layout gives the body its new size, and the filter on the body
  // does the placing.
  QWidget::resizeEvent(event);
}

bool ContactsScreen::eventFilter(QObject* watched, QEvent* event) {
  if (watched == body_ && event->type() == QEvent::Resize) {
    // Crossing the wide/narrow line changes whether the panel exists without a selection.
    const bool hasPanel = panel_ != nullptr;
    if (hasPanel != (!isWide() || selected_.has_value())) rebuildPanel();
    placePanel(false);
    return false;
  }
  if (panel_ && !isWide() && selected_ && watched->isWidgetType()) {
    auto* w = static_cast<QWidget*>(watched);
    const QEvent::Type type = event->type();
    const bool mouse = type == QEvent::MouseButtonPress || type == QEvent::MouseMove || type == QEvent::MouseButtonRelease;
    if (mouse && (w == panel_ || panel_->isAncestorOf(w))) {
      auto* me = static_cast<QMouseEvent*>(event);
      const qint64 now = QDateTime::currentMSecsSinceEpoch();
      if (event->type() == QEvent::MouseButtonPress && me->button() == Qt::LeftButton) {
        dragging_ = false;
        // Global coordinates, because the panel moves under the cursor during the drag and local
        // ones would shift with it.
        dragLast_ = me->globalPosition();
        dragLastMs_ = now;
        dragSpeed_ = 0;
      } else if (event->type() == QEvent::MouseMove && (me->buttons() & Qt::LeftButton)) {
        const double dy = me->globalPosition().y() - dragLast_.y();
        // Smaller moves are let through, so a slightly shaky click still reaches a button.
        // dragLast_ stays at the press until then, so small moves add up: two of 2 pixels in one
        // direction start the drag.
        if (!dragging_ && std::abs(dy) < 4) return false;
        dragging_ = true;
        // At least 1 ms, since two moves can carry the same clock reading and the next line
        // divides by it: 8 pixels in 16 ms make 500 a second.
        const qint64 dt = std::max<qint64>(1, now - dragLastMs_);
        dragSpeed_ = dy * 1000.0 / double(dt);
        dragLast_ = me->globalPosition();
        dragLastMs_ = now;
        dragSheetBy(dy);
        return true;
      } else if (event->type() == QEvent::MouseButtonRelease && dragging_) {
        dragging_ = false;
        // A pause before letting go means no fling.
        releaseSheet(now - dragLastMs_ > 100 ? 0.0 : dragSpeed_);
        // The release is kept from the child, so a drag that ends over a button does not click it.
        return true;
      }
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tesmo
