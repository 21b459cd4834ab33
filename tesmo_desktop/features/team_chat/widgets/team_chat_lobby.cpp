/*
 * Lists the team chat rooms, with the hits of a global message search above them, and opens what
 * is clicked. The model flattens both into one list of rows, each a kind and an index; the
 * delegate sizes and paints by kind, and activateRow() uses the same kind to choose what to open.
 * The service holds the rooms and the search term: the field writes the term there, and refresh()
 * rebuilds the model from the service. Labels reach the model and the delegate through
 * applyTexts().
 */
#include "tesmo_desktop/features/team_chat/widgets/team_chat_lobby.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QProgressBar>
#include <QScrollBar>
#include <QStackedLayout>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/utils/safe_text.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_search_field.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_dialogs.h"
#include "tesmo_desktop/features/chat/widgets/chat_paint.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_format.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_member_picker.h"

namespace tesmo {
namespace {

// The same colour is written as #359DD9 in the style sheet of the new room button, so change both
// together.
const QColor kBrand(0x35, 0x9D, 0xD9);

}  // namespace

// Model ---------------------------------------------------------------------------------------

TeamChatLobbyModel::TeamChatLobbyModel(ChatService* chat, QObject* parent) : QAbstractListModel(parent), chat_(chat) {}

QString TeamChatLobbyModel::displayName(const TeamChatGroup& room) const { return TeamChatService::displayNameOf(room, fallback_); }

// Rebuilds the rows from the service in one reset. With a term, 2 hits and 3 rooms the rows are
// header, hit 0, hit 1, divider, room 0, room 1, room 2: seven in total, with room 0 at row 4.
// Without a service the list has no rows, not even the empty one.
void TeamChatLobbyModel::refresh() {
  TeamChatService* team = chat_ ? chat_->teamChat() : nullptr;
  beginResetModel();
  rows_.clear();
  rooms_.clear();
  hits_.clear();
  openId_.clear();
  if (team) {
    // A term of nothing but spaces counts as no search, so the results section stays away.
    hasTerm_ = !team->globalSearchTerm().trimmed().isEmpty();
    searching_ = team->isGlobalSearching();
    rooms_ = team->visibleGroups(fallback_);
    if (team->activeGroup()) openId_ = team->activeGroup()->id;
    if (hasTerm_) {
      hits_ = team->globalResults();
      // The header is added even with no hits, since it also shows the count and the ring of a
      // running search. The -1 marks a row that has no entry in rooms_ or hits_ and must not be
      // used as an index.
      rows_.append({Kind::resultsHeader, -1});
      for (int i = 0; i < hits_.size(); ++i) rows_.append({Kind::hit, i});
      rows_.append({Kind::divider, -1});
    }
    if (rooms_.isEmpty()) {
      // Stands below the results section when a search matches no room, and alone when there are
      // no rooms at all. The delegate picks its text by hasTerm().
      rows_.append({Kind::empty, -1});
    } else {
      for (int i = 0; i < rooms_.size(); ++i) rows_.append({Kind::room, i});
    }
  }
  endResetModel();
}

int TeamChatLobbyModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : int(rows_.size()); }

// Gives the display text of rooms and hits. Header, divider and empty rows return nothing here;
// their text, if they have one, comes from the delegate.
QVariant TeamChatLobbyModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || role != Qt::DisplayRole) return {};
  const Row& r = rows_.at(index.row());
  if (r.kind == Kind::room) return displayName(rooms_.at(r.index));
  if (r.kind == Kind::hit) return hits_.at(r.index).message.previewOr(attachment_);
  return {};
}

// Returns the row in the view, which differs from the position in rooms_ while search rows stand
// above. The result is -1 if the room is not listed.
int TeamChatLobbyModel::rowOfRoom(const QString& id) const {
  for (int i = 0; i < rows_.size(); ++i) {
    if (rows_.at(i).kind == Kind::room && rooms_.at(rows_.at(i).index).id == id) return i;
  }
  return -1;
}

// Delegate ------------------------------------------------------------------------------------

QSize TeamChatLobbyDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = static_cast<const TeamChatLobbyModel*>(index.model());
  switch (model->row(index.row()).kind) {
    case TeamChatLobbyModel::Kind::resultsHeader:
      return {option.rect.width(), 30};
    case TeamChatLobbyModel::Kind::hit:
      // kGap belongs to the row but not to the tile: paint() takes it off the bottom again, which
      // leaves the space between neighbouring tiles.
      return {option.rect.width(), 62 + kGap};
    case TeamChatLobbyModel::Kind::divider:
      return {option.rect.width(), 14};
    case TeamChatLobbyModel::Kind::empty:
      return {option.rect.width(), 200};
    case TeamChatLobbyModel::Kind::room:
      return {option.rect.width(), kRoomHeight + kGap};
  }
  return {};
}

void TeamChatLobbyDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const auto* model = static_cast<const TeamChatLobbyModel*>(index.model());
  const TeamChatLobbyModel::Row& row = model->row(index.row());
  QPainter& p = *painter;
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  const QRectF r(option.rect);
  const QColor muted = AppColors::textMutedOf();
  switch (row.kind) {
    case TeamChatLobbyModel::Kind::resultsHeader: {
      QFont f = chatFont(option.font, 8.5, QFont::Black);
      f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
      p.setFont(f);
      p.setPen(muted);
      // The text ends 28 px before the right edge, which keeps it clear of the ring that spans
      // from 20 to 4 px before that edge.
      p.drawText(r.adjusted(4, 0, -28, 0), Qt::AlignLeft | Qt::AlignVCenter, resultsText(int(model->hits().size())).toUpper());
      if (model->isSearching()) {
        // A small ring stands for the running search.
        p.setPen(QPen(kBrand, 2));
        // Qt counts arcs in sixteenths of a degree, anticlockwise from three o'clock. This one
        // starts at the top and sweeps 270 degrees, leaving the upper right quarter open.
        p.drawArc(QRectF(r.right() - 20, r.center().y() - 8, 16, 16), 90 * 16, 270 * 16);
      }
      break;
    }
    case TeamChatLobbyModel::Kind::hit: {
      const TeamChatSearchHit& hit = model->hits().at(row.index);
      const QRectF tile = r.adjusted(0.5, 0.5, -0.5, -kGap - 0.5);
      p.setPen(QPen(AppColors::dividerOf(), 1));
      p.setBrush(AppColors::withOpacity(AppColors::textPrimaryOf(), 0.03));
      p.drawRoundedRect(tile, 12, 12);
      const QRectF text = tile.adjusted(12, 8, -12, -8);
      const QFont main = chatFont(option.font, 10, QFont::DemiBold);
      p.setFont(main);
      p.setPen(AppColors::textPrimaryOf());
      p.drawText(QRectF(text.left(), text.top(), text.width(), 22), Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetricsF(main).elidedText(hit.message.previewOr(model->attachmentLabel()), Qt::ElideRight, text.width()));
      // Joins room name, day and time. The timestamp is made local before its date is taken, so a
      // message from 23:30 UTC appears under the next day in a zone one hour ahead.
      const QString meta = model->displayName(hit.group) + QStringLiteral(" • ") +
                           formatDayOfYear(locale.name(), hit.message.timestamp.toLocalTime().date(), false) + QStringLiteral(" • ") +
                           teamChatTime(hit.message.timestamp, locale);
      const QFont small = chatFont(option.font, 8.5);
      p.setFont(small);
      p.setPen(muted);
      p.drawText(QRectF(text.left(), text.top() + 24, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetricsF(small).elidedText(meta, Qt::ElideRight, text.width()));
      break;
    }
    case TeamChatLobbyModel::Kind::divider:
      p.setPen(QPen(AppColors::dividerOf(), 1));
      p.drawLine(QPointF(r.left(), r.center().y()), QPointF(r.right(), r.center().y()));
      break;
    case TeamChatLobbyModel::Kind::empty: {
      const QRectF icon(r.center().x() - 24, r.top() + 30, 48, 48);
      paintAppIcon(p, icon, QStringLiteral("groups"), muted);
      qreal y = icon.bottom() + 12;
      // The title is drawn only without a search. It starts 90 px below the top of the row and
      // moves the body text down to 118, where its 44 px end at 162, within the 200 px from
      // sizeHint().
      if (!model->hasTerm()) {
        p.setFont(chatFont(option.font, 11.5, QFont::Bold));
        p.setPen(AppColors::textPrimaryOf());
        p.drawText(QRectF(r.left() + 12, y, r.width() - 24, 24), Qt::AlignCenter, emptyTitle);
        y += 28;
      }
      p.setFont(chatFont(option.font, 10));
      p.setPen(muted);
      p.drawText(QRectF(r.left() + 12, y, r.width() - 24, 44), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                 model->hasTerm() ? noRooms : emptyBody);
      break;
    }
    case TeamChatLobbyModel::Kind::room: {
      const TeamChatGroup& room = model->rooms().at(row.index);
      const QString name = model->displayName(room);
      // The highlight follows the room that is open in the service, not a selection in the view,
      // whose selection mode is off.
      const bool selected = room.id == model->openRoomId();
      const bool hovered = option.state & QStyle::State_MouseOver;
      const QRectF tile = r.adjusted(0.5, 0.5, -0.5, -kGap - 0.5);
      p.setPen(QPen(selected ? kBrand : AppColors::dividerOf(), 1));
      p.setBrush(selected ? AppColors::withOpacity(kBrand, 0.12)
                          : AppColors::withOpacity(AppColors::textPrimaryOf(), hovered ? 0.06 : 0.03));
      p.drawRoundedRect(tile, 14, 14);
      // Avatar: the first letter (or the groups glyph) and the unread badge.
      const QRectF avatar(tile.left() + 12, tile.center().y() - 18, 36, 36);
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(kBrand, 0.16));
      p.drawEllipse(avatar);
      // Trimming keeps a leading space from becoming the avatar's letter; a name of spaces alone
      // falls back to the glyph.
      const QString trimmed = name.trimmed();
      if (trimmed.isEmpty()) {
        paintAppIcon(p, avatar.adjusted(8, 8, -8, -8), QStringLiteral("groups"), kBrand);
      } else {
        p.setPen(kBrand);
        p.setFont(chatFont(option.font, 11, QFont::Black));
        p.drawText(avatar, Qt::AlignCenter, trimmed.left(1).toUpper());
      }
      if (room.unreadCount > 0) {
        // Keeps the badge narrow: 9 is shown as "9", while 10 and above become "9+".
        const QString count = room.unreadCount >= 10 ? QStringLiteral("9+") : QString::number(room.unreadCount);
        const QFont bf = chatFont(option.font, 7.5, QFont::Bold);
        // The width grows with the text but does not fall below the height of 18, where a corner
        // radius of 9 makes the badge a circle.
        const qreal w = std::max<qreal>(18, QFontMetricsF(bf).horizontalAdvance(count) + 10);
        // The badge reaches 8 px past the avatar's right edge and 4 px below it, whatever its
        // width, so a wider count grows to the left.
        const QRectF badge(avatar.right() - w + 4 + 4, avatar.bottom() - 18 + 4, w, 18);
        p.setPen(QPen(AppColors::surfaceOf(), 2));
        p.setBrush(QColor(0xEF, 0x44, 0x44));
        p.drawRoundedRect(badge, 9, 9);
        p.setPen(Qt::white);
        p.setFont(bf);
        p.drawText(badge, Qt::AlignCenter, count);
      }
      const qreal x = avatar.right() + 12;
      const qreal w = tile.right() - 12 - x;
      const QFont countFont = chatFont(option.font, 7.5);
      const QString members = memberCountText(room.memberCount());
      // The member count is measured first, because the name gets only what is left beside it,
      // less a gap of 8 px. The 2 extra pixels keep rounding from cutting off the last character.
      const qreal countW = QFontMetricsF(countFont).horizontalAdvance(members) + 2;
      const QFont nameFont = chatFont(option.font, 10, QFont::Bold);
      p.setFont(nameFont);
      p.setPen(AppColors::textPrimaryOf());
      // The name is first clipped with kPreviewChars and then elided to the pixel width that
      // remains.
      p.drawText(QRectF(x, tile.top() + 9, w - countW - 8, 22), Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetricsF(nameFont).elidedText(clipForDisplay(name, kPreviewChars), Qt::ElideRight, w - countW - 8));
      p.setFont(countFont);
      p.setPen(muted);
      p.drawText(QRectF(tile.right() - 12 - countW, tile.top() + 9, countW, 22), Qt::AlignRight | Qt::AlignVCenter, members);
      const bool unread = room.unreadCount > 0;
      const QFont lineFont = chatFont(option.font, 9, unread ? QFont::DemiBold : QFont::Normal);
      p.setFont(lineFont);
      p.setPen(unread ? AppColors::textPrimaryOf() : muted);
      // A room without a last message shows the invitation text instead. simplified() below folds
      // line breaks into spaces, so the preview stays on one line.
      const QString last = room.lastMessage.isEmpty() ? startConversation : clipForDisplay(room.lastMessage, kPreviewChars);
      p.drawText(QRectF(x, tile.top() + 31, w, 20), Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetricsF(lineFont).elidedText(last.simplified(), Qt::ElideRight, w));
      break;
    }
  }
  p.restore();
}

// View ----------------------------------------------------------------------------------------

TeamChatLobby::TeamChatLobby(ChatService* chat, QWidget* parent)
    : QWidget(parent), chat_(chat), model_(new TeamChatLobbyModel(chat, this)) {
  setObjectName(QStringLiteral("teamChatLobby"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(10);

  auto* bar = new QHBoxLayout;
  bar->setSpacing(6);
  GlassSearchField::Options options;
  options.height = 42;
  // Each change of the text goes straight to the service as the new term. The rows do not change
  // here; they follow with the next refresh().
  options.onChanged = [this](const QString& text) {
    if (chat_ && chat_->teamChat()) chat_->teamChat()->setGlobalSearchTerm(text);
  };
  options.onCleared = [this] {
    if (chat_ && chat_->teamChat()) chat_->teamChat()->setGlobalSearchTerm(QString());
  };
  search_ = new GlassSearchField(options, this);
  search_->editor()->setObjectName(QStringLiteral("teamChatLobbySearch"));
  // The search in force survives the view: the service holds the term.
  if (chat_ && chat_->teamChat()) {
    // Filling the field with signals blocked keeps the stored term from being sent back to the
    // service as if it had been typed.
    search_->editor()->blockSignals(true);
    search_->editor()->setText(chat_->teamChat()->globalSearchTerm());
    search_->editor()->blockSignals(false);
  }
  bar->addWidget(search_, 1);
  refresh_ = new QToolButton(this);
  refresh_->setObjectName(QStringLiteral("teamChatRefresh"));
  refresh_->setAutoRaise(true);
  refresh_->setIcon(appIcon(QStringLiteral("refresh"), ColorRole::textPrimary));
  refresh_->setIconSize(QSize(22, 22));
  refresh_->setFixedSize(40, 40);
  refresh_->setCursor(Qt::PointingHandCursor);
  connect(refresh_, &QToolButton::clicked, this, [this] {
    if (chat_ && chat_->teamChat()) chat_->teamChat()->requestGroups();
  });
  bar->addWidget(refresh_);
  newRoom_ = new QToolButton(this);
  newRoom_->setObjectName(QStringLiteral("teamChatNewRoom"));
  newRoom_->setIcon(appIcon(QStringLiteral("add"), QColor(Qt::white)));
  newRoom_->setIconSize(QSize(22, 22));
  newRoom_->setFixedSize(40, 40);
  newRoom_->setCursor(Qt::PointingHandCursor);
  newRoom_->setStyleSheet(QStringLiteral("QToolButton { background: #359DD9; border: none; border-radius: 12px; }"
                                         "QToolButton:hover { background: #2B8CC4; }"));
  connect(newRoom_, &QToolButton::clicked, this, &TeamChatLobby::openCreateDialog);
  bar->addWidget(newRoom_);
  col->addLayout(bar);

  auto* body = new QWidget(this);
  stack_ = new QStackedLayout(body);
  auto* loadingBox = new QWidget(body);
  auto* loadingCol = new QVBoxLayout(loadingBox);
  auto* progress = new QProgressBar(loadingBox);
  // A range from 0 to 0 turns the bar into a moving busy indicator.
  progress->setRange(0, 0);
  progress->setTextVisible(false);
  progress->setMaximumSize(120, 4);
  loadingCol->addWidget(progress, 0, Qt::AlignCenter);
  loading_ = loadingBox;
  list_ = new QListView(body);
  list_->setObjectName(QStringLiteral("teamChatRoomList"));
  list_->setModel(model_);
  delegate_ = new TeamChatLobbyDelegate(list_);
  list_->setItemDelegate(delegate_);
  list_->setFrameShape(QFrame::NoFrame);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Mouse tracking and hover events let the delegate see State_MouseOver while no button is
  // pressed, which it uses to tint the room under the pointer.
  list_->setMouseTracking(true);
  list_->viewport()->setAttribute(Qt::WA_Hover, true);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  list_->setCursor(Qt::PointingHandCursor);
  stack_->addWidget(loading_);
  stack_->addWidget(list_);
  col->addWidget(body, 1);
  connect(list_, &QListView::clicked, this, [this](const QModelIndex& index) { activateRow(index.row()); });

  // Placed after the widgets, the model and the delegate exist, since applyTexts() writes to them
  // unchecked.
  followLanguage(this, [this](const AppLocalizations&) { applyTexts(); });
  refresh();
}

// Hands the translated texts to the widgets, the model and the delegate. The refresh() at the end
// resets the model, so the rows are built with the new fallback name.
void TeamChatLobby::applyTexts() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  search_->editor()->setPlaceholderText(l10n.teamChatSearchHint());
  search_->clearButton()->setToolTip(l10n.chatClearSearch());
  refresh_->setToolTip(l10n.teamChatRefresh());
  newRoom_->setToolTip(l10n.teamChatNewRoom());
  model_->setTexts(l10n.teamChatFallbackName(), l10n.teamChatAttachment());
  QPointer<TeamChatLobby> self(this);
  // Texts with a number are functions, because the wording depends on a count known only when a
  // row is painted. They look up the language at that time, and the QPointer gives an empty text
  // once the lobby is gone.
  delegate_->memberCountText = [self](int n) { return self ? AppLocalizations::of(self).teamChatMemberCount(n) : QString(); };
  delegate_->resultsText = [self](int n) { return self ? AppLocalizations::of(self).teamChatMessageResults(n) : QString(); };
  delegate_->startConversation = l10n.teamChatStartConversation();
  delegate_->emptyTitle = l10n.teamChatEmptyTitle();
  delegate_->emptyBody = l10n.teamChatEmptyBody();
  delegate_->noRooms = l10n.teamChatNoRooms();
  delegate_->locale = QLocale(l10n.localeName());
  refresh();
}

bool TeamChatLobby::isShowingLoading() const { return stack_->currentWidget() == loading_; }

void TeamChatLobby::refresh() {
  TeamChatService* team = chat_ ? chat_->teamChat() : nullptr;
  if (!team) return;
  // The model reset can move the list, so the offset is read before and put back after. QScrollBar
  // limits it to its current range, which matters when the list has become shorter.
  const int scroll = list_->verticalScrollBar()->value();
  model_->refresh();
  list_->verticalScrollBar()->setValue(scroll);
  // The busy view appears only when there is nothing else to show. Reloading with rooms already
  // listed keeps the list on screen, and so does a search, whose header and hits live in that
  // list.
  const bool loading = team->isLoadingGroups() && team->visibleGroups().isEmpty() && team->globalSearchTerm().trimmed().isEmpty();
  stack_->setCurrentWidget(loading ? loading_ : static_cast<QWidget*>(list_));
  // Takes over a term that was changed elsewhere, but not while the field has the focus, so text
  // being typed is not overwritten. Blocked signals keep the change from returning to the service.
  if (search_->editor()->text() != team->globalSearchTerm() && !search_->editor()->hasFocus()) {
    search_->editor()->blockSignals(true);
    search_->editor()->setText(team->globalSearchTerm());
    search_->editor()->blockSignals(false);
  }
}

// Opens the room or the search hit behind a row; clicks on the header, the divider or the empty
// row do nothing. row.index counts within rooms() or hits(), so it must not be mixed up with the
// view's row r.
void TeamChatLobby::activateRow(int r) {
  TeamChatService* team = chat_ ? chat_->teamChat() : nullptr;
  if (!team || r < 0 || r >= model_->rowCount()) return;
  const TeamChatLobbyModel::Row row = model_->row(r);
  if (row.kind == TeamChatLobbyModel::Kind::room) {
    team->openGroup(model_->rooms().at(row.index));
  } else if (row.kind == TeamChatLobbyModel::Kind::hit) {
    team->openSearchHit(model_->hits().at(row.index));
  }
}

// The result is not handled here: the picker receives the service and takes over from this point.
void TeamChatLobby::openCreateDialog() {
  if (!chat_) return;
  TeamChatMemberPicker::showCreate(chatDialogHost(this), chat_);
}

}  // namespace tesmo
