/*
 * Builds a sheet with two pages, a directory of colleagues and a keypad for dialling a number.
 * TransferDirectoryModel supplies the rows, TeamMemberDelegate paints them and hit-tests their
 * buttons, and a hit is resolved to a member and handed to onAction. On the dial page, clicks,
 * typed keys, paste and clear all meet in setDialledNumber, which updates the display and then
 * calls onDialledNumberChanged. openOver starts the model and the blink animation; closing the
 * sheet by either route stops both.
 */
#include "tesmo_desktop/features/call/widgets/team_pick_sheet.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_search_field.h"
#include "tesmo_desktop/core/widgets/glass_sheet.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/call/widgets/dialpad.h"

namespace tesmo {
namespace {

const QColor kGreen = QColor::fromRgb(0x17, 0xB2, 0x6A);
const QColor kOrange = QColor::fromRgb(0xF7, 0x90, 0x09);

// A range of 0 to 0 puts QProgressBar in its busy state, with no percentage. The fixed size is
// only a default that a caller can replace.
QProgressBar* spinner(QWidget* parent, int width) {
  auto* bar = new QProgressBar(parent);
  bar->setRange(0, 0);
  bar->setTextVisible(false);
  bar->setFixedSize(width, 4);
  bar->setStyleSheet(QStringLiteral("QProgressBar { background: transparent; border: none; }"
                                    "QProgressBar::chunk { background: %1; }")
                         .arg(AppColors::brand().name()));
  return bar;
}

// The colour is fetched on each paint rather than stored, so a repaint picks up the current theme.
class DragHandleBar : public QWidget {
 public:
  explicit DragHandleBar(QWidget* parent) : QWidget(parent) { setFixedSize(36, 4); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(AppColors::dividerOf());
    p.drawRoundedRect(rect(), 2, 2);
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// Row delegate
// ---------------------------------------------------------------------------------------

TeamMemberDelegate::TeamMemberDelegate(QList<Action> actions, std::function<double()> blink, QObject* parent)
    : QStyledItemDelegate(parent), actions_(std::move(actions)), blink_(std::move(blink)) {}

// Case is ignored, and a missing status counts as "Offline". Text that matches none of the groups,
// such as "Away" or an empty string, gets the translucent white and not the grey of an offline
// colleague.
QColor TeamMemberDelegate::statusColor(const std::optional<QString>& status2) {
  const QString s = status2.value_or(QStringLiteral("Offline")).toLower();
  if (s == QLatin1String("available") || s == QLatin1String("1") || s == QLatin1String("online")) return kGreen;
  if (s == QLatin1String("offline") || s == QLatin1String("logged out")) return QColor(Qt::gray);
  if (s == QLatin1String("busy") || s == QLatin1String("on call")) return QColor::fromRgb(0xE5, 0x39, 0x35);
  return AppColors::withOpacity(Qt::white, 0.7);
}

// The one source of button geometry: painting, clicks and tooltips all use it, so they cannot
// drift apart. QRect::right() is the last pixel inside the row, hence the + 1. If buttonWidth_
// were 48, a row covering 0 to 399 with two actions would have the last button at 344 to 391 and
// the first at 296 to 343. An action that is not offered gives an empty rectangle, which contains
// no point.
QRect TeamMemberDelegate::actionRect(const QRect& row, Action action) const {
  const int i = int(actions_.indexOf(action));
  if (i < 0) return {};
  const int fromRight = int(actions_.size()) - i;  // the last action sits at the right edge
  const int right = row.right() - 8 - (fromRight - 1) * buttonWidth_;
  return QRect(right - buttonWidth_ + 1, row.top() + (row.height() - 40) / 2, buttonWidth_, 40);
}

// The loader row is sized apart from the member rows, so the list must not assume uniform item
// sizes.
QSize TeamMemberDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  if (index.data(TransferDirectoryModel::loaderRole).toBool()) return {option.rect.width(), 40};
  return {option.rect.width(), kRowHeight};
}

void TeamMemberDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const QRect r = option.rect;
  if (index.data(TransferDirectoryModel::loaderRole).toBool()) {
    // A small ring while the next page loads.
    p->setPen(QPen(AppColors::brand(), 2));
    const QRectF ring(r.center().x() - 8, r.center().y() - 8, 16, 16);
    // Angles are in sixteenths of a degree. The arc starts at twelve o'clock and runs 270 degrees
    // clockwise, leaving the upper left quarter open.
    p->drawArc(ring, 90 * 16, -270 * 16);
    p->restore();
    return;
  }
  const bool onCall = index.data(TransferDirectoryModel::onCallRole).toBool();
  // The blink value runs from 0 to 1, so the orange tint peaks at a quarter opacity. Without a
  // blink function the row gets no tint, but its buttons are still greyed.
  if (onCall && blink_) {
    p->setPen(Qt::NoPen);
    p->setBrush(AppColors::withOpacity(kOrange, 0.25 * blink_()));
    p->drawRoundedRect(QRectF(r).adjusted(4, 2, -4, -2), 12, 12);
  }
  // Avatar: the first letter in the brand colour; the presence dot at its lower right.
  const QRectF avatar(r.left() + 16, r.center().y() - 20, 40, 40);
  p->setPen(Qt::NoPen);
  p->setBrush(AppColors::withOpacity(AppColors::brand(), 0.15));
  p->drawEllipse(avatar);
  QFont f = option.font;
  f.setPixelSize(16);
  f.setWeight(QFont::DemiBold);
  p->setFont(f);
  p->setPen(AppColors::brand());
  p->drawText(avatar, Qt::AlignCenter, index.data(TransferDirectoryModel::initialRole).toString());
  // An invalid variant means that no status is known, which is kept apart from an empty text
  // before the colour is chosen.
  const QVariant status = index.data(TransferDirectoryModel::statusRole);
  const QColor dot = statusColor(status.isValid() ? std::optional<QString>(status.toString()) : std::nullopt);
  const QRectF dotBox(avatar.right() - 11, avatar.bottom() - 11, 12, 12);
  p->setBrush(dot);
  // The outline in the background colour cuts the dot out of the avatar it overlaps.
  p->setPen(QPen(AppColors::backgroundOf(), 2));
  p->drawEllipse(dotBox);

  // Reserves the buttons and the 8 pixel margin to their right, then leaves 8 more before the
  // first button. For a row starting at 0 and 400 wide, with two 48 pixel buttons, the text starts
  // at 68 and is 400 - 56 - 12 - 104 - 8 = 220 wide, ending just before 288 where the buttons
  // begin at 296.
  const int buttons = int(actions_.size()) * buttonWidth_ + 8;
  const QRect text(int(avatar.right()) + 12, r.top(), r.width() - int(avatar.right()) - 12 - buttons - 8, r.height());
  f.setPixelSize(14);
  p->setFont(f);
  p->setPen(AppColors::textPrimaryOf());
  // Measured while f is still the 14 pixel name font; the phone line below changes f, so metrics
  // taken later would elide the name at the wrong place.
  const QFontMetrics nameMetrics(f);
  p->drawText(QRect(text.left(), r.center().y() - 19, text.width(), 20), Qt::AlignLeft | Qt::AlignVCenter,
              nameMetrics.elidedText(index.data(TransferDirectoryModel::nameRole).toString(), Qt::ElideRight, text.width()));
  f.setPixelSize(12);
  f.setWeight(QFont::Normal);
  p->setFont(f);
  p->setPen(AppColors::textMutedOf());
  p->drawText(QRect(text.left(), r.center().y() + 1, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
              index.data(TransferDirectoryModel::phoneRole).toString());

  for (Action a : actions_) {
    QString icon;
    QColor colour;
    switch (a) {
      case Action::blind:
        icon = QStringLiteral("phone_forwarded");
        colour = AppColors::brand();
        break;
      case Action::attended:
        icon = QStringLiteral("call");
        colour = kGreen;
        break;
      case Action::add:
        icon = QStringLiteral("group_add");
        colour = kGreen;
        break;
    }
    // Greyed for a colleague on a call (white at 70 % reads on the dark theme only).
    if (onCall) colour = AppColors::isDark() ? AppColors::withOpacity(Qt::white, 0.7) : AppColors::textHintOf();
    // Fading stands for actionsEnabled_ and grey for a colleague on a call. The two are
    // independent, and either one makes editorEvent refuse the click.
    const double opacity = actionsEnabled_ ? 1.0 : kDisabledIconOpacity;
    const QRect box = actionRect(r, a);
    paintAppIcon(*p, QRectF(box.center().x() - 11, box.center().y() - 11, 22, 22), icon, colour, opacity);
  }
  p->restore();
}

// Acts on the release of the left button. Returning false leaves the event unhandled, so clicks
// beside the buttons or on a refused row trigger no action.
bool TeamMemberDelegate::editorEvent(QEvent* event, QAbstractItemModel*, const QStyleOptionViewItem& option,
                                     const QModelIndex& index) {
  if (event->type() != QEvent::MouseButtonRelease) return false;
  auto* mouse = static_cast<QMouseEvent*>(event);
  if (mouse->button() != Qt::LeftButton || index.data(TransferDirectoryModel::loaderRole).toBool()) return false;
  // A colleague on a call cannot be picked; nothing while an add is running.
  if (!actionsEnabled_ || index.data(TransferDirectoryModel::onCallRole).toBool()) return false;
  // Only the row number is sent; the receiver looks the member up in the model.
  for (Action a : actions_) {
    if (actionRect(option.rect, a).contains(mouse->position().toPoint())) {
      Q_EMIT actionTriggered(index.row(), a);
      return true;
    }
  }
  return false;
}

// actionsEnabled_ is not tested here, so faded buttons still explain themselves. The on-call flag
// is passed along so that the text can differ for a colleague who cannot be picked.
bool TeamMemberDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                   const QModelIndex& index) {
  if (event->type() == QEvent::ToolTip && tooltipFor && !index.data(TransferDirectoryModel::loaderRole).toBool()) {
    for (Action a : actions_) {
      if (actionRect(option.rect, a).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), tooltipFor(a, index.data(TransferDirectoryModel::onCallRole).toBool()), view);
        return true;
      }
    }
  }
  return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// ---------------------------------------------------------------------------------------
// Sheet
// ---------------------------------------------------------------------------------------

TeamPickSheet::TeamPickSheet(Texts texts, TransferDirectoryModel::Fetcher fetcher, QList<TeamMemberDelegate::Action> actions,
                             AudioService* audio, bool ultraCompact, socketio::Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), texts_(std::move(texts)), audio_(audio) {
  model_ = new TransferDirectoryModel(std::move(fetcher), scheduler, this);
  highlights_ = new KeyHighlights(this);
  // The blink of colleagues on a call: 800 ms up, 800 ms down, without end.
  blink_.setDuration(1600);
  // Starting and ending at 0 lets the endless loop restart without a visible jump.
  blink_.setStartValue(0.0);
  blink_.setKeyValueAt(0.5, 1.0);
  blink_.setEndValue(0.0);
  blink_.setLoopCount(-1);

  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(16, 8, 16, 12);
  column_->setSpacing(8);
  // The handle takes index 0 of the column and the header index 1; setUnderHeader relies on that
  // order.
  column_->addWidget(new DragHandleBar(this), 0, Qt::AlignHCenter);

  auto* header = new QHBoxLayout;
  title_ = kitLabel(texts_.title, 18, QFont::Bold, ColorRole::textPrimary, this);
  title_->setObjectName(QStringLiteral("sheetTitle"));
  header->addWidget(title_, 1);
  modeButton_ = new QPushButton(this);
  modeButton_->setObjectName(QStringLiteral("modeSwitch"));
  modeButton_->setCursor(Qt::PointingHandCursor);
  modeButton_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 14px;"
                                            " padding: 6px 12px; font-weight: 600; }")
                                 .arg(AppColors::withOpacity(AppColors::brand(), 0.12).name(QColor::HexArgb),
                                      AppColors::brand().name()));
  header->addWidget(modeButton_);
  connect(modeButton_, &QPushButton::clicked, this, [this] { setDialMode(!dialMode_); });
  // An empty tooltip text means that the sheet has no close button at all.
  if (!texts_.closeTooltip.isEmpty()) {
    close_ = new QToolButton(this);
    close_->setObjectName(QStringLiteral("closeSheet"));
    close_->setIcon(appIcon(QStringLiteral("close"), ColorRole::textMuted));
    close_->setToolTip(texts_.closeTooltip);
    close_->setAutoRaise(true);
    connect(close_, &QToolButton::clicked, this, &TeamPickSheet::closeSheet);
    header->addWidget(close_);
  }
  column_->addLayout(header);

  busyBar_ = spinner(this, 10);
  busyBar_->setObjectName(QStringLiteral("addingBar"));
  // These calls undo the fixed 10 by 4 size from spinner(): the bar becomes 2 pixels high and may
  // stretch across the whole sheet.
  busyBar_->setFixedHeight(2);
  busyBar_->setMinimumWidth(0);
  busyBar_->setMaximumWidth(QWIDGETSIZE_MAX);
  busyBar_->hide();

  body_ = new QStackedWidget(this);
  // Directory page.
  auto* listPage = new QWidget(body_);
  listColumn_ = new QVBoxLayout(listPage);
  listColumn_->setContentsMargins(0, 0, 0, 0);
  listColumn_->setSpacing(6);
  search_ = new GlassSearchField({texts_.searchHint,
                                  [this](const QString& text) { model_->setSearchText(text); },
                                  {},
                                  {},
                                  false,
                                  QStringLiteral("Clear search")},
                                 listPage);
  search_->setObjectName(QStringLiteral("directorySearch"));
  listColumn_->addWidget(search_);
  listState_ = new QStackedWidget(listPage);
  firstLoad_ = spinner(listPage, 80);
  auto* loadingPage = new QWidget(listState_);
  auto* loadingLayout = new QVBoxLayout(loadingPage);
  loadingLayout->addWidget(firstLoad_, 0, Qt::AlignCenter);
  empty_ = kitLabel(texts_.emptyText, 13, QFont::Normal, ColorRole::textMuted, listState_);
  empty_->setObjectName(QStringLiteral("directoryEmpty"));
  empty_->setAlignment(Qt::AlignCenter);
  list_ = new QListView(listState_);
  list_->setObjectName(QStringLiteral("directoryList"));
  list_->setModel(model_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Always there, so the column titles above stay over the row buttons.
  list_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setMouseTracking(true);
  // The loader row and the member rows differ in height, so a single measured size cannot serve
  // for the whole list.
  list_->setUniformItemSizes(false);
  list_->viewport()->setAutoFillBackground(false);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  // The delegate reads the animation's value as it paints, so all the blinking rows are in the
  // same phase.
  delegate_ = new TeamMemberDelegate(std::move(actions), [this] { return blink_.currentValue().toDouble(); }, this);
  list_->setItemDelegate(delegate_);
  // The loading page has to be added first, because showListState selects it by index 0; the other
  // two are selected by pointer.
  listState_->addWidget(loadingPage);
  listState_->addWidget(empty_);
  listState_->addWidget(list_);
  listColumn_->addWidget(listState_, 1);
  // Has to go in before the dial page: setDialMode finds the directory as widget 0.
  body_->addWidget(listPage);

  // Dial page.
  dialPage_ = new QWidget(body_);
  dialPage_->setObjectName(QStringLiteral("dialPage"));
  // Key events reach the event filter only while this page has the focus, so it must be able to
  // take it.
  dialPage_->setFocusPolicy(Qt::StrongFocus);
  dialPage_->installEventFilter(this);
  dialColumn_ = new QVBoxLayout(dialPage_);
  dialColumn_->setContentsMargins(0, 8, 0, 0);
  dialColumn_->setSpacing(12);
  auto* numberRow = new QHBoxLayout;
  // Mirrors the backspace in width and is shown and hidden together with it, which keeps the
  // number centred in both states.
  spacer_ = new QWidget(dialPage_);
  spacer_->setFixedSize(48, 48);
  // Both callbacks go through setDialledNumber, so a change made from the display's own menu also
  // updates number_ and the backspace.
  display_ = new DialerNumberDisplay([this](const QString& n) { setDialledNumber(n); }, audio,
                                     [this] { setDialledNumber(QString()); }, 32, AppColors::textPrimaryOf(), QFont::Bold,
                                     QString(), dialPage_);
  display_->setFixedHeight(48);
  backspace_ = new QToolButton(dialPage_);
  backspace_->setObjectName(QStringLiteral("backspace"));
  backspace_->setIcon(appIcon(QStringLiteral("backspace_outlined"), ColorRole::textMuted));
  backspace_->setFixedSize(48, 48);
  backspace_->setAutoRaise(true);
  connect(backspace_, &QToolButton::clicked, this, &TeamPickSheet::backspace);
  numberRow->addWidget(spacer_);
  numberRow->addWidget(display_, 1);
  numberRow->addWidget(backspace_);
  dialColumn_->addLayout(numberRow);
  dialpad_ = new Dialpad([this](const QString& key) { typeKey(key); }, highlights_, ultraCompact, {}, scheduler, dialPage_);
  dialColumn_->addWidget(dialpad_);
  body_->addWidget(dialPage_);

  column_->addWidget(busyBar_);
  column_->addWidget(body_, 1);

  connect(model_, &TransferDirectoryModel::stateChanged, this, &TeamPickSheet::showListState);
  // A model reset replaces the rows, so the old scroll position no longer means anything.
  connect(model_, &QAbstractItemModel::modelReset, list_, [this] { list_->scrollToTop(); });
  // The list only reports its position and range; the model decides whether another page is due.
  auto scrolled = [this] {
    QScrollBar* bar = list_->verticalScrollBar();
    model_->onScrolled(bar->value(), bar->maximum());
  };
  connect(list_->verticalScrollBar(), &QScrollBar::valueChanged, this, scrolled);
  // The lookup happens when the click arrives, and a row that no longer has a member is ignored.
  connect(delegate_, &TeamMemberDelegate::actionTriggered, this, [this](int row, TeamMemberDelegate::Action action) {
    if (const auto member = model_->memberAt(row)) onAction(*member, action);
  });
  // Each animation step repaints the visible rows, since the tint is computed during painting and
  // no model data changes.
  connect(&blink_, &QVariantAnimation::valueChanged, list_->viewport(), [this] { list_->viewport()->update(); });
  // Sets the first visible state. These calls touch the display, both pages and the list stack, so
  // they have to come after all of those are built.
  setDialledNumber(QString());
  setDialMode(false);
  showListState();
}

// The model is a child of the sheet and is deleted only after this body has run, so it can still
// be stopped here.
TeamPickSheet::~TeamPickSheet() { model_->stop(); }

// Index 2 lies just below the handle and the header and above the busy bar. A second widget would
// land above the first.
void TeamPickSheet::setUnderHeader(QWidget* widget) { column_->insertWidget(2, widget); }

// Index 1 lies between the search field and the list.
void TeamPickSheet::setColumnHeader(QWidget* widget) { listColumn_->insertWidget(1, widget); }

// The trailing stretch takes up the spare height and keeps the keypad and the actions together at
// the top. Each call adds another stretch, so it is meant for a single widget.
void TeamPickSheet::setDialActions(QWidget* widget) { dialColumn_->addWidget(widget); dialColumn_->addStretch(1); }

// Only the bar changes here; whether the row buttons react depends on the delegate's
// actionsEnabled_.
void TeamPickSheet::setBusy(bool busy) { busyBar_->setVisible(busy); }

// The height is a share of the top-level window, taken once at opening, so later resizing of that
// window does not change it here. Without a window the height is left alone.
GlassBottomSheet* TeamPickSheet::openOver(QWidget* window) {
  if (window) setFixedHeight(qRound(window->window()->height() * kHeightFactor));
  bottomSheet_ = new GlassBottomSheet(window, this, true);
  QPointer<TeamPickSheet> self(this);
  GlassBottomSheet* sheet = bottomSheet_;
  // Covers closings that did not start in closeSheet. The handler belongs to the modal and not to
  // this widget, so the guarded pointer is checked in case this widget is already gone.
  connect(sheet, &GlassModal::finished, sheet, [self, sheet] {
    if (self) {
      self->closed_ = true;
      self->model_->stop();
      self->blink_.stop();
    }
    // The modal is still emitting its signal at this point, so its deletion is put off to the
    // event loop.
    sheet->deleteLater();
  });
  model_->start();
  blink_.start();
  sheet->open();
  return sheet;
}

GlassBottomSheet* TeamPickSheet::bottomSheet() const { return bottomSheet_.data(); }

// closed_ is set before reject(), so a nested or repeated call returns at once. The modal pointer
// is tested because the sheet may never have been opened.
void TeamPickSheet::closeSheet() {
  if (closed_) return;
  closed_ = true;
  model_->stop();
  blink_.stop();
  if (bottomSheet_) bottomSheet_->reject();
}

void TeamPickSheet::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A hidden page cannot hold the keyboard, so the focus asked for by setDialMode is requested
  // again once the sheet appears.
  if (dialMode_) dialPage_->setFocus(Qt::OtherFocusReason);
}

// The button shows the mode it leads to, not the current one. number_ is untouched, so a
// half-typed number survives a visit to the directory.
void TeamPickSheet::setDialMode(bool on) {
  dialMode_ = on;
  body_->setCurrentWidget(on ? dialPage_ : body_->widget(0));
  modeButton_->setText(on ? texts_.listModeLabel : texts_.dialModeLabel);
  modeButton_->setIcon(appIcon(on ? QStringLiteral("people") : QStringLiteral("dialpad"), AppColors::brand()));
  if (on) dialPage_->setFocus(Qt::OtherFocusReason);
}

// The single place where number_ changes, which keeps it equal to what the display shows.
// onDialledNumberChanged comes last, so it sees the finished state; it runs even when the same
// number is set again.
void TeamPickSheet::setDialledNumber(const QString& number) {
  number_ = number;
  display_->setNumber(number);
  const bool any = !number.isEmpty();
  backspace_->setVisible(any);
  spacer_->setVisible(any);
  onDialledNumberChanged();
}

// Sound is optional: without an audio service the key is still appended.
void TeamPickSheet::typeKey(const QString& key) {
  if (audio_) audio_->playDtmf(key, false);
  setDialledNumber(number_ + key);
}

void TeamPickSheet::backspace() {
  // Returning early spares an empty number a pointless change notification.
  if (number_.isEmpty()) return;
  setDialledNumber(number_.chopped(1));
}

// The order of the tests matters. The shortcuts come before the repeat check, so a held Ctrl+V
// goes on pasting, while a held Backspace comes after it and removes one character. Returning true
// keeps the key from the page itself; keys that match nothing are passed on.
bool TeamPickSheet::eventFilter(QObject* watched, QEvent* event) {
  if (watched == dialPage_ && event->type() == QEvent::KeyPress && dialMode_) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (DialerHelper::isPasteShortcut(key)) {
      DialerHelper::handlePaste(audio_, number_, [this](const QString& n) { setDialledNumber(n); });
      return true;
    }
    if (DialerHelper::isCopyShortcut(key)) {
      DialerHelper::handleCopy(this, number_);
      return true;
    }
    if (key->isAutoRepeat()) return true;  // a held digit enters once
    const QString text = key->text();
    if (text.size() == 1 && QStringLiteral("0123456789*#").contains(text)) {
      typeKey(text);
      // Typed keys bypass the keypad widget, so the matching key is lit up from here.
      highlights_->push(text);
      return true;
    }
    if (key->key() == Qt::Key_Backspace) {
      backspace();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void TeamPickSheet::showListState() {
  // Loading is tested first, otherwise the "nothing found" text would show while the member list
  // is still empty and being fetched.
  if (model_->loading()) listState_->setCurrentIndex(0);
  else if (model_->members().isEmpty()) listState_->setCurrentWidget(empty_);
  else listState_->setCurrentWidget(list_);
}

}  // namespace tesmo
