/*
 * Keeps the room list, the open room with its messages, and the searches in step with the server.
 * Public calls refresh the agent's aliases, build a payload with TeamChatContract and emit it
 * through the hooks, learning only whether it went out. Outcomes arrive later in handleEvent,
 * whose handlers replace the state and emit changed. Ids of awaited answers tell current answers
 * from stale ones, and timers end waits for sends and creations. activeGroup_ is a copy of its
 * entry in groups_, so a change to one must be carried to the other.
 */
#include "tesmo_desktop/features/team_chat/services/team_chat_service.h"

#include <QPointer>
#include <algorithm>
#include <utility>

#include "platform/log.h"
#include "tesmo_desktop/features/chat/services/chat_contract_mapper.h"
#include "tesmo_desktop/features/team_chat/services/team_chat_contract.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("TeamChatService"));
const QString kCommunicate = QStringLiteral("communicate");

// A missing or different "result" counts as failure, so handlers take the failure path for an
// incomplete answer too.
bool isSuccess(const QVariantMap& p) { return TeamChatValues::text(p.value(QStringLiteral("result"))) == QLatin1String("success"); }

// The server's text of a failure: "message" when it is a text.
QString messageOf(const QVariantMap& p) {
  // The type is checked because "message" is also the key of the message map in a delivered chat
  // message; anything but a text gives an empty one, and the notice then shows its kind's text.
  const QVariant v = p.value(QStringLiteral("message"));
  return v.typeId() == QMetaType::QString ? v.toString().trimmed() : QString();
}

// Takes a real boolean or the text "true" in lower case. A number such as 1, another spelling and
// a missing value are all false.
bool isTrue(const QVariant& v) {
  if (v.typeId() == QMetaType::Bool) return v.toBool();
  return v.typeId() == QMetaType::QString && v.toString().trimmed() == QLatin1String("true");
}

// Newest first. The comparison is strict, as std::stable_sort requires, so rooms with equal
// activity keep their order.
bool byActivity(const TeamChatGroup& a, const TeamChatGroup& b) { return a.activityMs() > b.activityMs(); }

// Names missing here are dropped by handleEvent before their data is read, so a new event needs an
// entry here as well as a branch there.
const QStringList& teamEvents() {
  static const QStringList names{
      QStringLiteral("queueError"),           QStringLiteral("group chat list"),
      QStringLiteral("group chat created"),   QStringLiteral("group chat updated"),
      QStringLiteral("group chat deleted"),   QStringLiteral("group chat messages"),
      QStringLiteral("group chat message"),   QStringLiteral("group chat read"),
      QStringLiteral("group chat search results"), QStringLiteral("agent group global search results"),
  };
  return names;
}

}  // namespace

// Registering the notice type lets it travel through queued signal connections. The setScheduler
// call creates the timers, which the other methods and dispose use without a null check.
TeamChatService::TeamChatService(Hooks hooks, QObject* parent) : QObject(parent), hooks_(std::move(hooks)) {
  qRegisterMetaType<tesmo::TeamChatNotice>();
  setScheduler(nullptr);
}

TeamChatService::~TeamChatService() { dispose(); }

// A null scheduler selects the system one. Only the timers are replaced: send counts and a waiting
// creation stay but lose their timeout, so call this before requests are under way.
void TeamChatService::setScheduler(socketio::Scheduler* scheduler) {
  scheduler_ = scheduler ? scheduler : &socketio::Scheduler::system();
  highlightTimer_ = std::make_unique<socketio::OneShotTimer>(scheduler_);
  globalSearchTimer_ = std::make_unique<socketio::OneShotTimer>(scheduler_);
  createTimer_ = std::make_unique<socketio::OneShotTimer>(scheduler_);
  pendingSendTimers_.clear();
}

// Can be called repeatedly; the destructor calls it as well. The flag is set first, so whatever
// the creation callback triggers can neither emit a request nor raise a notice.
void TeamChatService::dispose() {
  if (disposed_) return;
  disposed_ = true;
  highlightTimer_->stop();
  globalSearchTimer_->stop();
  createTimer_->stop();
  pendingSendTimers_.clear();
  // A caller still waiting for its room hears nothing more: completed without a notice.
  auto done = std::move(createDone_);
  // A moved-from std::function has no defined content, so the member is emptied explicitly before
  // the callback runs.
  createDone_ = nullptr;
  if (done) done(std::nullopt);
}

// -------------------------------------------------------------------------------------------
// Small steps
// -------------------------------------------------------------------------------------------

QString TeamChatService::host() const {
  const std::optional<ChatIdentity> id = hooks_.identity ? hooks_.identity() : std::nullopt;
  return id ? id->domain : QString();
}

// Returns true only when the aliases changed, which handleIdentityChanged uses to decide on a
// reload. Identity and agent list can change at any time, so methods call this before they build a
// request.
bool TeamChatService::refreshAliases() {
  const TeamChatAliases next = TeamChatAliases::resolve(hooks_.identity ? hooks_.identity() : std::nullopt,
                                                        hooks_.agents ? hooks_.agents() : QList<ChatAgent>());
  if (next == aliases_) return false;
  aliases_ = next;
  return true;
}

// True means the hook took the request, not that the server accepted it; the outcome comes as an
// event. False also covers a disposed service and a missing hook.
bool TeamChatService::emitRequest(const OrderedJson& payload) {
  if (disposed_ || !hooks_.emitEvent) return false;
  return hooks_.emitEvent(kCommunicate, payload);
}

void TeamChatService::raise(TeamChatNoticeKind kind, const QString& message) {
  if (disposed_) return;
  Q_EMIT notice(TeamChatNotice{kind, message});
}

// Counts rooms, not messages: rooms with 3, 0 and 5 unread messages give 2.
int TeamChatService::unreadRoomCount() const {
  return int(std::count_if(groups_.begin(), groups_.end(), [](const TeamChatGroup& g) { return g.unreadCount > 0; }));
}

bool TeamChatService::canSend() const { return activeGroup_.has_value() && hooks_.isConnected && hooks_.isConnected(); }

int TeamChatService::indexOf(const QString& roomId) const {
  for (int i = 0; i < groups_.size(); ++i) {
    if (groups_.at(i).id == roomId) return i;
  }
  return -1;
}

// Drops any entry with the same id, appends the new one and sorts, so an id is listed once after
// this. A room whose activity equals that of others lands behind them. The caller emits changed.
void TeamChatService::upsert(const TeamChatGroup& room) {
  QList<TeamChatGroup> list;
  for (const TeamChatGroup& g : std::as_const(groups_)) {
    if (g.id != room.id) list << g;
  }
  list << room;
  std::stable_sort(list.begin(), list.end(), byActivity);
  groups_ = list;
}

// The open room need not be in the list, for instance when it came from a search hit, so both
// places are checked. True tells the caller that something changed and the signal is due.
bool TeamChatService::removeGroup(const QString& roomId) {
  if (roomId.isEmpty()) return false;
  QList<TeamChatGroup> list;
  for (const TeamChatGroup& g : std::as_const(groups_)) {
    if (g.id != roomId) list << g;
  }
  const bool shorter = list.size() < groups_.size();
  groups_ = list;
  bool reset = false;
  if (activeGroup_ && activeGroup_->id == roomId) {
    resetConversation();
    reset = true;
  }
  return shorter || reset;
}

// Forgets everything tied to the open room. Clearing historyRequestId_ makes onHistory ignore an
// answer still on its way. Unanswered sends are kept, since they belong to their rooms and not to
// the view. Callers emit changed.
void TeamChatService::resetConversation() {
  activeGroup_.reset();
  messages_ = {};
  isLoadingHistory_ = false;
  historyRequestId_.clear();
  pendingJumpId_.clear();
  highlightTimer_->stop();
  highlightedMessageId_.clear();
  isSearchingInGroup_ = false;
  hasSearchedInGroup_ = false;
  inGroupResults_ = {};
  readOwed_.clear();
  reloadingHistory_ = false;
  arrivedWhileLoading_.clear();
}

// Takes no count: it sets the room's unread count to zero, in the list and in the separate copy
// held by activeGroup_. It neither tells the server nor emits changed.
void TeamChatService::setUnread(const QString& roomId) {
  const int i = indexOf(roomId);
  if (i >= 0 && groups_.at(i).unreadCount != 0) {
    QList<TeamChatGroup> list = groups_;
    list[i].unreadCount = 0;
    groups_ = list;
  }
  if (activeGroup_ && activeGroup_->id == roomId) activeGroup_->unreadCount = 0;
}

// True only when the room is open in an active lobby, the chat is visible, and the window is both
// focused and visible. A missing hook counts as no, so the message is then treated as unseen.
bool TeamChatService::isViewing(const QString& roomId) const {
  return activeGroup_ && activeGroup_->id == roomId && lobbyActive_ && hooks_.isChatVisible && hooks_.isChatVisible() &&
         hooks_.isWindowFocused && hooks_.isWindowFocused() && hooks_.isWindowVisible && hooks_.isWindowVisible();
}

void TeamChatService::emitRead(const TeamChatGroup& room) {
  if (aliases_.extension.isEmpty()) return;
  emitRequest(TeamChatContract::buildRead(aliases_, room));
}

// Marks a message for kHighlightMs. The callback compares ids, so a late run for an earlier
// message can't clear a newer mark. The caller emits changed for the start, the callback for the
// end.
void TeamChatService::highlight(const QString& messageId) {
  highlightTimer_->stop();
  highlightedMessageId_ = messageId;
  QPointer<TeamChatService> self(this);
  highlightTimer_->start(std::chrono::milliseconds(kHighlightMs), [self, messageId] {
    if (!self || self->highlightedMessageId_ != messageId) return;
    self->highlightedMessageId_.clear();
    Q_EMIT self->changed();
  });
}

// The counter rises even when the target stays the same, so a second jump to one message is still
// seen as a new request. An empty target names no message.
void TeamChatService::requestScroll(const QString& targetId) {
  scrollTargetId_ = targetId;
  ++scrollRequest_;
}

// -------------------------------------------------------------------------------------------
// Rooms and lobby
// -------------------------------------------------------------------------------------------

void TeamChatService::requestGroups() {
  refreshAliases();
  if (aliases_.extension.isEmpty()) return;
  const bool sent = emitRequest(TeamChatContract::buildGetGroups(aliases_));
  // The loading state is shown for the first list only; later refreshes replace the list quietly.
  // A request that could not be sent raises no notice here.
  if (sent && !groupsLoaded_) {
    isLoadingGroups_ = true;
    Q_EMIT changed();
  }
}

void TeamChatService::setLobbyActive(bool active) {
  if (active == lobbyActive_) return;
  lobbyActive_ = active;
  if (active && !groupsLoaded_) requestGroups();
  // Runs after lobbyActive_ is set because isViewing reads it. A room left open may become visible
  // again by this and then has to be marked read.
  if (active) handleVisibilityChanged();
  Q_EMIT changed();
}

QString TeamChatService::displayNameOf(const TeamChatGroup& room, const QString& fallback) {
  if (!room.name.isEmpty()) return room.name;
  const QString derived = room.derivedName();
  return derived.isEmpty() ? fallback : derived;
}

// The global search term also filters the room list, at once and without the server. It is
// compared with the displayed name in lower case, so a room without a name is found by its
// members' names or the fallback.
QList<TeamChatGroup> TeamChatService::visibleGroups(const QString& fallback) const {
  const QString term = globalSearchTerm_.trimmed().toLower();
  if (term.isEmpty()) return groups_;
  QList<TeamChatGroup> out;
  for (const TeamChatGroup& g : groups_) {
    if (displayNameOf(g, fallback).toLower().contains(term)) out << g;
  }
  return out;
}

// Opens the room before its messages are there: the state is set, the history requested, and
// onHistory fills in the messages, marks the room read and performs the jump. An unlisted room is
// opened from the values given.
void TeamChatService::openGroup(const TeamChatGroup& given, const QString& jumpToMessageId) {
  if (disposed_) return;
  refreshAliases();
  const int listed = indexOf(given.id);
  // Copied before anything changes: given may be an element of groups_, whose list setUnread
  // replaces. The listed entry is preferred because it is the one events keep current.
  TeamChatGroup room = listed >= 0 ? groups_.at(listed) : given;
  resetConversation();
  room.unreadCount = 0;
  activeGroup_ = room;
  if (listed >= 0) setUnread(room.id);
  lobbyActive_ = true;
  isLoadingHistory_ = true;
  // Set after resetConversation, which clears both the jump and the awaited history id.
  pendingJumpId_ = jumpToMessageId;
  historyRequestId_ = room.id;
  arrivedWhileLoading_.clear();
  if (!aliases_.extension.isEmpty() && emitRequest(TeamChatContract::buildGetMessages(aliases_, room))) {
    Q_EMIT changed();
    return;
  }
  // Without an extension or a connection the room stays open but empty. The awaited id is dropped
  // so that the view doesn't remain in its loading state.
  isLoadingHistory_ = false;
  historyRequestId_.clear();
  raise(TeamChatNoticeKind::disconnected);
  Q_EMIT changed();
}

void TeamChatService::closeGroup() {
  resetConversation();
  Q_EMIT changed();
}

// The room list may not be loaded yet when a notification is opened. The first attempt is
// therefore silent; if it finds nothing, the target is kept and onGroupList tries again with the
// fresh list, reporting a room it still can't find.
void TeamChatService::openFromNotification(const TeamChatTarget& target) {
  if (disposed_) return;
  pendingTarget_ = target;
  lobbyActive_ = true;
  if (!openPendingTarget(false)) requestGroups();
  Q_EMIT changed();
}

bool TeamChatService::openPendingTarget(bool report) {
  if (!pendingTarget_) return false;
  for (const TeamChatGroup& g : std::as_const(groups_)) {
    if (g.matchesTarget(pendingTarget_->id, pendingTarget_->queue, pendingTarget_->groupKey)) {
      // Forgotten before opening, so a later room list doesn't open it again. openGroup may
      // replace groups_, which is why the loop ends here and doesn't go on to another room.
      pendingTarget_.reset();
      openGroup(g);
      return true;
    }
  }
  if (report) {
    pendingTarget_.reset();
    raise(TeamChatNoticeKind::roomUnavailable);
  }
  return false;
}

void TeamChatService::openSearchHit(const TeamChatSearchHit& hit) {
  // Both values are needed to ask for the history. The hit's message id becomes the pending jump,
  // carried out once the history has arrived.
  if (hit.group.id.isEmpty() || hit.group.queue.isEmpty()) return;
  const int i = indexOf(hit.group.id);
  openGroup(i >= 0 ? groups_.at(i) : hit.group, hit.message.id);
}

// -------------------------------------------------------------------------------------------
// Messages
// -------------------------------------------------------------------------------------------

bool TeamChatService::send(const QString& text, const std::optional<ChatAttachment>& attachment) {
  if (!activeGroup_) return false;
  return sendTo(*activeGroup_, text, attachment);
}

bool TeamChatService::sendToRoom(const QString& roomId, const QString& text) {
  const int i = indexOf(roomId);
  if (i < 0) return false;
  if (!sendTo(groups_.at(i), text, std::nullopt)) return false;
  // Remembered only after the send went out, and in its cleaned form, because onMessage compares
  // it with the text the server returns. What remains here is reported by failQuickReplies.
  quickReplies_[roomId] << ChatContractMapper::sanitizeMessage(text);
  return true;
}

void TeamChatService::failQuickReplies(const QString& roomId, const TeamChatNotice& reason) {
  // Taking the list out first means no text is reported twice, even if a listener causes another
  // failure for this room.
  const QStringList texts = quickReplies_.take(roomId);
  if (texts.isEmpty() || disposed_) return;
  const int i = indexOf(roomId);
  TeamChatGroup room;
  if (i >= 0) {
    room = groups_.at(i);
  } else {
    // A room no longer listed still gets a notification id, made from its id alone: room "7" gives
    // "team:7||".
    room.id = roomId;
  }
  const QString id = TeamChatContract::notificationId(room);
  QPointer<TeamChatService> self(this);
  for (const QString& text : texts) {
    Q_EMIT quickReplyFailed(id, text, reason);
    // A listener may delete the service while handling the signal; the loop must then not touch it
    // again.
    if (!self) return;
  }
}

// Checks the limits, cleans the text, emits the request and starts waiting for the server's copy.
// The message isn't added to messages_ here; onMessage does that. False after an empty text comes
// without a notice, the other refusals of a live service raise one.
bool TeamChatService::sendTo(const TeamChatGroup& room, const QString& text, const std::optional<ChatAttachment>& attachment) {
  if (disposed_) return false;
  refreshAliases();
  // Counted before cleaning, in UTF-16 code units, as the server counts.
  if (text.size() > kMaxMessageLength) {
    raise(TeamChatNoticeKind::messageTooLong);
    return false;
  }
  const QString clean = ChatContractMapper::sanitizeMessage(text);
  // An attachment may go without text, but a text that is empty after cleaning doesn't go alone.
  if (clean.isEmpty() && !attachment) return false;
  if (attachment) {
    // The larger of the stated and the real size counts: stated 10 with 25 bytes loaded is checked
    // as 25. Without loaded bytes only the stated size is known.
    const qint64 size = attachment->bytes ? std::max<qint64>(attachment->size, attachment->bytes->size()) : attachment->size;
    if (size > kMaxAttachmentBytes) {
      raise(TeamChatNoticeKind::attachmentTooLarge);
      return false;
    }
  }
  if (!aliases_.extension.isEmpty() && hooks_.isConnected && hooks_.isConnected()) {
    const std::optional<ChatIdentity> id = hooks_.identity ? hooks_.identity() : std::nullopt;
    const QString name = id ? id->agentName.trimmed() : QString();
    // An agent without a name is shown to the others by the primary extension.
    const QString sender = name.isEmpty() ? aliases_.extension : name;
    if (emitRequest(TeamChatContract::buildSend(attachment, room, aliases_, clean, sender))) {
      trackPendingSend(room.id);
      return true;
    }
  }
  raise(TeamChatNoticeKind::disconnected);
  return false;
}

// Counts unanswered sends for each room. Three sends of which one is confirmed in time leave a
// count of 2, and the timeout then raises a single notice and fails the room's remaining quick
// replies.
void TeamChatService::trackPendingSend(const QString& roomId) {
  pendingSends_[roomId] += 1;
  std::shared_ptr<socketio::OneShotTimer>& timer = pendingSendTimers_[roomId];
  if (!timer) timer = std::make_shared<socketio::OneShotTimer>(scheduler_);
  QPointer<TeamChatService> self(this);
  // The timer runs from the latest send of the room; one notice for however many are missing.
  timer->start(std::chrono::milliseconds(kSendTimeoutMs), [self, roomId] {
    if (!self || self->disposed_) return;
    const int missing = self->pendingSends_.take(roomId);
    // The timer that runs this callback is released when the callback returns.
    std::shared_ptr<socketio::OneShotTimer> done = self->pendingSendTimers_.take(roomId);
    if (missing > 0) {
      self->raise(TeamChatNoticeKind::sendTimeout);
      self->failQuickReplies(roomId, TeamChatNotice{TeamChatNoticeKind::sendTimeout, {}});
    }
  });
}

// A delivered message settles one send: a count of 3 becomes 2 and the timer runs on. With all
// set, or at the last one, count and timer go together. A failure uses all because its answer is
// matched by room only.
void TeamChatService::clearPendingSend(const QString& roomId, bool all) {
  if (!pendingSends_.contains(roomId)) return;
  if (!all && pendingSends_.value(roomId) > 1) {
    pendingSends_[roomId] -= 1;
    return;
  }
  pendingSends_.remove(roomId);
  if (auto timer = pendingSendTimers_.take(roomId)) timer->stop();
}

void TeamChatService::jumpToMessage(const QString& messageId) {
  // Only loaded messages can be reached. Nothing is fetched for an older one; the agent gets a
  // notice instead.
  const bool loaded = std::any_of(messages_.begin(), messages_.end(), [&](const TeamChatMessage& m) { return m.id == messageId; });
  if (!loaded) {
    raise(TeamChatNoticeKind::notInHistory);
    return;
  }
  requestScroll(messageId);
  highlight(messageId);
  Q_EMIT changed();
}

bool TeamChatService::isMine(const TeamChatMessage& message) const { return aliases_.contains(message.senderExtension); }

std::optional<ChatAgent> TeamChatService::agentFor(const QString& extension) const {
  const QString e = extension.trimmed();
  if (e.isEmpty() || !hooks_.agents) return std::nullopt;
  for (const ChatAgent& a : hooks_.agents()) {
    if (a.extension == e || a.extension2 == e) return a;
  }
  return std::nullopt;
}

// -------------------------------------------------------------------------------------------
// Search
// -------------------------------------------------------------------------------------------

void TeamChatService::searchInGroup(const QString& term) {
  if (!activeGroup_) return;
  // A blank term ends the search rather than asking the server, and clears the mark that a search
  // has been done.
  if (term.trimmed().isEmpty()) {
    clearInGroupSearch();
    return;
  }
  refreshAliases();
  inGroupResults_ = {};
  // The searching state follows the emit, so a request that never left doesn't keep the view
  // waiting for an answer.
  isSearchingInGroup_ = emitRequest(TeamChatContract::buildSearchInGroup(aliases_, *activeGroup_, term));
  if (!isSearchingInGroup_) raise(TeamChatNoticeKind::disconnected);
  Q_EMIT changed();
}

void TeamChatService::clearInGroupSearch() {
  isSearchingInGroup_ = false;
  hasSearchedInGroup_ = false;
  inGroupResults_ = {};
  Q_EMIT changed();
}

// The term takes effect in two steps: the room list is filtered now, the server is asked after
// kSearchDebounceMs without further typing. A blank term also stops the waiting search and drops
// its results.
void TeamChatService::setGlobalSearchTerm(const QString& term) {
  globalSearchTerm_ = term;
  globalSearchTimer_->stop();
  if (term.trimmed().isEmpty()) {
    isGlobalSearching_ = false;
    globalResults_ = {};
    Q_EMIT changed();
    return;
  }
  // Emitted before the delay so that visibleGroups is shown with the new term right away.
  Q_EMIT changed();
  QPointer<TeamChatService> self(this);
  globalSearchTimer_->start(std::chrono::milliseconds(kSearchDebounceMs), [self] {
    if (self && !self->disposed_) self->runGlobalSearch();
  });
}

void TeamChatService::runGlobalSearch() {
  refreshAliases();
  if (aliases_.extension.isEmpty()) return;
  // Results of the previous term are removed before the new ones are requested, so they don't
  // stand under a term they don't belong to.
  globalResults_ = {};
  isGlobalSearching_ = emitRequest(TeamChatContract::buildGlobalSearch(aliases_, globalSearchTerm_));
  Q_EMIT changed();
}

// -------------------------------------------------------------------------------------------
// Members
// -------------------------------------------------------------------------------------------

QList<ChatAgent> TeamChatService::selectableAgents() {
  refreshAliases();
  QList<ChatAgent> out;
  QSet<QString> kept;
  for (const ChatAgent& a : hooks_.agents ? hooks_.agents() : QList<ChatAgent>()) {
    const QString ext = a.extension.trimmed();
    // Leaves out agents without an extension, the signed-in agent under either extension, and
    // repeats. Extensions are compared trimmed, so "102" and " 102" are one agent and the first is
    // kept.
    if (ext.isEmpty() || aliases_.contains(a.extension) || aliases_.contains(a.extension2) || kept.contains(ext)) continue;
    kept.insert(ext);
    out << a;
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const ChatAgent& a, const ChatAgent& b) { return extensionLessThan(a.extension.trimmed(), b.extension.trimmed()); });
  return out;
}

// The stored ids win when there are any. Otherwise the list is built from the agent's own
// extension and the members: own "101" with members "102" and "101" gives "101", "102".
QStringList TeamChatService::memberIdsOf(const TeamChatGroup& room) const {
  QStringList out;
  auto add = [&out](const QString& v) {
    if (!v.isEmpty() && !out.contains(v)) out << v;
  };
  if (!room.memberIds.isEmpty()) {
    for (const QString& id : room.memberIds) add(id);
    return out;
  }
  add(aliases_.extension);
  for (const TeamChatMember& m : room.members) add(m.extension);
  return out;
}

// Converts agents to members without the agent, empty extensions or repeats. It relies on current
// aliases, so createGroup and updateMembers refresh them first.
QList<TeamChatMember> TeamChatService::membersFor(const QList<ChatAgent>& agents) const {
  QList<TeamChatMember> out;
  QSet<QString> seen;
  for (const ChatAgent& a : agents) {
    const TeamChatMember m = TeamChatMember::fromAgent(a);
    if (m.extension.isEmpty() || aliases_.contains(m.extension) || seen.contains(m.extension)) continue;
    seen.insert(m.extension);
    out << m;
  }
  return out;
}

// Reports through done instead of a notice signal. Failures found here answer before the method
// returns; otherwise the callback is stored and finishCreate calls it with the server's answer, a
// timeout or a replacement. An empty optional means the room was created.
void TeamChatService::createGroup(const QString& name, const QList<ChatAgent>& agents,
                                  std::function<void(std::optional<TeamChatNotice>)> done) {
  // Holds done by reference, so it may be used only up to the point where done is moved into
  // createDone_.
  auto answer = [&done](TeamChatNoticeKind kind) {
    if (done) done(TeamChatNotice{kind, {}});
  };
  if (disposed_) return answer(TeamChatNoticeKind::disconnected);
  refreshAliases();
  if (!TeamChatContract::isValidName(name)) return answer(TeamChatNoticeKind::invalidName);
  const QList<TeamChatMember> members = membersFor(agents);
  if (members.isEmpty()) return answer(TeamChatNoticeKind::noMembers);
  if (!hooks_.isConnected || !hooks_.isConnected()) return answer(TeamChatNoticeKind::disconnected);
  if (aliases_.extension.isEmpty()) return answer(TeamChatNoticeKind::extensionUnavailable);
  // A newer creation replaces one still waiting; its caller learns it failed.
  finishCreate(TeamChatNotice{TeamChatNoticeKind::create, {}});
  // The id is made on this side so that onGroupCreated can recognise the answer to this request
  // among rooms created by others.
  const QString id = TeamChatContract::newGroupId(QDateTime::currentDateTime());
  const OrderedJson payload = TeamChatContract::buildCreate(id, aliases_, members, name);
  // An empty function stands in when no callback is given, because a set createDone_ is also the
  // sign that a creation is pending; onGroupCreated and clear test it. It and the id are in place
  // before the request goes out.
  createDone_ = done ? std::move(done) : [](std::optional<TeamChatNotice>) {};
  pendingCreateId_ = id;
  if (emitRequest(payload)) {
    QPointer<TeamChatService> self(this);
    createTimer_->start(std::chrono::milliseconds(kCreateTimeoutMs), [self] {
      if (self && !self->disposed_) self->finishCreate(TeamChatNotice{TeamChatNoticeKind::createTimeout, {}});
    });
    Q_EMIT changed();
  } else {
    finishCreate(TeamChatNotice{TeamChatNoticeKind::disconnected, {}});
  }
}

// Ends the pending creation, and does nothing visible when there is none. The callback is taken
// out before it is called, so it may start another creation without that one being cleared
// afterwards.
void TeamChatService::finishCreate(std::optional<TeamChatNotice> result) {
  createTimer_->stop();
  pendingCreateId_.clear();
  auto done = std::move(createDone_);
  createDone_ = nullptr;
  if (done) done(result);
}

// Sends the chosen ids together with the details of the agents found for them; an id with no agent
// in the list still goes in the ids. The room itself changes only when the "group chat updated"
// event arrives.
bool TeamChatService::updateMembers(const TeamChatGroup& room, const QStringList& memberIds) {
  refreshAliases();
  if (!aliases_.extension.isEmpty() && hooks_.isConnected && hooks_.isConnected()) {
    QSet<QString> chosen;
    for (const QString& id : memberIds) chosen.insert(id.trimmed());
    QList<ChatAgent> picked;
    for (const ChatAgent& a : hooks_.agents ? hooks_.agents() : QList<ChatAgent>()) {
      if (chosen.contains(a.extension.trimmed())) picked << a;
    }
    if (emitRequest(TeamChatContract::buildUpdateMembers(room, aliases_, memberIds, membersFor(picked)))) return true;
  }
  raise(TeamChatNoticeKind::disconnected);
  return false;
}

// True means only that the request was sent. The room stays listed until an event says that the
// agent is no longer a member or that the room was deleted.
bool TeamChatService::leave(const TeamChatGroup& room) {
  refreshAliases();
  if (!aliases_.extension.isEmpty() && emitRequest(TeamChatContract::buildLeave(aliases_, room))) return true;
  raise(TeamChatNoticeKind::disconnected);
  return false;
}

// -------------------------------------------------------------------------------------------
// Read state, identity, lifecycle
// -------------------------------------------------------------------------------------------

void TeamChatService::handleVisibilityChanged() {
  if (disposed_ || !activeGroup_ || !isViewing(activeGroup_->id)) return;
  const int i = indexOf(activeGroup_->id);
  const bool unread = (i >= 0 && groups_.at(i).unreadCount > 0) || activeGroup_->unreadCount > 0;
  // Goes on when messages are unread, or when readOwed_ names this room because its history
  // arrived while the window was hidden. Without either there is nothing to tell the server.
  if (!unread && readOwed_ != activeGroup_->id) return;
  readOwed_.clear();
  emitRead(*activeGroup_);
  setUnread(activeGroup_->id);
  // The signal goes through the event queue instead of being emitted inside the caller. The flag
  // joins several calls made before it runs into one signal.
  if (visibilityCheckQueued_) return;
  visibilityCheckQueued_ = true;
  QPointer<TeamChatService> self(this);
  QMetaObject::invokeMethod(
      this,
      [self] {
        if (!self || self->disposed_) return;
        self->visibilityCheckQueued_ = false;
        Q_EMIT self->changed();
      },
      Qt::QueuedConnection);
}

void TeamChatService::reloadOpenRoom() {
  if (disposed_ || !activeGroup_) return;
  refreshAliases();
  if (aliases_.extension.isEmpty()) return;
  // A first load still awaited went down with the channel: it is asked again as it was (the
  // loading view and a pending jump stay). Otherwise the history comes again quietly.
  const bool firstLoad = isLoadingHistory_;
  // onHistory accepts only an answer for this id. The collected messages start afresh because only
  // those arriving after this request can be missing from its answer.
  historyRequestId_ = activeGroup_->id;
  arrivedWhileLoading_.clear();
  const bool sent = emitRequest(TeamChatContract::buildGetMessages(aliases_, *activeGroup_));
  // Marks a quiet reload: onHistory then leaves the scroll position alone and raises no notice on
  // failure. An unsent first load keeps its awaited id and loading state, so a later call asks for
  // it again as a first load.
  reloadingHistory_ = sent && !firstLoad;
  if (!sent && !firstLoad) historyRequestId_.clear();
}

void TeamChatService::handleIdentityChanged() {
  // The refresh stands first so that the aliases are updated even while disconnected. In that case
  // the list is requested with the next "login session" event.
  if (refreshAliases() && hooks_.isConnected && hooks_.isConnected()) requestGroups();
}

// Returns to the state without an agent, while the service stays usable, unlike after dispose.
// With groupsLoaded_ false, the next activation of the lobby requests the list again.
void TeamChatService::clear() {
  aliases_ = {};
  groups_ = {};
  groupsLoaded_ = false;
  isLoadingGroups_ = false;
  lobbyActive_ = false;
  resetConversation();
  readOwed_.clear();
  globalSearchTerm_.clear();
  isGlobalSearching_ = false;
  globalResults_ = {};
  globalSearchTimer_->stop();
  pendingTarget_.reset();
  // A caller still waiting for its room is told that the creation failed, since the answer would
  // no longer be recognised.
  if (createDone_) finishCreate(TeamChatNotice{TeamChatNoticeKind::create, {}});
  pendingSendTimers_.clear();
  pendingSends_.clear();
  quickReplies_.clear();
  reloadingHistory_ = false;
  Q_EMIT changed();
}

// -------------------------------------------------------------------------------------------
// Events
// -------------------------------------------------------------------------------------------

void TeamChatService::handleEvent(const QVariantMap& event) {
  if (disposed_) return;
  const QString name = TeamChatValues::text(event.value(QStringLiteral("event")));
  // Handled before the name list because it needs no data: a new session on the channel means the
  // room list has to be requested again.
  if (name == QLatin1String("login session")) {
    requestGroups();
    return;
  }
  if (!teamEvents().contains(name)) return;
  const std::optional<QVariantMap> payload = TeamChatValues::asMap(event.value(QStringLiteral("data")));
  if (!payload) return;
  // Handlers decide by the aliases whether an event concerns this agent, so these must be current
  // before the dispatch.
  refreshAliases();
  const QVariantMap& p = *payload;
  if (name == QLatin1String("queueError")) {
    // This event also covers errors of other requests; only a failed member change is reported
    // here, with the text under "msg".
    if (TeamChatValues::text(p.value(QStringLiteral("type"))) == QLatin1String("updategroupchat")) {
      raise(TeamChatNoticeKind::update, TeamChatValues::text(p.value(QStringLiteral("msg"))));
    }
  } else if (name == QLatin1String("group chat list")) {
    onGroupList(p);
  } else if (name == QLatin1String("group chat created")) {
    onGroupCreated(p);
  } else if (name == QLatin1String("group chat updated")) {
    onGroupUpdated(p);
  } else if (name == QLatin1String("group chat deleted")) {
    onGroupDeleted(p);
  } else if (name == QLatin1String("group chat messages")) {
    onHistory(p);
  } else if (name == QLatin1String("group chat message")) {
    onMessage(p);
  } else if (name == QLatin1String("group chat read")) {
    onRead(p);
  } else if (name == QLatin1String("group chat search results")) {
    onSearchResults(p);
  } else if (name == QLatin1String("agent group global search results")) {
    onGlobalResults(p);
  }
}

void TeamChatService::onGroupList(const QVariantMap& p) {
  isLoadingGroups_ = false;
  if (isSuccess(p)) {
    QList<TeamChatGroup> list;
    for (const QVariantMap& m : TeamChatValues::mapList(p.value(QStringLiteral("content")))) {
      TeamChatGroup g = TeamChatGroup::fromMap(m);
      if (g.id.isEmpty()) continue;
      // The server may have counted before its read mark arrived; a room in view would otherwise
      // show unread messages again.
      if (activeGroup_ && g.id == activeGroup_->id && isViewing(g.id)) g.unreadCount = 0;
      list << g;
    }
    std::stable_sort(list.begin(), list.end(), byActivity);
    groups_ = list;
    groupsLoaded_ = true;
    if (activeGroup_) {
      const int i = indexOf(activeGroup_->id);
      // Renews the open copy from the list. If the room is missing there, it stays open with its
      // old values.
      if (i >= 0) activeGroup_ = groups_.at(i);
    }
    // Comes after groups_ is replaced, since it searches that list. Reporting is right now: a
    // target missing from a freshly loaded list is not available.
    openPendingTarget(true);
  } else {
    raise(TeamChatNoticeKind::loadGroups, messageOf(p));
  }
  Q_EMIT changed();
}

void TeamChatService::onGroupCreated(const QVariantMap& p) {
  if (!isSuccess(p)) {
    // A failure is reported only while a creation of this service is waiting; it goes to that
    // caller and not out as a notice.
    if (createDone_) finishCreate(TeamChatNotice{TeamChatNoticeKind::create, messageOf(p)});
    return;
  }
  const QStringList memberIds = TeamChatValues::idList(p.value(QStringLiteral("memberIds")));
  if (!aliases_.containsAny(memberIds)) return;
  std::optional<TeamChatGroup> read;
  const QVariant groupValue = p.value(QStringLiteral("group"));
  // Without a usable room in the answer, the whole list is requested instead and the new room
  // comes with it.
  if (groupValue.typeId() != QMetaType::QVariantMap || TeamChatValues::text(groupValue.toMap().value(QStringLiteral("id"))).isEmpty()) {
    requestGroups();
  } else {
    QVariantMap map = groupValue.toMap();
    // The ids beside the room replace those inside it, as do the members below when they are a
    // list. The key beside it is used only when the room brings none of its own.
    map.insert(QStringLiteral("memberIds"), memberIds);
    const QVariant members = p.value(QStringLiteral("members"));
    if (members.typeId() == QMetaType::QVariantList) map.insert(QStringLiteral("members"), members);
    if (TeamChatGroup::keyOf(map).isEmpty()) map.insert(QStringLiteral("key"), p.value(QStringLiteral("key")));
    TeamChatGroup g = TeamChatGroup::fromMap(map);
    const int i = indexOf(g.id);
    if (i >= 0) {
      // For a room already listed, the counts and the last message kept here are carried over, so
      // the event doesn't reset them.
      g.unreadCount = groups_.at(i).unreadCount;
      g.lastMessage = groups_.at(i).lastMessage;
      g.lastMessageAt = groups_.at(i).lastMessageAt;
    } else {
      g.unreadCount = 0;
    }
    upsert(g);
    read = g;
  }
  const QString id = TeamChatValues::text(p.value(QStringLiteral("id")));
  // Only the room this service asked for is opened; rooms created by others just appear in the
  // list. Finishing first clears the pending id and timer before the view changes.
  if (!id.isEmpty() && id == pendingCreateId_) {
    finishCreate(std::nullopt);
    if (read) openGroup(*read);
  }
  Q_EMIT changed();
}

void TeamChatService::onGroupUpdated(const QVariantMap& p) {
  if (!isSuccess(p)) {
    // With this flag set the failure is already reported through "queueError", and a second notice
    // would repeat it.
    if (!isTrue(p.value(QStringLiteral("handledByQueueError")))) raise(TeamChatNoticeKind::update, messageOf(p));
    return;
  }
  const QString id = TeamChatValues::text(p.value(QStringLiteral("id")));
  if (id.isEmpty()) return;
  const QStringList memberIds = TeamChatValues::idList(p.value(QStringLiteral("memberIds")));
  // The agent is still a member: the room is patched and the list requested. Otherwise, or when
  // the room is marked deleted, it is removed below.
  if (!isTrue(p.value(QStringLiteral("deleted"))) && aliases_.containsAny(memberIds)) {
    QList<TeamChatMember> members;
    for (const QVariantMap& m : TeamChatValues::mapList(p.value(QStringLiteral("members")))) members << TeamChatMember::fromStored(m);
    const int i = indexOf(id);
    if (i >= 0) {
      QList<TeamChatGroup> list = groups_;
      list[i].memberIds = memberIds;
      // An answer without member details leaves the known ones in place, while ids and member
      // count follow the answer in either case.
      if (!members.isEmpty()) list[i].members = members;
      list[i].storedMemberCount = memberIds.size();
      groups_ = list;
      if (activeGroup_ && activeGroup_->id == id) {
        // The open copy has its own unread count, which is kept while everything else is taken
        // from the patched entry.
        const qint64 unread = activeGroup_->unreadCount;
        activeGroup_ = list.at(i);
        activeGroup_->unreadCount = unread;
      }
    }
    // The patch shows the change at once; the requested list then brings the server's full state,
    // including a room not listed yet.
    requestGroups();
    Q_EMIT changed();
    return;
  }
  if (removeGroup(id)) Q_EMIT changed();
}

void TeamChatService::onGroupDeleted(const QVariantMap& p) {
  const QString id = TeamChatValues::text(p.value(QStringLiteral("id")));
  if (isSuccess(p)) {
    if (removeGroup(id)) Q_EMIT changed();
    return;
  }
  // A failed deletion matters only to an agent who has that room open; for other rooms it passes
  // silently.
  if (activeGroup_ && !id.isEmpty() && activeGroup_->id == id) raise(TeamChatNoticeKind::deleteRoom, messageOf(p));
}

void TeamChatService::onHistory(const QVariantMap& p) {
  const QString id = TeamChatValues::text(p.value(QStringLiteral("id")));
  const QString queue = TeamChatValues::text(p.value(QStringLiteral("queue")));
  // An answer for a room that is no longer open (or another queue's room) changes nothing.
  if (id.isEmpty() || id != historyRequestId_ || !activeGroup_ || (!queue.isEmpty() && queue != activeGroup_->queue)) return;
  // Cleared so that a repeated copy of this answer is ignored.
  historyRequestId_.clear();
  isLoadingHistory_ = false;
  // Read and reset in one step, as is the list of arrived messages below, so a failed answer
  // leaves nothing behind for the next load.
  const bool reload = std::exchange(reloadingHistory_, false);
  const QList<TeamChatMessage> arrived = std::exchange(arrivedWhileLoading_, {});
  if (isSuccess(p)) {
    QList<TeamChatMessage> list;
    const QString h = host();
    const QVariant content = p.value(QStringLiteral("content"));
    if (content.typeId() == QMetaType::QVariantList) {
      for (const QVariant& item : content.toList()) {
        if (item.typeId() == QMetaType::QVariantMap) list << TeamChatMessage::fromMap(item.toMap(), h);
      }
    }
    // Messages that arrived while the history loaded stay: the server may have made its answer
    // before they came. One the answer holds as well is shown once.
    QSet<QString> ids;
    // With m1 and m2 in the answer and m2 and m3 arrived meanwhile, the result is m1, m2, m3.
    for (const TeamChatMessage& m : std::as_const(list)) ids.insert(m.id);
    for (const TeamChatMessage& m : arrived) {
      if (!ids.contains(m.id)) list << m;
    }
    messages_ = list;
    // The room counts as read only when the agent can see it: a history that arrives while
    // the window is hidden leaves the read mark until the window shows again.
    if (hooks_.isWindowVisible && hooks_.isWindowVisible()) {
      emitRead(*activeGroup_);
    } else {
      readOwed_ = activeGroup_->id;
    }
    if (reload) {
      // The reader stays where they are; the view follows new messages when at the newest.
      Q_EMIT changed();
      return;
    }
    // The jump is used once. If its message isn't in the loaded history, the view gets a scroll
    // request without a target, and a notice says so.
    const QString jump = pendingJumpId_;
    pendingJumpId_.clear();
    if (!jump.isEmpty()) {
      const bool loaded = std::any_of(messages_.begin(), messages_.end(), [&](const TeamChatMessage& m) { return m.id == jump; });
      if (loaded) {
        requestScroll(jump);
        highlight(jump);
      } else {
        requestScroll({});
        raise(TeamChatNoticeKind::notInHistory);
      }
    } else {
      requestScroll({});
    }
  } else if (!reload) {
    // Only a first load reports its failure. After a failed reload the messages already shown stay
    // as they are.
    raise(TeamChatNoticeKind::loadMessages, messageOf(p));
  }
  Q_EMIT changed();
}

void TeamChatService::onMessage(const QVariantMap& p) {
  if (!isSuccess(p)) {
    const QString roomId = TeamChatValues::text(p.value(QStringLiteral("id")));
    if (roomId.isEmpty()) return;
    // A failure concerns this screen only when a send of the room is pending or the room is open.
    if (!pendingSends_.contains(roomId) && !(activeGroup_ && activeGroup_->id == roomId)) return;
    // All pending sends of the room end here, so the timeout can't raise a second notice for the
    // same failure.
    clearPendingSend(roomId, true);
    raise(TeamChatNoticeKind::send, messageOf(p));
    failQuickReplies(roomId, TeamChatNotice{TeamChatNoticeKind::send, messageOf(p)});
    Q_EMIT changed();
    return;
  }
  const QVariant raw = p.value(QStringLiteral("message"));
  if (raw.typeId() != QMetaType::QVariantMap) return;
  if (!aliases_.containsAny(TeamChatValues::idList(p.value(QStringLiteral("memberIds"))))) return;
  const TeamChatMessage message = TeamChatMessage::fromMap(raw.toMap(), host());
  if (message.groupId.isEmpty()) return;
  const bool mine = isMine(message);
  // Decided once, before the state changes: the read mark, unread count and alert below must all
  // rest on the same answer.
  const bool viewing = isViewing(message.groupId);
  // Has to come before the room is copied from groups_ further down, or upsert would put the old
  // count back.
  if (viewing) setUnread(message.groupId);
  if (mine) {
    clearPendingSend(message.groupId, false);
    // The server's copy of a notification reply: that reply arrived.
    auto replies = quickReplies_.find(message.groupId);
    if (replies != quickReplies_.end()) {
      // Removes one matching text only, so a reply sent twice still waits for its second copy.
      replies->removeOne(message.message.trimmed());
      if (replies->isEmpty()) quickReplies_.erase(replies);
    }
  }
  const QString payloadKey = TeamChatValues::text(p.value(QStringLiteral("groupKey")));
  const int i = indexOf(message.groupId);
  TeamChatGroup room;
  // A room not listed yet exists only in this temporary form, enough for the alert and its
  // notification id. It isn't added to groups_; the requested list brings it.
  if (i < 0) {
    room.id = message.groupId;
    room.queue = message.queue;
    room.groupKey = payloadKey;
    requestGroups();
  } else {
    room = groups_.at(i);
    room.lastMessage = message.previewOr();
    room.lastMessageAt = message.timestamp;
    // Only messages of others that the server marks as counting, and that aren't being looked at,
    // raise the count.
    if (!mine && message.unreadIncrement && !viewing) room.unreadCount += 1;
    upsert(room);
  }
  // The id alone doesn't settle it: the queue must match too, and the keys must agree when both
  // sides have one. A message that fails this is left out of the open conversation.
  if (activeGroup_ && activeGroup_->id == message.groupId && message.queue == activeGroup_->queue &&
      (payloadKey.isEmpty() || activeGroup_->groupKey.isEmpty() || payloadKey == activeGroup_->groupKey)) {
    // The same message may come again, for instance after being loaded with the history; its id
    // keeps it from being shown twice.
    const bool known = std::any_of(messages_.begin(), messages_.end(), [&](const TeamChatMessage& m) { return m.id == message.id; });
    if (!known) {
      QList<TeamChatMessage> list = messages_;
      list << message;
      messages_ = list;
      // The history on its way may have been made before this message: it is kept beside it.
      if (historyRequestId_ == message.groupId) arrivedWhileLoading_ << message;
    }
    if (i >= 0) activeGroup_ = room;
    // Each message of another agent seen as it arrives is marked read at once, since the room's
    // visibility doesn't change and handleVisibilityChanged would not be called for it.
    if (!mine && viewing) emitRead(*activeGroup_);
  }
  if (!mine && !message.system && !viewing) alert(room, message);
  Q_EMIT changed();
}

void TeamChatService::alert(const TeamChatGroup& room, const TeamChatMessage& message) {
  const QString title = displayNameOf(room, QStringLiteral("Team Chat"));
  const QString text = (message.senderName.isEmpty() ? QString() : message.senderName + QStringLiteral(": ")) + message.previewOr();
  const QString id = TeamChatContract::notificationId(room);
  // When the agent is in the chat but this room isn't in view, a toast is enough; otherwise the
  // notification hook is used. Both carry the same id, which leads back to the room.
  const bool onScreen = hooks_.isWindowVisible && hooks_.isWindowVisible() && hooks_.isWindowFocused && hooks_.isWindowFocused() &&
                        hooks_.isChatVisible && hooks_.isChatVisible();
  if (onScreen) {
    if (hooks_.toast) hooks_.toast(ChatToastEvent{title, text, id, hooks_.defaultChatSound ? hooks_.defaultChatSound() : QString()});
  } else if (hooks_.notify) {
    hooks_.notify(title, text, id);
  }
}

void TeamChatService::onRead(const QVariantMap& p) {
  if (!isSuccess(p)) return;
  const QString id = TeamChatValues::text(p.value(QStringLiteral("id")));
  if (indexOf(id) < 0) return;
  bool touched = false;
  // The agent has read the room, perhaps in another session under one of the aliases, so its
  // unread count is cleared here too.
  if (aliases_.containsAny(TeamChatValues::idList(p.value(QStringLiteral("seenAliases"))))) {
    setUnread(id);
    touched = true;
  }
  const QString seenBy = TeamChatValues::text(p.value(QStringLiteral("seenBy")));
  const QStringList ids = TeamChatValues::idList(p.value(QStringLiteral("messageIds")));
  // The reader's mark is added to the named messages of the open room, once per reader. Messages
  // of other rooms aren't held here and need no change.
  if (activeGroup_ && activeGroup_->id == id && !seenBy.isEmpty() && !ids.isEmpty()) {
    QList<TeamChatMessage> list = messages_;
    for (TeamChatMessage& m : list) {
      if (ids.contains(m.id) && !m.seen.contains(seenBy)) m.seen << seenBy;
    }
    messages_ = list;
    touched = true;
  }
  if (touched) Q_EMIT changed();
}

void TeamChatService::onSearchResults(const QVariantMap& p) {
  // An answer for a room that has since been closed or changed is dropped.
  if (!activeGroup_ || TeamChatValues::text(p.value(QStringLiteral("id"))) != activeGroup_->id) return;
  isSearchingInGroup_ = false;
  hasSearchedInGroup_ = true;
  QList<TeamChatMessage> list;
  if (isSuccess(p)) {
    const QString h = host();
    const QVariant content = p.value(QStringLiteral("content"));
    if (content.typeId() == QMetaType::QVariantList) {
      for (const QVariant& item : content.toList()) {
        if (item.typeId() == QMetaType::QVariantMap) list << TeamChatMessage::fromMap(item.toMap(), h);
      }
    }
  } else {
    raise(TeamChatNoticeKind::search, messageOf(p));
  }
  // A failed search leaves an empty list and still counts as done, so the view stops waiting.
  inGroupResults_ = list;
  Q_EMIT changed();
}

void TeamChatService::onGlobalResults(const QVariantMap& p) {
  // A search cleared meanwhile has no use for its answer.
  if (globalSearchTerm_.trimmed().isEmpty()) return;
  isGlobalSearching_ = false;
  QList<TeamChatSearchHit> hits;
  if (isSuccess(p)) {
    const QString h = host();
    for (const QVariantMap& m : TeamChatValues::mapList(p.value(QStringLiteral("content")))) {
      // Stops at the limit before reading further, so later hits are neither converted nor shown.
      if (hits.size() >= kMaxGlobalHits) break;
      hits << TeamChatSearchHit::fromMap(m, h);
    }
  } else {
    raise(TeamChatNoticeKind::search, messageOf(p));
  }
  globalResults_ = hits;
  Q_EMIT changed();
}

}  // namespace tesmo
