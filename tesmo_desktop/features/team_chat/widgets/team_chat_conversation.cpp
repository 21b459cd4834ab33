/*
 * Shows one open team chat room and turns clicks in it into calls on the team chat service, which
 * holds the room, the messages and the search state. The constructor builds the widgets once, and
 * refresh() then redraws them from the service's current state. Within refresh(), syncScroll()
 * decides about scrolling before the new messages reach the list, while the scrolling itself runs
 * later from zero timers. applyTexts() fills in the translated strings and ends in refresh().
 * Callbacks that may outlive the view hold a QPointer to it.
 */
#include "tesmo_desktop/features/team_chat/widgets/team_chat_conversation.h"

#include <QAbstractListModel>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/glass_search_field.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/chat/widgets/chat_attachment_actions.h"
#include "tesmo_desktop/features/chat/widgets/chat_composer.h"
#include "tesmo_desktop/features/chat/widgets/chat_dialogs.h"
#include "tesmo_desktop/features/chat/widgets/chat_paint.h"
#include "tesmo_desktop/features/chat/widgets/chat_pane_parts.h"
#include "tesmo_desktop/features/chat/widgets/chat_thread_list.h"
#include "tesmo_desktop/features/chat/widgets/chat_view_rules.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_member_picker.h"
#include "tesmo_desktop/features/team_chat/widgets/team_chat_message_list.h"

namespace tesmo {

// The in-room search hits: the message's text (or the attachment label) and its sender.
class TeamChatSearchResultModel : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;
  // Replaces the whole list inside a model reset, so row numbers and references taken from hit()
  // are stale afterwards.
  void set(QList<TeamChatMessage> hits) {
    beginResetModel();
    hits_ = std::move(hits);
    endResetModel();
  }
  int rowCount(const QModelIndex& parent = {}) const override { return parent.isValid() ? 0 : int(hits_.size()); }
  QVariant data(const QModelIndex& index, int role) const override {
    if (!index.isValid()) return {};
    // Only the display role is answered here. SearchHitDelegate paints from hit() instead, because
    // it also needs the sender.
    if (role == Qt::DisplayRole) return hits_.at(index.row()).previewOr(attachment);
    return {};
  }
  // The row must lie between 0 and rowCount() - 1, and the reference lasts only until the next
  // set().
  const TeamChatMessage& hit(int row) const { return hits_.at(row); }
  // Holds English text until applyTexts() puts in the translated label. data() and the delegate
  // read it at call time, so no row keeps an old copy.
  QString attachment = QStringLiteral("Attachment");

 private:
  QList<TeamChatMessage> hits_;
};

namespace {

// refresh() shows the edit members action only when permissionMode equals one of these two values,
// and hides it otherwise.
constexpr int kOwnerMode = 7;
constexpr int kManagerMode = 8;

// Paints a hit as a rounded tile with one line of text, or two when the sender's name is known.
// The index's model is cast straight to TeamChatSearchResultModel, so the view must use that model
// directly; a proxy model in between would break the cast.
class SearchHitDelegate : public QStyledItemDelegate {
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // The 52 is repeated in TeamChatConversation::refresh(), which works out the height of the
  // result list from it, so change both together.
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const override { return {option.rect.width(), 52}; }
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    const auto* model = static_cast<const TeamChatSearchResultModel*>(index.model());
    const TeamChatMessage& m = model->hit(index.row());
    QPainter& p = *painter;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The tile stops 4.5 px above the bottom of the row, which makes the gap between hits: a 52 px
    // row gives a 47 px tile. The half pixels centre the 1 px outline on the pixel grid.
    const QRectF tile = QRectF(option.rect).adjusted(0.5, 0.5, -0.5, -4.5);
    p.setPen(QPen(AppColors::dividerOf(), 1));
    p.setBrush(AppColors::withOpacity(AppColors::textPrimaryOf(), (option.state & QStyle::State_MouseOver) ? 0.06 : 0.03));
    p.drawRoundedRect(tile, 10, 10);
    const QRectF text = tile.adjusted(12, 4, -12, -4);
    const QFont main = chatFont(option.font, 10, QFont::DemiBold);
    p.setFont(main);
    p.setPen(AppColors::textPrimaryOf());
    // Without a sender the text is centred in the full height. With one it keeps to the upper 22
    // px and the name goes into the 18 px below.
    const bool withSender = !m.senderName.isEmpty();
    // simplified() turns line breaks into spaces before the text is elided, so a message of
    // several lines stays on one.
    p.drawText(QRectF(text.left(), text.top(), text.width(), withSender ? 22 : text.height()), Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(main).elidedText(m.previewOr(model->attachment).simplified(), Qt::ElideRight, text.width()));
    if (withSender) {
      const QFont small = chatFont(option.font, 8.5);
      p.setFont(small);
      p.setPen(AppColors::textMutedOf());
      p.drawText(QRectF(text.left(), text.top() + 22, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                 QFontMetricsF(small).elidedText(m.senderName, Qt::ElideRight, text.width()));
    }
    p.restore();
  }
};

// The round group badge of the header.
class GroupBadge : public QWidget {
 public:
  explicit GroupBadge(QWidget* parent) : QWidget(parent) { setFixedSize(40, 40); }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor brand(0x35, 0x9D, 0xD9);
    p.setPen(Qt::NoPen);
    p.setBrush(brand);
    p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    paintAppIcon(p, QRectF(rect()).adjusted(10, 10, -10, -10), QStringLiteral("groups"), Qt::white);
  }
};

}  // namespace

TeamChatConversation::TeamChatConversation(ChatService* chat, ChatImageCache* images, QWidget* parent)
    : QWidget(parent), chat_(chat), images_(images) {
  setObjectName(QStringLiteral("teamChatConversation"));
  // Header, search panel and message body are added in this order. rebuildComposer() appends the
  // composer later, which puts it at the bottom.
  column_ = new QVBoxLayout(this);
  column_->setContentsMargins(0, 0, 0, 0);
  column_->setSpacing(8);

  // Header.
  QHBoxLayout* row = chatHeaderRow(QStringLiteral("teamChatHeader"), this);
  QWidget* header = row->parentWidget();
  back_ = chatHeaderButton(QStringLiteral("teamChatBack"), QStringLiteral("arrow_back"), header);
  // chat_ is a QPointer and becomes null when the service is destroyed, so the handlers test it at
  // the moment of the click.
  connect(back_, &QToolButton::clicked, this, [this] {
    if (chat_) chat_->teamChat()->closeGroup();
  });
  row->addWidget(back_);
  row->addWidget(new GroupBadge(header));
  const ChatHeaderTitles titles = addChatHeaderTitles(row);
  title_ = titles.title;
  title_->setObjectName(QStringLiteral("teamChatTitle"));
  members_ = titles.subtitle;
  members_->setObjectName(QStringLiteral("teamChatMembers"));
  searchToggle_ = chatHeaderButton(QStringLiteral("teamChatSearchToggle"), QStringLiteral("search"), header);
  connect(searchToggle_, &QToolButton::clicked, this, &TeamChatConversation::toggleSearch);
  row->addWidget(searchToggle_);
  actions_ = chatHeaderButton(QStringLiteral("teamChatActions"), QStringLiteral("more_vert"), header);
  menu_ = new QMenu(actions_);
  menu_->setObjectName(QStringLiteral("teamChatActionsMenu"));
  QAction* edit = menu_->addAction(appIcon(QStringLiteral("group"), ColorRole::textPrimary), QString());
  // The data string is the action's key, since the visible text is translated: applyTexts() and
  // refresh() look for "edit". applyTexts() gives the leave text to an action with a different
  // key, so a third action needs its own case there.
  edit->setData(QStringLiteral("edit"));
  connect(edit, &QAction::triggered, this, &TeamChatConversation::openEditMembers);
  QAction* leave = menu_->addAction(appIcon(QStringLiteral("logout"), QColor(0xEF, 0x44, 0x44)), QString());
  leave->setData(QStringLiteral("leave"));
  connect(leave, &QAction::triggered, this, &TeamChatConversation::openLeaveDialog);
  actions_->setMenu(menu_);
  actions_->setPopupMode(QToolButton::InstantPopup);
  row->addWidget(actions_);
  close_ = chatHeaderButton(QStringLiteral("teamChatClose"), QStringLiteral("close"), header);
  connect(close_, &QToolButton::clicked, this, [this] {
    if (chat_) chat_->teamChat()->closeGroup();
  });
  row->addWidget(close_);
  column_->addWidget(header);

  // In-room search.
  searchPanel_ = new QWidget(this);
  searchPanel_->setObjectName(QStringLiteral("teamChatSearchPanel"));
  auto* searchCol = new QVBoxLayout(searchPanel_);
  searchCol->setContentsMargins(0, 0, 0, 0);
  searchCol->setSpacing(6);
  auto* searchRow = new QHBoxLayout;
  GlassSearchField::Options options;
  options.height = 42;
  options.onSubmitted = [this](const QString&) { runInRoomSearch(); };
  // Typing does not start a search. It refreshes because the no-matches label depends on whether
  // the field holds text.
  options.onChanged = [this](const QString&) { refresh(); };
  // The clear button only empties the field: the hits stay until the next search.
  options.onCleared = [this] { refresh(); };
  search_ = new GlassSearchField(options, searchPanel_);
  search_->editor()->setObjectName(QStringLiteral("teamChatRoomSearch"));
  searchRow->addWidget(search_, 1);
  auto* slot = new QWidget(searchPanel_);
  // The go button and the busy bar share one fixed slot, so the field keeps its width while a
  // search runs. refresh() finds the stack through the parent of searchBusy_, so the bar must stay
  // a direct child of the slot and the slot must keep a QStackedLayout.
  slot->setFixedSize(48, 48);
  auto* slotStack = new QStackedLayout(slot);
  searchGo_ = chatHeaderButton(QStringLiteral("teamChatSearchGo"), QStringLiteral("arrow_forward"), slot);
  connect(searchGo_, &QToolButton::clicked, this, &TeamChatConversation::runInRoomSearch);
  auto* busy = new QProgressBar(slot);
  // A range from 0 to 0 makes QProgressBar show a moving busy indicator instead of a percentage.
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setMaximumSize(36, 4);
  searchBusy_ = busy;
  slotStack->addWidget(searchGo_);
  slotStack->addWidget(searchBusy_);
  searchRow->addWidget(slot);
  searchCol->addLayout(searchRow);
  resultModel_ = new TeamChatSearchResultModel(this);
  results_ = new QListView(searchPanel_);
  results_->setObjectName(QStringLiteral("teamChatSearchResults"));
  results_->setModel(resultModel_);
  results_->setItemDelegate(new SearchHitDelegate(results_));
  results_->setFrameShape(QFrame::NoFrame);
  results_->setSelectionMode(QAbstractItemView::NoSelection);
  results_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Mouse tracking and hover events let the delegate see State_MouseOver while no button is
  // pressed; it strengthens the tile's fill from 0.03 to 0.06 by that flag.
  results_->setMouseTracking(true);
  results_->viewport()->setAttribute(Qt::WA_Hover, true);
  results_->setMaximumHeight(180);
  results_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  results_->setCursor(Qt::PointingHandCursor);
  // The view does not scroll from here. The jump goes to the service, and syncScroll() carries out
  // the resulting scroll request during a refresh().
  connect(results_, &QListView::clicked, this, [this](const QModelIndex& index) {
    if (chat_ && index.isValid()) chat_->teamChat()->jumpToMessage(resultModel_->hit(index.row()).id);
  });
  searchCol->addWidget(results_);
  noMatches_ = kitLabel(QString(), 9, QFont::Normal, ColorRole::textMuted, searchPanel_);
  noMatches_->setObjectName(QStringLiteral("teamChatNoMatches"));
  searchCol->addWidget(noMatches_);
  searchPanel_->hide();
  column_->addWidget(searchPanel_);

  // Messages.
  body_ = new ChatLoadStack(this);
  list_ = new TeamChatMessageListView(images, body_);
  body_->setContent(list_);
  // The stretch of 1 gives the body the spare height, so the other parts of the column keep their
  // own.
  column_->addWidget(body_, 1);
  // The list reports the message's row and the attachment's position within that message. A
  // position outside the attachments is ignored.
  connect(list_, &TeamChatMessageListView::attachmentActivated, this, [this](int message, int attachment) {
    const auto& m = list_->messageModel()->entry(message).message;
    if (attachment >= 0 && attachment < m.attachments.size()) openAttachment(m.attachments.at(attachment));
  });

  // The extensions become one filter of globs, so "pdf" and "png" give "*.pdf *.png". A single
  // file is picked, in line with the composer's limit of one attachment, and a cancelled dialog
  // gives an empty list.
  filePicker_ = [](QWidget* parent, const QStringList& extensions) {
    QStringList globs;
    for (const QString& e : extensions) globs << QStringLiteral("*.") + e;
    const QString one = QFileDialog::getOpenFileName(parent, QString(), QString(), globs.join(QLatin1Char(' ')));
    return one.isEmpty() ? QStringList() : QStringList{one};
  };
  // The dialog starts in the home directory with the suggested name filled in. Cancelling returns
  // an empty path, which downloadAttachment() takes as no download.
  savePicker_ = [](QWidget* parent, const QString& suggestedName) {
    return QFileDialog::getSaveFileName(parent, AppLocalizations::of(parent).chatDownloadTitle(), QDir::home().filePath(suggestedName));
  };
  // Comes after the widgets, the menu actions and the result model are built, since applyTexts()
  // dereferences them without checks.
  followLanguage(this, [this](const AppLocalizations&) { applyTexts(); });
  setCompact(false);
  refresh();
}

// Sets the texts that do not depend on the room, then leaves the title, member count and search
// toggle tooltip to the refresh() at the end.
void TeamChatConversation::applyTexts() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  back_->setToolTip(l10n.teamChatCloseRoom());
  close_->setToolTip(l10n.teamChatCloseRoom());
  actions_->setToolTip(l10n.teamChatActions());
  for (QAction* a : menu_->actions()) a->setText(a->data().toString() == QLatin1String("edit") ? l10n.teamChatEditMembers() : l10n.teamChatLeave());
  search_->editor()->setPlaceholderText(l10n.teamChatSearchRoomHint());
  search_->clearButton()->setToolTip(l10n.chatClearSearch());
  searchGo_->setToolTip(l10n.teamChatSearchMessages());
  noMatches_->setText(l10n.teamChatNoMatches());
  body_->emptyView()->setTexts(l10n.teamChatNoMessagesTitle(), l10n.teamChatNoMessagesBody());
  resultModel_->attachment = l10n.teamChatAttachment();
  TeamChatMessageDelegate* d = list_->messageDelegate();
  d->youLabel = l10n.teamChatYou();
  d->showMoreText = l10n.chatShowMore();
  // The translation is fetched once with "%1" in place of the id, so the placeholder survives and
  // arg(id) can fill it for each message. The lambda keeps its own copy of the text and does not
  // refer back to l10n.
  d->tooLargeText = [text = l10n.teamChatMessageTooLarge(QStringLiteral("%1"))](const QString& id) { return text.arg(id); };
  d->today = l10n.teamChatToday();
  d->yesterday = l10n.teamChatYesterday();
  d->locale = QLocale(l10n.localeName());
  // The delegate's labels and locale have just changed, so the rows are laid out again and not
  // merely repainted.
  list_->doItemsLayout();
  refresh();
}

// Shows exactly one of the two buttons that close the room: the back arrow in the compact form,
// the close button otherwise.
void TeamChatConversation::setCompact(bool compact) {
  compact_ = compact;
  back_->setVisible(compact);
  close_->setVisible(!compact);
}

QWidget* TeamChatConversation::loadingView() const { return body_->loadingView(); }
ChatEmptyState* TeamChatConversation::emptyView() const { return body_->emptyView(); }
bool TeamChatConversation::isShowingMessages() const { return body_->currentView() == list_; }

// Makes the composer match the room. The same room keeps its composer, and with it the unsent
// text, however often refresh() runs; another id replaces it, and an empty id just removes it.
void TeamChatConversation::rebuildComposer(const QString& roomId) {
  if (composer_ && composerRoom_ == roomId) return;
  if (composer_) {
    column_->removeWidget(composer_);
    // Deletion is deferred, so a composer whose own callback led here can still return from it.
    composer_->deleteLater();
    composer_ = nullptr;
  }
  composerRoom_ = roomId;
  if (roomId.isEmpty()) return;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  ChatComposer::Options options;
  options.enabled = chat_ && chat_->teamChat()->canSend();
  // Too long a text is refused when sent (with the rule's text) and stays to be shortened; it
  // is not cut while typed or pasted.
  options.allowedExtensions = {QStringLiteral("doc"), QStringLiteral("docx"), QStringLiteral("pdf"),
                               QStringLiteral("jpg"), QStringLiteral("jpeg"), QStringLiteral("png")};
  // onSend passes on the first file alone, so raising this limit would drop the others without
  // notice.
  options.maxAttachments = 1;
  // The limit is 20 × 1,048,576 = 20,971,520 bytes. The picker below compares with "greater than",
  // so a file of exactly this size is accepted.
  options.maxAttachmentBytes = kMaxFileBytes;
  options.hintText = l10n.teamChatComposerHint();
  options.autofocus = true;
  options.onTyping = [] {};
  options.onAttachmentProblems = [this](const QStringList& problems) { Q_EMIT notice(problems.join(QLatin1Char('\n'))); };
  // The result tells the composer whether the message went out. False comes back when the service
  // is gone or refuses the message, and in that case the list does not scroll either.
  options.onSend = [this](const QString& text, const QList<ChatAttachment>& files) {
    if (!chat_) return false;
    const bool sent = chat_->teamChat()->send(text, files.isEmpty() ? std::nullopt : std::optional<ChatAttachment>(files.first()));
    if (sent) scrollToLatest();
    return sent;
  };
  composer_ = new ChatComposer(options, this);
  composer_->setObjectName(QStringLiteral("team-composer-") + roomId);
  // A file over the limit is refused with the team chat's own text before it is attached.
  QPointer<TeamChatConversation> self(this);
  // Wraps filePicker_, which is looked up at each call, so a picker set after the composer was
  // built is still used. Paths over the limit are left out and the rest are kept; however many
  // were too large, one notice is sent.
  composer_->setFilePicker([self](QWidget* parent, const QStringList& extensions, bool) {
    if (!self || !self->filePicker_) return QStringList();
    QStringList out;
    bool tooLarge = false;
    for (const QString& path : self->filePicker_(parent, extensions)) {
      if (QFileInfo(path).size() > kMaxFileBytes) {
        tooLarge = true;
        continue;
      }
      out << path;
    }
    if (tooLarge) Q_EMIT self->notice(AppLocalizations::of(self).teamChatErrorTooLarge());
    return out;
  });
  column_->addWidget(composer_);
}

// Brings the whole view in line with the service. The order matters in the message part:
// syncScroll() looks at the old rows, setMessages() replaces them, and a follow-up scroll is
// requested last.
void TeamChatConversation::refresh() {
  TeamChatService* team = chat_ ? chat_->teamChat() : nullptr;
  // Not yet under its window's language (a page still being built): the texts and the room come
  // once it is, from the language follower (applyTexts).
  if (!team || !AppLocalizationsScope::find(this)) return;
  const std::optional<TeamChatGroup>& room = team->activeGroup();
  if (!room) {
    // With no room open the composer goes, and the synced room and count are reset, so that
    // opening the same room again counts as a change of room in syncScroll().
    rebuildComposer({});
    list_->messageModel()->clear();
    syncedRoomId_.clear();
    syncedCount_ = 0;
    return;
  }
  const AppLocalizations& l10n = AppLocalizations::of(this);
  title_->setText(TeamChatService::displayNameOf(*room, l10n.teamChatFallbackName()));
  members_->setText(l10n.teamChatMemberCount(room->memberCount()));
  QStringList names;
  for (const TeamChatMember& m : room->members) {
    // A member without a first name is listed by extension, and one with neither is left out of
    // the tooltip.
    const QString n = m.firstname.isEmpty() ? m.extension : m.firstname;
    if (!n.isEmpty()) names << n;
  }
  members_->setToolTip(names.isEmpty() ? QString() : l10n.teamChatMembersTooltip(names.join(QStringLiteral(", "))));
  const int mode = chat_->permissions().permissionMode;
  for (QAction* a : menu_->actions()) {
    if (a->data().toString() == QLatin1String("edit")) a->setVisible(mode == kOwnerMode || mode == kManagerMode);
  }
  searchToggle_->setIcon(appIcon(searchOpen_ ? QStringLiteral("search_off") : QStringLiteral("search"), ColorRole::textPrimary));
  searchToggle_->setToolTip(searchOpen_ ? l10n.teamChatCloseSearch() : l10n.teamChatSearchMessages());

  // Search panel.
  const QList<TeamChatMessage> hits = team->inGroupResults();
  resultModel_->set(hits);
  results_->setVisible(!hits.isEmpty());
  // Each hit takes 52 px plus 4 px for the list: 3 hits give 160, while 4 would give 212 and are
  // capped at 180, from where the list scrolls.
  results_->setFixedHeight(std::min(180, int(hits.size()) * 52 + 4));
  static_cast<QStackedLayout*>(searchBusy_->parentWidget()->layout())
      ->setCurrentWidget(team->isSearchingInGroup() ? searchBusy_ : static_cast<QWidget*>(searchGo_));
  // The label appears only after a finished search without hits, and only while the field holds
  // more than spaces. Emptying the field therefore hides it without a new search.
  noMatches_->setVisible(team->hasSearchedInGroup() && !team->isSearchingInGroup() && hits.isEmpty() &&
                         !search_->editor()->text().trimmed().isEmpty());

  // Messages.
  const QList<TeamChatMessage> messages = team->messages();
  QList<TeamChatMessageModel::Entry> entries;
  entries.reserve(messages.size());
  // Ownership and the sender's agent are looked up here and stored with each message in its entry.
  for (const TeamChatMessage& m : messages) entries.append({m, team->isMine(m), team->agentFor(m.senderExtension)});
  body_->showState(team->isLoadingHistory(), messages.isEmpty());
  list_->messageDelegate()->tenantHost = team->host();
  // Must run before setMessages(): isAtLatest() has to be asked about the old rows, because
  // appended messages would already leave the reader short of the end.
  syncScroll();
  list_->messageModel()->setMessages(entries, team->highlightedMessageId());
  rebuildComposer(room->id);
  // A composer kept from an earlier refresh was built with the canSend() of that time, so the
  // state is passed on again.
  if (composer_) composer_->setEnabledState(team->canSend());
  // New messages while the reader is at the newest: follow them.
  if (syncedPendingFollow_) {
    syncedPendingFollow_ = false;
    scrollToLatest();
  }
}

// Decides whether the list has to move, without moving it. It reads chat_ and the active group
// unchecked, so it may be called only after refresh() has tested both.
void TeamChatConversation::syncScroll() {
  TeamChatService* team = chat_->teamChat();
  const QString roomId = team->activeGroup()->id;
  if (firstSync_) {
    // Requests made before this view existed are not replayed.
    firstSync_ = false;
    handledScrollRequest_ = team->scrollRequest();
  }
  if (roomId != syncedRoomId_) {
    syncedRoomId_ = roomId;
    // A count of 0 marks the room as not yet shown, so its first batch of messages is not mistaken
    // for new arrivals.
    syncedCount_ = 0;
    if (searchOpen_) closeSearchPanel();
  }
  const int count = int(team->messages().size());
  // The service's counter is unchanged, so nobody asked for a scroll. Growth from 20 to 21
  // messages is then followed if the reader is at the end; the step from 0 to 20 is not, nor is a
  // count that stays or shrinks.
  if (team->scrollRequest() == handledScrollRequest_) {
    if (syncedCount_ > 0 && syncedCount_ < count && list_->isAtLatest()) syncedPendingFollow_ = true;
  } else {
    // A differing counter is an explicit request and takes precedence over following. Storing it
    // at once means that later refreshes with the same number do not scroll again.
    handledScrollRequest_ = team->scrollRequest();
    const QString target = team->scrollTargetId();
    QPointer<TeamChatConversation> self(this);
    // The zero timer runs after refresh() has put the new messages into the model. Called
    // directly, scrollToTarget() would look for the target among the old rows.
    QTimer::singleShot(0, this, [self, target] {
      if (self) self->scrollToTarget(target, 0);
    });
  }
  syncedCount_ = count;
}

// Centres the message with this id, or goes to the end when the id is empty. While the view is
// hidden it tries again on the next turn of the event loop: attempts 0 to 9 wait, and attempt 10
// scrolls even if still hidden.
void TeamChatConversation::scrollToTarget(const QString& targetId, int attempt) {
  if (!isVisible() && attempt < 10) {
    QPointer<TeamChatConversation> self(this);
    QTimer::singleShot(0, this, [self, targetId, attempt] {
      if (self) self->scrollToTarget(targetId, attempt + 1);
    });
    return;
  }
  // Lays the rows out now, because scrolling needs their positions and a pending layout would
  // leave old ones.
  list_->doItemsLayout();
  if (targetId.isEmpty()) {
    list_->scrollToBottom();
    return;
  }
  const int row = list_->messageModel()->rowOfMessage(targetId);
  // A target that is not in the model leaves the list where it is.
  if (row >= 0) list_->scrollTo(list_->messageModel()->index(row), QAbstractItemView::PositionAtCenter);
}

// Runs after the current call chain, when the model holds the new rows. Unlike scrollToTarget() it
// does not retry: a hidden view skips the scroll.
void TeamChatConversation::scrollToLatest() {
  QPointer<TeamChatConversation> self(this);
  QTimer::singleShot(0, this, [self] {
    if (!self || !self->isVisible()) return;
    self->list_->doItemsLayout();
    self->list_->scrollToBottom();
  });
}

void TeamChatConversation::toggleSearch() {
  if (searchOpen_) {
    closeSearchPanel();
  } else {
    searchOpen_ = true;
    searchPanel_->show();
    search_->editor()->setFocus();
  }
  // Needed on both paths, as the toggle's icon and tooltip are set in refresh() from searchOpen_.
  refresh();
}

// Hides the panel and drops the search with its text. It does not call refresh(), because
// syncScroll() uses it in the middle of one; toggleSearch() refreshes by itself.
void TeamChatConversation::closeSearchPanel() {
  searchOpen_ = false;
  searchPanel_->hide();
  // With signals blocked, clearing the field does not come back through onChanged as another
  // refresh().
  search_->editor()->blockSignals(true);
  search_->editor()->clear();
  search_->editor()->blockSignals(false);
  if (chat_) chat_->teamChat()->clearInGroupSearch();
}

void TeamChatConversation::runInRoomSearch() {
  if (chat_) chat_->teamChat()->searchInGroup(search_->editor()->text());
}

void TeamChatConversation::openEditMembers() {
  if (!chat_ || !chat_->teamChat()->activeGroup()) return;
  // The room is copied, so the members chosen later are applied to the room the dialog was opened
  // for, even if another one is open by then. No value means no change, whereas an empty list is
  // still passed on.
  const TeamChatGroup room = *chat_->teamChat()->activeGroup();
  QPointer<TeamChatConversation> self(this);
  TeamChatMemberPicker::showEdit(chatDialogHost(this), chat_, chat_->teamChat()->memberIdsOf(room),
                                 [self, room](std::optional<QStringList> chosen) {
                                   if (self && self->chat_ && chosen) self->chat_->teamChat()->updateMembers(room, *chosen);
                                 });
}

void TeamChatConversation::openLeaveDialog() {
  if (!chat_ || !chat_->teamChat()->activeGroup()) return;
  const TeamChatGroup room = *chat_->teamChat()->activeGroup();
  const AppLocalizations& l10n = AppLocalizations::of(this);
  auto* cancel = new QPushButton(l10n.chatCancel());
  cancel->setObjectName(QStringLiteral("teamChatLeaveCancel"));
  cancel->setMinimumSize(48, 48);
  cancel->setFlat(true);
  auto* confirm = new QPushButton(l10n.teamChatLeaveConfirm());
  confirm->setObjectName(QStringLiteral("teamChatLeaveConfirm"));
  confirm->setMinimumSize(48, 48);
  confirm->setStyleSheet(QStringLiteral("QPushButton { background: #EF4444; color: white; border: none; border-radius: 10px;"
                                        " padding: 8px 18px; font-weight: 600; }"));
  auto* dialog = new GlassAlertDialog(chatDialogHost(this), l10n.teamChatLeaveTitle(), l10n.teamChatLeaveBody(), {cancel, confirm}, 420);
  dialog->setObjectName(QStringLiteral("teamChatLeaveDialog"));
  connect(cancel, &QPushButton::clicked, dialog, &GlassModal::reject);
  connect(confirm, &QPushButton::clicked, dialog, &GlassModal::accept);
  QPointer<TeamChatConversation> self(this);
  // The dialog itself is the context object, so this handler runs and deletes the dialog even when
  // the conversation is already gone. The QPointer then keeps the leave call from touching a dead
  // view.
  connect(dialog, &GlassModal::finished, dialog, [self, dialog, room](int result) {
    dialog->deleteLater();
    if (result == GlassModal::Accepted && self && self->chat_) self->chat_->teamChat()->leave(room);
  });
  dialog->open();
}

void TeamChatConversation::openAttachment(const ChatAttachment& attachment) {
  // A picture is fetched for the preview only from the tenant's host; from anywhere else it is
  // a link for the browser, opened only when the agent asks.
  if (list_->messageDelegate()->showsAsImage(attachment) && attachment.url) {
    auto* preview = new ChatImagePreview(chatDialogHost(this), attachment);
    // Here the conversation is the context, so a request from the preview is dropped once the view
    // has been destroyed.
    connect(preview, &ChatImagePreview::downloadRequested, this, [this](const ChatAttachment& a) { downloadAttachment(a); });
    connect(preview, &GlassModal::finished, preview, &QObject::deleteLater);
    preview->open();
    return;
  }
  // Only https links without user info go to the desktop's handler.
  if (!attachment.url || !openChatLink(QUrl(*attachment.url))) Q_EMIT notice(AppLocalizations::of(this).chatLinkNotOpened());
}

// Returns null when no path was picked. Otherwise the object belongs to this view and deletes
// itself after finished, so a caller must not keep the pointer beyond that signal.
ChatAttachmentDownload* TeamChatConversation::downloadAttachment(const ChatAttachment& attachment) {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  const QString name = safeAttachmentFileName(attachment.name);
  const QString path = savePicker_ ? savePicker_(this, name) : QString();
  if (path.isEmpty()) return nullptr;
  auto* download = new ChatAttachmentDownload(attachment, path, this);
  download->noDataText = [text = l10n.chatDownloadNoData()] { return text; };
  download->tooLargeText = [text = l10n.chatDownloadTooLarge()] { return text; };
  connect(download, &ChatAttachmentDownload::finished, this, [this, download, name](bool ok, const QString& error) {
    download->deleteLater();
    // The texts are fetched again because the language may have changed while the download ran.
    const AppLocalizations& texts = AppLocalizations::of(this);
    if (ok) {
      Q_EMIT notice(texts.chatDownloaded(name));
    } else if (!error.isEmpty()) {
      Q_EMIT notice(texts.chatDownloadFailed(error));
    }
  });
  // Sent before start(), so this notice comes ahead of the result even if the download ends at
  // once.
  Q_EMIT notice(l10n.chatDownloading(name));
  download->start();
  return download;
}

}  // namespace tesmo
