/*
 * Keeps the state behind the chat screens: the conversation list, the open conversation with its
 * messages, the agents, queues, permissions and settings. Server events enter through
 * handleSocketEvent and change that state; the agent's actions are checked, built by
 * ChatContractMapper and sent through emitChat, and the local state follows only some of them
 * before the server answers. Lists and history come from ChatApi in coroutines, which compare a
 * generation counter after waiting so that an answer for an older list or conversation is dropped.
 * An identity has to be loaded before anything can be sent. Team chat is a child service that
 * reads this one's state through hooks, and views follow the changed signal.
 */
#include "tesmo_desktop/features/chat/services/chat_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSignalBlocker>
#include <QSet>
#include <algorithm>
#include <climits>

#include "platform/log.h"
#include "tesmo_desktop/core/alerting/notification_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_status_source.h"
#include "tesmo_desktop/core/utils/safe_text.h"
#include "tesmo_desktop/features/chat/models/chat_values.h"
#include "tesmo_desktop/features/chat/services/chat_api.h"
#include "tesmo_desktop/features/chat/services/chat_contract_mapper.h"
#include "tesmo_desktop/features/team_chat/services/team_chat_contract.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("ChatService"));

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }

// The assignment switches and the default chat sound of a settings record; what the record
// does not give keeps its value.
void mergeAssignmentSettings(ChatPermissions& permissions, const QVariantMap& data) {
  // The test is on the optional, not on the flag inside it: a record that says false enters the
  // branch and turns the switch off, while a record without a readable value leaves the switch as
  // it was.
  if (const auto v = ChatPermissions::parseNullableBool(data.value(QStringLiteral("enableOwnerManagerAssign")))) {
    permissions.enableOwnerManagerAssign = *v;
  }
  if (const auto v = ChatPermissions::parseNullableBool(data.value(QStringLiteral("enableEveryAgentQ")))) {
    permissions.enableEveryAgentQueue = *v;
  }
  if (const auto v = ChatPermissions::parseNullableBool(data.value(QStringLiteral("enableRoundRobin")))) {
    permissions.enableRoundRobin = *v;
  }
  if (const auto sound = ChatPermissions::parseDefaultChatSound(data.value(QStringLiteral("defaultChatSound")))) {
    permissions.defaultChatSound = *sound;
  }
}
// A QStringList stored in a QVariant has its own type id, so both ids have to be tested; toList()
// reads either of them.
bool isList(const QVariant& v) { return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList; }

// A map, or a text holding a JSON object; anything else is empty.
QVariantMap coerceMap(const QVariant& v) {
  // The settings may hold a map as a real object or as JSON text. Text that does not parse, or
  // that holds a JSON array, ends as an empty map, which callers read as "no entries".
  if (isMap(v)) return v.toMap();
  if (v.typeId() == QMetaType::QString && !v.toString().trimmed().isEmpty()) {
    const QJsonDocument doc = QJsonDocument::fromJson(v.toString().toUtf8());
    if (doc.isObject()) return doc.object().toVariantMap();
  }
  return {};
}

// One element of a reference list: a plain value is its text; an object names its page, app,
// id or number (all that it has), else all its values.
QStringList referenceItem(const QVariant& item) {
  // An absent value gives no reference, and a plain one gives one text that may be empty after
  // trimming; parseStringList drops such empty texts when it walks a list.
  if (isAbsent(item)) return {};
  if (!isMap(item)) return {chatText(item).trimmed()};
  static const char* const keys[] = {"pageId", "page_id", "appId", "appid", "id", "uid", "ourNumber", "number", "phone"};
  const QVariantMap map = item.toMap();
  QStringList out;
  bool named = false;
  for (const char* key : keys) {
    const QVariant v = map.value(QLatin1String(key));
    if (isAbsent(v)) continue;
    // Set before the text is looked at: a known key whose text trims to nothing still makes the
    // object a named one. The result may then be empty, and unrelated values of the object are not
    // taken for references.
    named = true;
    const QString text = chatText(v).trimmed();
    if (!text.isEmpty()) out << text;
  }
  if (named) return out;
  for (const QVariant& v : map) {
    const QString text = chatText(v).trimmed();
    if (!text.isEmpty()) out << text;
  }
  return out;
}

// A conversation without a date gets 0, the epoch, and so sorts behind the dated ones in
// upsertThread's newest-first order.
qint64 timeKey(const ChatThread& t) { return t.updatedAt ? t.updatedAt->toMSecsSinceEpoch() : 0; }

// Whether two records are one message: the same id, or a message as it arrived live and as a
// history page has it (their ids are made differently) with the same second, sender, role,
// text and file. The agent's local echoes are never the same as anything but themselves.
bool sameMessage(const ChatMessage& a, const ChatMessage& b) {
  if (a.id == b.id) return true;
  if (a.id.startsWith(QLatin1String("local_")) || b.id.startsWith(QLatin1String("local_"))) return false;
  // Whole seconds are compared, so a live message at 10:00:05.900 and its history entry at
  // 10:00:05.000 match when the rest is equal. The price is that two equal texts sent within one
  // second also match, which is why mergeIntoOpen does not use this rule between two live
  // messages.
  return a.time.toSecsSinceEpoch() == b.time.toSecsSinceEpoch() && a.role == b.role && a.senderKey == b.senderKey &&
         a.text == b.text && a.attachment == b.attachment;
}

bool listHolds(const QList<ChatMessage>& list, const ChatMessage& message) {
  // The comparison is sameMessage and not equality, so a live message counts as held when the list
  // has its history entry under another id.
  return std::any_of(list.begin(), list.end(), [&message](const ChatMessage& m) { return sameMessage(m, message); });
}

bool isLocalEcho(const ChatMessage& m) { return m.id.startsWith(QLatin1String("local_")); }

void sortByTime(QList<ChatMessage>& messages) {
  // The sort has to be stable: messages with the same time keep the order in which the caller
  // joined the lists. loadOlderMessages relies on this by putting the older page in front.
  std::stable_sort(messages.begin(), messages.end(), [](const ChatMessage& a, const ChatMessage& b) { return a.time < b.time; });
}

// These two modes pass the assignment rules: mayWrite, sendQuickReply, assignSelectedThread and
// resolveSelectedThread let them act on conversations assigned to somebody else.
bool isManagerMode(const ChatPermissions& p) { return p.permissionMode == 7 || p.permissionMode == 8; }

// Whole "-"-separated parts only: the token alone, at the start, at the end or in between.
bool hasPart(const QString& text, const QString& token) {
  // An empty token is refused first, because startsWith and endsWith would otherwise be asked for
  // a bare dash. With the token "ann", "12-ann" and "12-ann-x" match and "12-joann" does not.
  if (token.isEmpty()) return false;
  const QChar dash = QLatin1Char('-');
  return text == token || text.startsWith(token + dash) || text.endsWith(dash + token) || text.contains(dash + token + dash);
}

// An assigned-agent entry without brackets, double quotes and spaces.
QString cleanEntry(const QString& entry) {
  // The server's entries can carry leftovers of a JSON list: ["12-Agent-ann"] becomes
  // 12-Agent-ann. Spaces inside the entry go as well, so both sides of a comparison have to be
  // cleaned the same way.
  QString out = entry;
  return out.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char('"')).remove(QLatin1Char(' '));
}

QString roleName(ChatMessageRole role) {
  // There is no default branch, so the compiler can warn when a role is added to the enum without
  // a name here. The empty text after the switch is for a value outside the enum.
  switch (role) {
    case ChatMessageRole::agent:
      return QStringLiteral("agent");
    case ChatMessageRole::client:
      return QStringLiteral("client");
    case ChatMessageRole::status:
      return QStringLiteral("status");
    case ChatMessageRole::ai:
      return QStringLiteral("ai");
  }
  return {};
}

// One CSV field: always quoted, quotes doubled. A text a spreadsheet would run as a formula
// (its first character one of = + - @, a tab or a carriage return) gets a leading
// apostrophe: the customers write these texts.
QString csvField(const QString& value, bool outsideText) {
  // The apostrophe is added before the quoting and so ends up inside the quotes: =1+1 becomes
  // "'=1+1". Quotes inside are doubled, so say "hi" becomes "say ""hi""". Callers pass false for
  // outsideText only for the time and role columns, whose texts the program makes itself.
  QString v = value;
  if (outsideText && !v.isEmpty()) {
    const QChar first = v.front();
    if (first == QLatin1Char('=') || first == QLatin1Char('+') || first == QLatin1Char('-') || first == QLatin1Char('@') ||
        first == QLatin1Char('\t') || first == QLatin1Char('\r')) {
      v.prepend(QLatin1Char('\''));
    }
  }
  v.replace(QLatin1Char('"'), QStringLiteral("\"\""));
  return QLatin1Char('"') + v + QLatin1Char('"');
}

}  // namespace

// The socket may be null: the service then has no subscriptions and emitChat reports each request
// as not sent. The clock is a function so that setClock can replace it; read marks, echoes and the
// typing limit all take their time from it.
ChatService::ChatService(NotificationService* notifications, SipStatusSource* sip, SocketService* socket, QObject* parent)
    : QObject(parent), notifications_(notifications), sip_(sip), socket_(socket), now_([] { return QDateTime::currentDateTime(); }) {
  qRegisterMetaType<tesmo::ChatToastEvent>();
  // Team chat gets functions instead of values: identity, agents, permissions and window flags are
  // read at the moment of use, so a later loadAgents or clear here needs no copying over there.
  // The hooks capture this, so team chat must not use them after this object is gone; it is a
  // child, and dispose() runs first.
  TeamChatService::Hooks hooks;
  hooks.emitEvent = [this](const QString& event, const OrderedJson& payload) { return emitChat(event, payload); };
  hooks.isConnected = [this] { return socket_ && socket_->isConnected(); };
  hooks.identity = [this] { return identity_; };
  hooks.agents = [this] { return agents_; };
  hooks.defaultChatSound = [this] { return permissions_.defaultChatSound; };
  hooks.isChatVisible = [this] { return isChatVisible_; };
  hooks.isWindowFocused = [this] { return isWindowFocused_; };
  hooks.isWindowVisible = [this] { return isWindowVisible_; };
  hooks.toast = [this](const ChatToastEvent& event) { Q_EMIT chatToast(event); };
  hooks.notify = [this](const QString& title, const QString& body, const QString& id) { showNotification(title, body, id); };
  hooks.isAgentOnline = [this](const ChatAgent& agent) { return isAgentOnline(agent); };
  teamChat_ = new TeamChatService(std::move(hooks), this);
  // Team chat's changes are passed on as this service's own, so a view has to watch only one
  // signal.
  connect(teamChat_, &TeamChatService::changed, this, &ChatService::changed);
  // Back from the Team Chat side: the open conversation is on screen again.
  connect(teamChat_, &TeamChatService::changed, this, &ChatService::markOpenConversationRead);
  if (!socket) return;
  // The channel may have come up before this object existed, so its state is read once here; after
  // that the signals keep it current.
  isSocketConnected_ = socket->isConnected();
  // The customer handler subscribes first: for each event it runs before team chat's.
  subscriptions_ << connect(socket, &SocketService::chatEvent, this, &ChatService::handleSocketEvent);
  subscriptions_ << connect(socket, &SocketService::chatEvent, teamChat_, &TeamChatService::handleEvent);
  subscriptions_ << connect(socket, &SocketService::changed, this, &ChatService::handleSocketConnectionChange);
  // Every connect registers the agent again: the server forgets it with the connection. The
  // channel's connect event is used rather than the change of its state: a new connection
  // after a tear-down (the late start-up identity) shows no change of state.
  subscriptions_ << connect(socket, &SocketService::channelConnected, this, [this] {
    // The login and queue join go out before anything is reloaded. On the very first connect
    // nothing is reloaded, since loadInitial fetches the lists itself.
    if (disposed_) return;
    isSocketConnected_ = true;
    emitRegistration();
    // What the server sent while the channel was down reached nobody: after a reconnect the
    // lists and what is open are loaded again.
    if (std::exchange(connectedBefore_, true)) reloadAfterReconnect();
  });
}

ChatService::~ChatService() { dispose(); }

void ChatService::dispose() {
  // Runs its body once, whether the owner calls it or the destructor does. Coroutines that are
  // waiting are not cancelled: they find disposed_ set or a generation that has moved on when they
  // resume, and then end without touching the lists.
  if (disposed_) return;
  disposed_ = true;
  for (const auto& c : std::as_const(subscriptions_)) disconnect(c);
  subscriptions_.clear();
  if (teamChat_) teamChat_->dispose();
  stopTypingTimers();
  ++listGeneration_;
  ++conversationGeneration_;
}

void ChatService::setClock(std::function<QDateTime()> now) {
  // An empty function restores the system clock. Storing it as given would make the next call of
  // now_ throw std::bad_function_call.
  now_ = now ? std::move(now) : std::function<QDateTime()>([] { return QDateTime::currentDateTime(); });
}

void ChatService::setOpenChatHandler(QObject* owner, std::function<void()> handler) {
  // There is one handler, and the last one set wins. The owner is stored beside it so that
  // clearOpenChatHandler can tell whose handler it is.
  openChatOwner_ = owner;
  onOpenChat = std::move(handler);
}

void ChatService::clearOpenChatHandler(QObject* owner) {
  // Only the present owner can remove the handler: a page closed after its successor has
  // registered leaves the successor's handler in place. A null owner is refused, as it would equal
  // the null that stands for "no owner".
  if (!owner || openChatOwner_ != owner) return;
  openChatOwner_ = nullptr;
  onOpenChat = nullptr;
}

std::optional<QDateTime> ChatService::localReadMark(const QString& threadId) const {
  const auto it = localReadAt_.constFind(threadId);
  if (it == localReadAt_.constEnd()) return std::nullopt;
  return *it;
}

void ChatService::stopTypingTimers() {
  // Each timer is stopped before the map lets go of it, so that no expiry arrives for a removed
  // entry. The names in typingUsers_ are not touched; clear() empties them itself.
  for (const auto& timer : std::as_const(typingTimers_)) timer->stop();
  typingTimers_.clear();
}

void ChatService::clear() {
  // Returns the service to its state without an account, while the object and its subscriptions
  // live on, so loadInitial can follow for another account. The room filter, the all-view switch
  // and the window flags are kept.
  identity_.reset();
  api_.reset();
  threads_.clear();
  selectedThread_.reset();
  // Also raises the conversation generation, so a history page still on its way cannot fill the
  // emptied conversation.
  resetConversation();
  agents_.clear();
  assignedQueueIds_.clear();
  typingUsers_.clear();
  onlineAgents_.clear();
  queueLabels_.clear();
  channelQueueRefs_.clear();
  localReadAt_.clear();
  isLoading_ = false;
  isLoadingMore_ = false;
  hasMoreThreads_ = false;
  permissions_ = ChatPermissions();
  settings_ = ChatSettings();
  error_.clear();
  stopTypingTimers();
  // A thread page still on its way belongs to the old account. With the counter moved on,
  // loadThreads drops it without touching isLoading_, which is why the flag has to be reset here.
  ++listGeneration_;
  // The next connect counts as a first one again: it registers the agent but reloads nothing.
  connectedBefore_ = false;
  if (teamChat_) {
    // One notification for both.
    const QSignalBlocker quiet(teamChat_);
    teamChat_->clear();
  }
  Q_EMIT changed();
}

// ---------------------------------------------------------------------------------------
// The channel
// ---------------------------------------------------------------------------------------

bool ChatService::emitChat(const QString& event, const OrderedJson& payload) {
  // False means that the request did not leave: there is no socket, or the socket refused it.
  // Callers that show the result of an action do so only after true.
  return socket_ && socket_->emitChatEvent(event, payload);
}

void ChatService::emitRegistration() {
  // Called both when the identity becomes known and on each connect, because either can come
  // first. The call that comes too early does nothing or fails to send, and the later one
  // completes the registration; the results can therefore be ignored.
  if (!identity_ || !identity_->isUsable()) return;
  emitChat(QStringLiteral("communicate"), ChatContractMapper::buildAgentLogin(*identity_));
  emitChat(QStringLiteral("communicate"), ChatContractMapper::buildQueueJoin(*identity_));
}

void ChatService::handleSocketConnectionChange() {
  if (disposed_ || !socket_) return;
  const bool connected = socket_->isConnected();
  // The socket's changed signal is compared with the last known state, so that views are told only
  // when the connection really went up or down.
  if (connected == isSocketConnected_) return;
  isSocketConnected_ = connected;
  Q_EMIT changed();
}

void ChatService::handleSocketEvent(const QVariantMap& event) {
  if (disposed_) return;
  const QString name = chatText(event.value(QStringLiteral("event")));
  const QVariant data = event.value(QStringLiteral("data"));
  // The order of the tests matters: the last branch takes whatever name still starts with "queue",
  // so each queue event with its own meaning has to be matched above it.
  if (name == QLatin1String("login session")) {
    handleLoginSession(data);
  } else if (name == QLatin1String("queueOnline")) {
    handleOnline(data);
    Q_EMIT changed();
  } else if (name == QLatin1String("searchResponse") || name == QLatin1String("searchFilteredResponse")) {
    Q_EMIT changed();
  } else if (name == QLatin1String("typing_listener")) {
    if (handleTyping(data)) Q_EMIT changed();
  } else if (name == QLatin1String("queue_settings")) {
    if (!isMap(data)) return;
    settings_ = ChatSettings::fromMap(data.toMap());
    Q_EMIT changed();
  } else if (name == QLatin1String("queueChatSettings")) {
    if (!isMap(data)) return;
    const QVariantMap map = data.toMap();
    // Unlike mergeAssignmentSettings, this event sets all three switches even when a key is
    // missing, to whatever parseBool makes of the absent value. The owner switch also has another
    // key here than in the settings record. The sound alone keeps its value when none is given.
    permissions_.enableOwnerManagerAssign = ChatPermissions::parseBool(map.value(QStringLiteral("enableOwner")));
    permissions_.enableEveryAgentQueue = ChatPermissions::parseBool(map.value(QStringLiteral("enableEveryAgentQ")));
    permissions_.enableRoundRobin = ChatPermissions::parseBool(map.value(QStringLiteral("enableRoundRobin")));
    if (const auto sound = ChatPermissions::parseDefaultChatSound(map.value(QStringLiteral("defaultChatSound")))) {
      permissions_.defaultChatSound = *sound;
    }
    Q_EMIT changed();
  } else if (name == QLatin1String("queue_listener") || name == QLatin1String("queue_updatedata")) {
    // The explicit return keeps these two names out of the "queue" prefix branch below, where
    // their data would be read as a conversation.
    return;
  } else if (name == QLatin1String("queueError")) {
    if (!isMap(data)) return;
    const QVariantMap map = data.toMap();
    if (chatText(map.value(QStringLiteral("type"))) == QLatin1String("updategroupchat")) return;  // team chat's
    // The error event can carry assignment switches too, so they are taken over before the message
    // is looked at. A blank message leaves the earlier error text standing.
    mergeAssignmentSettings(permissions_, map);
    const QString message = chatText(map.value(QStringLiteral("msg"))).trimmed();
    if (!message.isEmpty()) error_ = message;
    Q_EMIT changed();
  } else if (name.startsWith(QLatin1String("queue"))) {
    handleQueueEvent(name, data);
  }
}

void ChatService::handleLoginSession(const QVariant& data) {
  if (!isMap(data)) return;
  const QVariantMap map = data.toMap();
  if (const auto mode = chatWholeNumber(map.value(QStringLiteral("permissionMode")))) {
    // The number is wider than int, so the range is checked before the cast: 3000000000 is above
    // INT_MAX (2147483647) and leaves the present mode in place instead of wrapping to some other
    // one.
    if (*mode >= INT_MIN && *mode <= INT_MAX) permissions_.permissionMode = int(*mode);
  }
  // Only an account with extension and domain answers: a join without them would register a
  // nameless agent.
  if (identity_ && identity_->isUsable()) {
    // The answer to the session event goes out before the queue join. The agent login is not
    // repeated here; emitRegistration has that part.
    emitChat(QStringLiteral("communicate"), ChatContractMapper::buildSessionAck());
    emitChat(QStringLiteral("communicate"), ChatContractMapper::buildQueueJoin(*identity_));
  }
  Q_EMIT changed();
}

void ChatService::handleOnline(const QVariant& data) {
  if (isAbsent(data)) return;
  QVariantList items;
  if (isList(data)) {
    items = data.toList();
    // The list may come wrapped in another one: [["101","102"]] gives 101 and 102. Only the first
    // inner list is unpacked, and a single plain value becomes a list of one.
    if (!items.isEmpty() && isList(items.first())) items = items.first().toList();
  } else {
    items = {data};
  }
  QStringList agents;
  for (const QVariant& item : std::as_const(items)) agents << chatText(item);
  // The new list replaces the old one and is not merged: an agent who is missing from it is
  // offline, and an empty list puts everyone offline. Absent data left the old list alone above.
  onlineAgents_ = agents;
}

bool ChatService::handleTyping(const QVariant& data) {
  // The result tells handleSocketEvent whether to signal a change. Events for conversations that
  // are not open are ignored, so typing is shown only where the agent is looking.
  if (!isMap(data) || !selectedThread_) return false;
  const QVariantMap map = data.toMap();
  if (chatText(map.value(QStringLiteral("id"))) != selectedThread_->clientId) return false;
  const QString user = chatText(map.value(QStringLiteral("username")));
  if (user.isEmpty()) return false;
  if (!typingUsers_.contains(user)) typingUsers_ = typingUsers_ + QStringList{user};
  // There is one timer per user name, and each further event from that user starts the same timer
  // again, so the name stays as long as events keep coming within kTypingMs of each other.
  auto& timer = typingTimers_[user];
  if (!timer) timer = std::make_shared<socketio::OneShotTimer>(scheduler_);
  // The timer's callback goes through a guarded pointer, because it runs later, when the service
  // may have been deleted or disposed.
  QPointer<ChatService> self(this);
  timer->start(std::chrono::milliseconds(kTypingMs), [self, user] {
    if (!self || self->disposed_) return;
    QStringList users = self->typingUsers_;
    users.removeAll(user);
    self->typingUsers_ = users;
    self->typingTimers_.remove(user);
    Q_EMIT self->changed();
  });
  return true;
}

// ---------------------------------------------------------------------------------------
// Conversation updates
// ---------------------------------------------------------------------------------------

void ChatService::handleQueueEvent(const QString& name, const QVariant& data) {
  // Handles the conversation events of all channels. A "queue_update" carries state only; any
  // other event here is activity, which is listed first and then either merged into the open
  // conversation or announced.
  if (!isMap(data)) return;
  const std::optional<ChatChannel> channel = ChatChannel::fromQueueEvent(name);
  QVariantMap copy = data.toMap();
  // The event's name can tell the channel when the data does not. The type is written into a copy,
  // so that the thread and the message parsed from it agree; a type the server did send is never
  // overwritten.
  if (channel && isAbsent(copy.value(QStringLiteral("messageType")))) {
    copy.insert(QStringLiteral("messageType"), channel->wireValue());
  }
  const ChatThread thread = ChatThread::fromMap(copy, channel);
  // Without an identity the record could not be matched to a listed conversation, and upsertThread
  // would put it in as a new entry.
  if (!thread.hasConversationIdentity()) return;
  if (name == QLatin1String("queue_update")) {
    // A state update for a conversation that is not in the list is dropped: it changes entries but
    // never adds one.
    if (applyThreadStateUpdate(thread)) Q_EMIT changed();
    return;
  }
  upsertThread(thread);
  if (selectedThread_ && isSameConversation(*selectedThread_, thread)) {
    mergeIntoOpen(thread, copy);
  } else {
    // The listed entry names the conversation: its id is the one the list (and so opening
    // the toast or the notification) knows, also when the event carried another room.
    alertBackground(listedLike(thread).value_or(thread), copy);
  }
  Q_EMIT changed();
}

std::optional<ChatThread> ChatService::listedLike(const ChatThread& thread) const {
  // Returns the list's own copy, whose id can differ from the id in the given thread, since
  // isSameConversation goes by the client's fields and not by the id alone.
  for (const ChatThread& t : threads_) {
    if (isSameConversation(t, thread)) return t;
  }
  return std::nullopt;
}

void ChatService::alertBackground(const ChatThread& listed, const QVariantMap& payload) {
  QString text = chatText(payload.value(QStringLiteral("message")));
  // An event without text has nothing to announce, although upsertThread has already taken over
  // its counts and state.
  if (text.isEmpty()) return;
  const QString domain = identity_ ? identity_->domain : QString();
  if (ChatAttachment::fromMessageText(domain, listed.channel.wireValue(), text)) text = kAttachmentReceived;
  // An in-app toast is seen only when the window is visible, has the focus and shows the chat. If
  // one of the three is missing, a system notification is used instead.
  if (isWindowVisible_ && isWindowFocused_ && isChatVisible_) {
    Q_EMIT chatToast(ChatToastEvent{listed.title(), text, listed.id, permissions_.defaultChatSound});
  } else {
    showNotification(listed.title(), text, listed.id);
  }
}

void ChatService::mergeIntoOpen(const ChatThread& incoming, const QVariantMap& payload) {
  // A copy, because selectedThread_ is assigned anew below while the title and id of the
  // conversation as it was opened are still needed.
  const ChatThread open = *selectedThread_;
  const ChatMessage message = ChatMessage::fromSocketMap(agentHost(), payload, open.id);
  const bool own = message.role == ChatMessageRole::agent || message.role == ChatMessageRole::ai;
  bool added = false;
  // Two messages that arrived live are the same only by their ids (a customer may send "ok"
  // twice in one second); against a history entry the content decides.
  const bool known = std::any_of(messages_.begin(), messages_.end(), [this, &message](const ChatMessage& m) {
    return m.id == message.id || (!liveIds_.contains(m.id) && sameMessage(m, message));
  });
  if ((!message.text.isEmpty() || message.attachment) && !known) {
    // The change is made on a copy and assigned at the end, so the member goes from one sorted
    // state to the next.
    QList<ChatMessage> list = messages_;
    qsizetype echo = -1;
    for (qsizetype i = 0; i < list.size(); ++i) {
      const ChatMessage& m = list.at(i);
      // Finds the agent's own echo by sender, text and a time within kEchoMatchMs, in either
      // direction since the two clocks may differ. The first match wins, so two equal texts sent
      // in a row are replaced one after the other, in the order they were sent.
      if (isLocalEcho(m) && m.senderKey == message.senderKey && m.text == message.text &&
          std::abs(m.time.msecsTo(message.time)) < kEchoMatchMs) {
        echo = i;
        break;
      }
    }
    if (echo >= 0) {
      list[echo] = message;  // the server's copy of the agent's own message
    } else {
      list.append(message);
    }
    sortByTime(list);
    messages_ = list;
    // Remembers that this id arrived live: from now on another live message with the same content
    // counts as a new message, while a history entry with that content is still recognised.
    liveIds_.insert(message.id);
    // The server's history has one more message at its newest end: the next older page starts
    // one further back, or it would repeat the oldest message shown.
    ++historyOffset_;
    added = true;
    if (echo < 0 && !isWindowVisible_ && !own) {
      showNotification(open.title(), message.attachment ? kAttachmentReceived : message.text, open.id);
    }
  }
  // The open conversation keeps its own id and client fields and takes the text, counts and state
  // of the event. The list entry is brought to the same state right after, before a read receipt
  // clears the count on both.
  const ChatThread merged = mergeIncoming(open, incoming);
  selectedThread_ = merged;
  upsertThread(merged);
  // The agent reads along: a customer's message in the conversation on screen is read at once.
  if (added && !own && isConversationOnScreen()) emitReadReceipt(merged);
}

bool ChatService::isConversationOnScreen() const {
  // All of these must hold before a message counts as read. While team chat's lobby is active the
  // conversation stays selected but is not what the agent sees.
  return selectedThread_ && isWindowVisible_ && isWindowFocused_ && isChatVisible_ && !(teamChat_ && teamChat_->lobbyActive());
}

void ChatService::markOpenConversationRead() {
  if (disposed_ || !isConversationOnScreen()) return;
  const std::optional<ChatThread> listed = listedLike(*selectedThread_);
  // This runs on many signals: each window flag and each change in team chat. Once both copies are
  // at 0 it stops here, so repeated calls send no further receipts.
  if (selectedThread_->unreadCount <= 0 && (!listed || listed->unreadCount <= 0)) return;
  ChatThread thread = *selectedThread_;
  // The two copies can disagree. With 0 on the open one and 3 in the list, the receipt is made
  // with 3; with 0, emitReadReceipt would return before it clears the list entry, and the badge
  // would stay.
  if (listed) thread.unreadCount = std::max(thread.unreadCount, listed->unreadCount);
  if (emitReadReceipt(thread)) Q_EMIT changed();
}

void ChatService::showNotification(const QString& title, const QString& body, const QString& threadId) {
  if (!notifications_) return;
  // A notification shows a few lines: a message of any size is cut to a preview first.
  const QString shownTitle = clipForDisplay(title, kPreviewChars);
  const QString shownBody = clipForDisplay(body, kPreviewChars);
  // Nothing waits for the notification: the task runs on by itself and the empty callback ignores
  // its end.
  QCoro::connect(notifications_->showChatNotification(shownTitle, shownBody, threadId), this, [] {});
}

bool ChatService::applyThreadStateUpdate(const ChatThread& update) {
  for (qsizetype i = 0; i < threads_.size(); ++i) {
    if (!isSameConversation(threads_.at(i), update)) continue;
    ChatThread next = threads_.at(i);
    QVariantMap raw = next.raw;
    // Laid over the old record key by key, so keys that the update does not mention keep their
    // values. mergeIncoming, by contrast, replaces the whole record.
    for (auto it = update.raw.begin(); it != update.raw.end(); ++it) raw.insert(it.key(), it.value());
    // The conversation on screen is being read: the server's count (made before the agent's
    // read mark reached it, or by another desk) never shows on it.
    const bool onScreen = isConversationOnScreen() && isSameConversation(*selectedThread_, next);
    next.unreadCount = onScreen ? 0 : update.unreadCount;
    next.roomStatus = update.roomStatus;
    next.assignedAgents = update.assignedAgents;
    next.seen = update.seen;
    next.raw = raw;
    // The last message and the date are not touched by a state update, so the order of the list
    // still holds and no sort is needed.
    QList<ChatThread> list = threads_;
    list[i] = next;
    threads_ = list;
    if (selectedThread_ && isSameConversation(*selectedThread_, next)) selectedThread_ = next;
    return true;
  }
  return false;
}

void ChatService::upsertThread(const ChatThread& thread) {
  QList<ChatThread> list = threads_;
  // A known conversation is merged and moves to its place by date; for example, a new message
  // lifts it to the top. An unknown one is put first whatever its date is, and takes its sorted
  // place the next time a listed conversation is merged.
  for (qsizetype i = 0; i < list.size(); ++i) {
    if (!isSameConversation(list.at(i), thread)) continue;
    list[i] = mergeIncoming(list.at(i), thread);
    std::stable_sort(list.begin(), list.end(), [](const ChatThread& a, const ChatThread& b) { return timeKey(a) > timeKey(b); });
    threads_ = list;
    return;
  }
  list.prepend(thread);
  threads_ = list;
}

bool ChatService::isSameConversation(const ChatThread& a, const ChatThread& b) {
  // What identifies a client depends on the channel, and so does this rule; the list, the open
  // conversation and the alerts all rely on it. It is not simply equality of ids, because an event
  // may carry another room than the listed entry.
  if (a.channel != b.channel) return false;
  switch (a.channel) {
    case ChatChannel::facebook:
    case ChatChannel::telnyx:
    case ChatChannel::twilio:
      // Here the e-mail field alone decides. Two records that both lack it are treated as
      // different, or all such conversations would melt into one.
      return !a.email.isEmpty() && a.email == b.email;
    case ChatChannel::whatsapp:
    case ChatChannel::telegram:
    case ChatChannel::line:
      return a.clientId == b.clientId && a.email == b.email;
    case ChatChannel::website:
      break;
  }
  // For the website one match is enough: the same client, or the same conversation id.
  return a.clientId == b.clientId || a.id == b.id;
}

ChatThread ChatService::mergeIncoming(const ChatThread& existing, const ChatThread& incoming) {
  // Starts from the existing entry, so id, client and title fields survive. A count of 0 or an
  // empty list of agents is a real state and is taken over; a missing date or missing queues only
  // mean that the event did not name them, and those stay.
  ChatThread out = existing;
  out.lastMessage = incoming.lastMessage;
  out.unreadCount = incoming.unreadCount;
  out.roomStatus = incoming.roomStatus;
  out.assignedAgents = incoming.assignedAgents;
  out.raw = incoming.raw;
  if (incoming.updatedAt) out.updatedAt = incoming.updatedAt;
  if (!incoming.queueIds.isEmpty()) out.queueIds = incoming.queueIds;
  return out;
}

// ---------------------------------------------------------------------------------------
// Thread list
// ---------------------------------------------------------------------------------------

QCoro::Task<void> ChatService::loadInitial() {
  // Loads the identity, registers the agent and fetches the first page of conversations. Without
  // an extension and a domain nothing is requested, and the unavailable text is shown instead.
  if (isLoading_ || disposed_) co_return;
  // The service can be deleted while a coroutine waits. After each wait the guarded pointer is
  // tested first, and only then a member such as disposed_ is read; turning the two tests around
  // would read freed memory. The other coroutines here keep the same order.
  QPointer<ChatService> self(this);
  const ChatIdentity identity = co_await ChatIdentity::load(sip_.data());
  if (!self || disposed_) co_return;
  identity_ = identity;
  if (!identity_->extension.isEmpty() && !identity_->domain.isEmpty()) {
    api_ = std::make_shared<ChatApi>(identity_->domain);
    // If the channel is not up yet these requests are lost, and the connect event sends them
    // again.
    emitRegistration();
    co_await loadThreads();
    co_return;
  }
  error_ = kUnavailableText;
  Q_EMIT changed();
}

QCoro::Task<void> ChatService::loadThreads() {
  if (disposed_) co_return;
  QPointer<ChatService> self(this);
  if (!identity_) {
    const ChatIdentity loaded = co_await ChatIdentity::load(sip_.data());
    if (!self || disposed_) co_return;
    // Tested again because another coroutine may have set the identity during the wait; the one
    // that is already in use wins.
    if (!identity_) identity_ = loaded;
  }
  const ChatIdentity identity = *identity_;
  if (identity.extension.isEmpty() || identity.domain.isEmpty()) co_return;
  if (!api_) api_ = std::make_shared<ChatApi>(identity.domain);
  // The local copy keeps the client object alive until the answer is in, even when clear() drops
  // the member in the meantime.
  const std::shared_ptr<ChatApi> api = api_;
  // Each reload takes a new number. If one starts as 5 and a changed filter starts another as 6,
  // the answer to 5 finds 6 in the member and is dropped, even when it arrives last.
  const quint64 generation = ++listGeneration_;
  isLoading_ = true;
  error_.clear();
  threads_.clear();
  Q_EMIT changed();

  const ChatResult<ChatThreadPage> result = co_await api->loadThreadsPage(identity, teamChats_, roomFilter_.code());
  // A newer reload, a clear or the end of the service: this answer is no longer wanted.
  if (!self) co_return;
  // dispose() and clear() raise the counter too, so this one test also covers the end of the
  // service. The loading flag is left alone, as it now belongs to whoever raised the counter.
  if (generation != listGeneration_) {
    log(QStringLiteral("a thread page arrived for a list that was reloaded or cleared since — dropped"));
    co_return;
  }
  if (result.ok()) {
    QList<ChatThread> list;
    // The server's counts may not yet know of a conversation the agent has just read, so each row
    // passes the local read marks first.
    for (const ChatThread& t : std::as_const(result.value->threads)) list << applyLocalRead(t);
    threads_ = list;
    hasMoreThreads_ = result.value->hasMore;
    // The open conversation is looked up in the new list, to take over its fresh state. If the new
    // filter or view no longer contains it, it is closed together with its messages.
    if (selectedThread_) {
      std::optional<ChatThread> still;
      for (const ChatThread& t : std::as_const(list)) {
        if (t.id == selectedThread_->id) {
          still = t;
          break;
        }
      }
      selectedThread_ = still;
      // The messages belong to the open conversation only.
      if (!still) resetConversation();
    }
  } else {
    log(QStringLiteral("thread list failed: ") + result.error);
    error_ = kLoadFailedPrefix + result.error;
  }
  isLoading_ = false;
  Q_EMIT changed();
  // A conversation asked for before the list held it.
  if (self && !disposed_ && !pendingThreadId_.isEmpty()) {
    // Emptied before the call: if the new list does not hold the id either, selectThreadById
    // stores it again and the next load gets another try.
    const QString pending = std::exchange(pendingThreadId_, QString());
    co_await selectThreadById(pending);
  }
}

QCoro::Task<void> ChatService::loadMoreThreads() {
  // One page at a time, and never during a reload: the request's offset is the number of rows
  // shown, which would not fit a list that is being replaced.
  if (disposed_ || !identity_ || !api_ || isLoading_ || isLoadingMore_ || !hasMoreThreads_) co_return;
  const ChatIdentity identity = *identity_;
  const std::shared_ptr<ChatApi> api = api_;
  // The counter is read but not raised: adding a page does not replace the list, it only has to
  // notice when somebody else does.
  const quint64 generation = listGeneration_;
  isLoadingMore_ = true;
  Q_EMIT changed();

  QPointer<ChatService> self(this);
  const ChatResult<ChatThreadPage> result =
      co_await api->appendThreadsPage(identity, int(threads_.size()), teamChats_, roomFilter_.code());
  if (!self || self->disposed_) co_return;
  if (generation != listGeneration_) {
    // The list was reloaded or cleared meanwhile: this page belongs to the old one.
    isLoadingMore_ = false;
    Q_EMIT changed();
    co_return;
  }
  if (result.ok()) {
    hasMoreThreads_ = result.value->hasMore;
    if (!result.value->threads.isEmpty()) {
      QList<ChatThread> list = threads_;
      for (const ChatThread& t : std::as_const(result.value->threads)) {
        // Conversations move up while the agent scrolls, so the next page can repeat rows that are
        // already shown. These are skipped, and the shown entry, which may have newer live state,
        // stays.
        const bool listed = std::any_of(list.begin(), list.end(), [&t](const ChatThread& x) { return isSameConversation(x, t); });
        if (!listed) list << applyLocalRead(t);
      }
      threads_ = list;
    }
  } else {
    log(QStringLiteral("next thread page failed: ") + result.error);
    error_ = kLoadMoreFailedPrefix + result.error;
  }
  isLoadingMore_ = false;
  Q_EMIT changed();
}

void ChatService::setRoomFilter(ChatRoomStatus status) {
  if (status == roomFilter_) return;
  roomFilter_ = status;
  // The task is not awaited: a QCoro task starts at once and runs on by itself. A reload already
  // under way is overtaken through the list generation.
  loadThreads();
}

void ChatService::setTeamChats(bool all) {
  if (all == teamChats_) return;
  teamChats_ = all;
  loadThreads();
}

void ChatService::setLocalReadMark(const QString& threadId, const QDateTime& at) { localReadAt_.insert(threadId, at); }

ChatThread ChatService::applyLocalRead(const ChatThread& thread) const {
  // Keeps a conversation read when the server's page still counts it as unread. With a mark at
  // 10:05, a count of 2 on a conversation last changed at 10:04 becomes 0, and one changed at
  // 10:06 keeps its 2. A conversation without a date counts as not changed since the mark.
  if (thread.unreadCount == 0) return thread;
  const auto mark = localReadAt_.constFind(thread.id);
  if (mark == localReadAt_.constEnd()) return thread;
  if (thread.updatedAt && *thread.updatedAt > *mark) return thread;  // new activity since the read
  ChatThread out = thread;
  out.unreadCount = 0;
  return out;
}

// ---------------------------------------------------------------------------------------
// Start-up data
// ---------------------------------------------------------------------------------------

QStringList ChatService::parseStringList(const QVariant& value) {
  // Accepts the forms in which a settings record may hold a list: a real list, an object, JSON
  // text, or text separated by commas.
  if (isAbsent(value)) return {};
  QStringList out;
  if (isList(value)) {
    for (const QVariant& item : value.toList()) {
      for (const QString& text : referenceItem(item)) {
        if (!text.isEmpty()) out << text;
      }
    }
    return out;
  }
  if (isMap(value)) return referenceItem(value);
  QString text = chatText(value).trimmed();
  if (text.isEmpty()) return {};
  if ((text.startsWith(QLatin1Char('[')) && text.endsWith(QLatin1Char(']'))) ||
      (text.startsWith(QLatin1Char('{')) && text.endsWith(QLatin1Char('}')))) {
    const QJsonDocument doc = QJsonDocument::fromJson(text.toUtf8());
    // The parsed value is a list or a map and no longer text, so this call goes back in once and
    // cannot repeat itself.
    if (doc.isArray() || doc.isObject()) return parseStringList(doc.toVariant());
  }
  // Reached by text that looks like a list but is not valid JSON: [sales, "ops"] loses its
  // brackets and gives sales and ops. A single plain word passes through as a list of one.
  if (text.startsWith(QLatin1Char('['))) text.remove(0, 1);
  if (text.endsWith(QLatin1Char(']'))) text.chop(1);
  for (QString piece : text.split(QLatin1Char(','))) {
    piece = piece.trimmed().remove(QLatin1Char('"'));
    if (!piece.isEmpty()) out << piece;
  }
  return out;
}

QStringList ChatService::cleanQueueIds(const QStringList& ids) {
  // Trims, drops blanks and repeats, and sorts by extension. The order matters beyond display:
  // queueIdsForThread lists the queues of a conversation in the order of the assigned ones.
  QStringList out;
  for (const QString& id : ids) {
    const QString t = id.trimmed();
    if (!t.isEmpty() && !out.contains(t)) out << t;
  }
  std::stable_sort(out.begin(), out.end(), extensionLessThan);
  return out;
}

void ChatService::loadSettings(const QVariantMap& data) {
  // Takes over the start-up record in three parts: the switches, the references per queue for each
  // channel, and the agent's own queues. The last two replace what was there.
  mergeAssignmentSettings(permissions_, data);

  // The website's queues can stand under either of two keys; the second is read only when the
  // first is absent.
  QVariant web = data.value(QStringLiteral("callcenterWebChats"));
  if (isAbsent(web)) web = data.value(QStringLiteral("callcenterWebsiteChats"));
  const QList<std::pair<ChatChannel, QVariant>> sources{
      {ChatChannel::facebook, data.value(QStringLiteral("callcenterFacebookChats"))},
      {ChatChannel::whatsapp, data.value(QStringLiteral("callcenterWhatsappChats"))},
      {ChatChannel::website, web},
      {ChatChannel::telegram, data.value(QStringLiteral("callcenterTelegramChats"))},
      {ChatChannel::line, data.value(QStringLiteral("callcenterLineChats"))},
      {ChatChannel::telnyx, data.value(QStringLiteral("callcenterTelnyxChats"))},
      {ChatChannel::twilio, data.value(QStringLiteral("callcenterTwilioChats"))},
  };
  QMap<ChatChannel::Value, QMap<QString, QStringList>> refs;
  for (const auto& [channel, source] : sources) {
    QMap<QString, QStringList> queues;
    const QVariantMap map = coerceMap(source);
    for (auto it = map.begin(); it != map.end(); ++it) {
      // The map's keys are the queue ids. A queue with an empty list of references is still
      // stored, because queueMatchesThread reads that as "the whole channel".
      const QString queue = it.key().trimmed();
      if (!queue.isEmpty()) queues.insert(queue, parseStringList(it.value()));
    }
    // Each channel gets an entry, also when the record names no queue for it. Its map is then
    // empty, and no queue matches through that channel.
    refs.insert(channel, queues);
  }
  channelQueueRefs_ = refs;

  // The agent's own queues: the agents4 entries of the agent's identifiers.
  const QStringList uuids = parseStringList(data.value(QStringLiteral("agentuuid"))) + parseStringList(data.value(QStringLiteral("agentuuid2")));
  QStringList queues;
  const QVariant agents4 = data.value(QStringLiteral("agents4"));
  if (isList(agents4)) {
    for (const QVariant& item : agents4.toList()) {
      // An empty map is skipped because firstKey() and first() must not be called on one.
      if (!isMap(item) || item.toMap().isEmpty()) continue;
      const QVariantMap entry = item.toMap();
      // Each entry is read as one pair, identifier to queue: with the agent's identifiers holding
      // u1, the entry {"u1": "600"} gives queue 600. Entries of other agents are passed over.
      const QString uuid = entry.firstKey();
      const QString queue = chatText(entry.first()).trimmed();
      if (!queue.isEmpty() && uuids.contains(uuid)) queues << queue;
    }
  }
  assignedQueueIds_ = cleanQueueIds(queues);
  Q_EMIT changed();
}

QString ChatService::agentHost() const {
  // The identity's domain comes first; the telephone account's serves until an identity is loaded,
  // since the agents may be loaded before that.
  if (identity_) return identity_->domain;
  return sip_ ? sip_->domain() : QString();
}

void ChatService::loadAgents(const QVariantList& rows) {
  const QString host = agentHost();
  QList<ChatAgent> agents;
  for (const QVariant& row : rows) {
    if (!isMap(row)) continue;
    const ChatAgent agent = ChatAgent::fromMap(row.toMap(), host);
    // The transfer key is what an assignment sends for the agent, so a row without one could not
    // be chosen as a target and is left out.
    if (agent.transferKey().isEmpty()) continue;
    agents << agent;
  }
  std::stable_sort(agents.begin(), agents.end(),
                   [](const ChatAgent& a, const ChatAgent& b) { return extensionLessThan(a.displayExtension(), b.displayExtension()); });
  agents_ = agents;
  // Called after agents_ is set: team chat reads the agents through its hook and would otherwise
  // still see the old list.
  if (teamChat_) teamChat_->handleIdentityChanged();
  Q_EMIT changed();
}

void ChatService::loadAssignedQueueIds(const QStringList& queueExtensions) {
  const QStringList ids = cleanQueueIds(queueExtensions);
  // An empty answer does not erase the queues that loadSettings found. loadSettings itself, on the
  // other hand, does store an empty list.
  if (ids.isEmpty()) return;
  assignedQueueIds_ = ids;
  Q_EMIT changed();
}

void ChatService::loadQueues(const QVariantList& queues) {
  static const char* const labelKeys[] = {"queue_name", "queueName", "name", "display_name", "description", "queue_description"};
  static const char* const idKeys[] = {"queue_extension", "queueExtension", "extension", "queue_id", "queueId", "id", "uuid", "name"};
  QMap<QString, QString> labels;
  for (const QVariant& item : queues) {
    if (!isMap(item)) continue;
    const QVariantMap m = item.toMap();
    QString label;
    for (const char* key : labelKeys) {
      // The first key that gives a text wins, so the order of labelKeys is an order of preference.
      label = chatText(m.value(QLatin1String(key))).trimmed();
      if (!label.isEmpty()) break;
    }
    if (label.isEmpty()) continue;
    for (const char* key : idKeys) {
      const QString id = chatText(m.value(QLatin1String(key))).trimmed();
      // The label is stored under each id the queue has, because other records may name the queue
      // by any of them. With queue_extension 600, uuid q-1 and name Sales, all three texts lead to
      // Sales.
      if (!id.isEmpty()) labels.insert(id, label);
    }
  }
  queueLabels_ = labels;
  Q_EMIT changed();
}

// ---------------------------------------------------------------------------------------
// Display texts and counts
// ---------------------------------------------------------------------------------------

QString ChatService::displayQueue(const QString& queueId) const {
  const QString id = queueId.trimmed();
  if (id.isEmpty()) return {};
  const QString label = queueLabels_.value(id);
  // Gives "600 (Sales)", but only "600" when there is no label or when the label is the id itself,
  // which happens because a queue's name is one of its keys in loadQueues.
  if (!label.isEmpty() && label != id) return id + QStringLiteral(" (") + label + QLatin1Char(')');
  return id;
}

QString ChatService::queueLabelFor(const ChatThread& thread) const {
  QStringList texts;
  for (const QString& id : queueIdsForThread(thread)) {
    const QString text = displayQueue(id);
    if (!texts.contains(text)) texts << text;
  }
  return texts.join(QStringLiteral(", "));
}

QString ChatService::displayAgentKey(const QString& value) const {
  const QString v = value.trimmed();
  if (v.isEmpty()) return {};
  // Three attempts, from exact to rough: an agent who recognises the whole value, then one with
  // the extension in front of "-Agent-", and at last the value itself without brackets and quotes.
  // An agent who is not in the list thus still shows as readable text.
  for (const ChatAgent& agent : agents_) {
    if (agent.matchesAssignedValue(v)) return agent.displayName();
  }
  const QStringList parts = v.split(QStringLiteral("-Agent-"));
  // Exactly two parts are needed: "12-Agent-ann" gives the extension 12. A value with the
  // separator twice is not taken apart.
  if (parts.size() == 2) {
    const QString ext = parts.first().trimmed();
    for (const ChatAgent& agent : agents_) {
      if (!ext.isEmpty() && (agent.extension == ext || agent.transferKey() == ext)) return agent.displayName();
    }
  }
  QString out = v;
  return out.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char('"')).trimmed();
}

QStringList ChatService::displayAssignedAgents(const ChatThread& thread) const {
  QStringList out;
  for (const QString& value : thread.assignedAgents) {
    const QString text = displayAgentKey(value);
    if (!text.isEmpty() && !out.contains(text)) out << text;
  }
  return out;
}

bool ChatService::queueMatchesThread(const QString& queueId, const ChatThread& thread) const {
  const auto channelRefs = channelQueueRefs_.constFind(thread.channel);
  if (channelRefs == channelQueueRefs_.constEnd()) return false;
  const auto refs = channelRefs->constFind(queueId);
  if (refs == channelRefs->constEnd()) return false;
  // For these two channels a queue's entry is enough, and its references are not compared with the
  // conversation.
  if (thread.channel == ChatChannel::facebook || thread.channel == ChatChannel::whatsapp) return true;
  if (refs->isEmpty()) return true;
  // On the other channels one of the queue's references has to equal one of the conversation's own
  // identifiers. Blank identifiers are left out, so a missing field cannot produce a match.
  for (const QString& candidate : {thread.pageId, thread.appId, thread.ourNumber, thread.redisKey, thread.clientId, thread.email}) {
    if (!candidate.trimmed().isEmpty() && refs->contains(candidate)) return true;
  }
  return false;
}

QStringList ChatService::queueIdsForThread(const ChatThread& thread) const {
  // Joins the queues the conversation names itself with the assigned queues that match it by
  // reference, each once.
  QStringList own;
  for (const QString& id : thread.queueIds) {
    if (!id.trimmed().isEmpty() && !own.contains(id)) own << id;
  }
  QStringList matched = own;
  for (const QString& id : assignedQueueIds_) {
    if (!matched.contains(id) && queueMatchesThread(id, thread)) matched << id;
  }
  QStringList out;
  // The agent's own queues go first, in their order, then the others. With 700 and 600 named by
  // the conversation, 600 and 610 assigned, and 610 matching by reference, the result is 600, 610,
  // 700.
  for (const QString& id : assignedQueueIds_) {
    if (matched.contains(id)) out << id;
  }
  for (const QString& id : std::as_const(matched)) {
    if (!assignedQueueIds_.contains(id)) out << id;
  }
  return out;
}

QList<ChatThread> ChatService::threadsForQueue(const QString& queueId, const QList<ChatThread>& threads) const {
  QList<ChatThread> out;
  for (const ChatThread& thread : threads) {
    if (queueIdsForThread(thread).contains(queueId)) out << thread;
  }
  return out;
}

int ChatService::unreadCount() const {
  // Counts unread conversations per queue, not messages: one conversation with 5 unread messages
  // in two of the agent's queues adds 2, the sum of the two queues' badges. A conversation in none
  // of the assigned queues adds nothing.
  int count = 0;
  for (const QString& queue : assignedQueueIds_) {
    for (const ChatThread& thread : threads_) {
      if (thread.unreadCount > 0 && queueIdsForThread(thread).contains(queue)) ++count;
    }
  }
  return count;
}

int ChatService::totalUnreadCount() const { return unreadCount() + (teamChat_ ? teamChat_->unreadRoomCount() : 0); }

// ---------------------------------------------------------------------------------------
// The open conversation
// ---------------------------------------------------------------------------------------

QCoro::Task<void> ChatService::ensureIdentity() {
  QPointer<ChatService> self(this);
  // Makes sure that identity_ and api_ exist before a history request. When the service ends
  // during the wait it returns without having set them, so callers have to test self and disposed_
  // before they use api_.
  if (!identity_) {
    const ChatIdentity loaded = co_await ChatIdentity::load(sip_.data());
    if (!self || disposed_) co_return;
    if (!identity_) identity_ = loaded;
  }
  if (!api_) api_ = std::make_shared<ChatApi>(identity_->domain);
}

void ChatService::resetConversation() {
  messages_.clear();
  liveIds_.clear();
  isLoadingMessages_ = false;
  isLoadingOlder_ = false;
  // Taken as true until the first page says otherwise.
  hasMoreMessages_ = true;
  historyOffset_ = 0;
  // Each reset starts a new generation; code that waits for a page of the previous conversation
  // compares its own number and gives up.
  ++conversationGeneration_;
}

QCoro::Task<void> ChatService::selectThread(ChatThread thread) {
  if (disposed_) co_return;
  QPointer<ChatService> self(this);
  // Set before the receipt, because emitReadReceipt clears the unread count on the open copy as
  // well as in the list. The parameter is a value, as a reference could dangle once the coroutine
  // waits.
  selectedThread_ = thread;
  emitReadReceipt(thread);
  resetConversation();
  isLoadingMessages_ = true;
  // Read after resetConversation, which has just raised it. Taken before, it would never match,
  // and each page would be dropped.
  const quint64 generation = conversationGeneration_;
  Q_EMIT changed();

  co_await ensureIdentity();
  if (!self || disposed_ || generation != conversationGeneration_) co_return;
  const std::shared_ptr<ChatApi> api = api_;
  const ChatResult<ChatMessagePage> page = co_await api->loadMessagePage(thread, 0);
  if (!self || disposed_) co_return;
  if (generation != conversationGeneration_) {
    log(QStringLiteral("a history page arrived for a conversation that is no longer open — dropped"));
    co_return;
  }
  if (page.ok()) {
    log(QStringLiteral("selectThread loaded %1 messages (hasMore=%2, roomId=%3)")
            .arg(page.value->messages.size())
            .arg(page.value->hasMore ? QStringLiteral("true") : QStringLiteral("false"), thread.roomId));
    // Messages that arrived while the page loaded stay (a live one the page holds as well is
    // shown once), and the live ones the page does not hold move the next page's offset.
    QList<ChatMessage> list = page.value->messages;
    int arrived = 0;
    for (const ChatMessage& m : std::as_const(messages_)) {
      if (listHolds(page.value->messages, m)) continue;
      list << m;
      // An echo is not counted: the server's copy of it raises the offset in mergeIntoOpen when it
      // arrives, and counting both would skip one older message.
      if (!isLocalEcho(m)) ++arrived;
    }
    sortByTime(list);
    messages_ = list;
    // The offset is the number of messages at the newest end that are already here: a page of 30
    // and 2 live ones it does not hold make 32, where the next older page begins.
    historyOffset_ = int(page.value->messages.size()) + arrived;
    hasMoreMessages_ = page.value->hasMore;
  } else {
    error_ = kHistoryFailedPrefix + page.error;
  }
  isLoadingMessages_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> ChatService::reloadConversation() {
  // During a first load there is nothing to repair, since the page on its way is already the
  // newest one.
  if (disposed_ || !selectedThread_ || isLoadingMessages_) co_return;
  QPointer<ChatService> self(this);
  const ChatThread thread = *selectedThread_;
  const quint64 generation = conversationGeneration_;
  co_await ensureIdentity();
  if (!self || disposed_ || generation != conversationGeneration_) co_return;
  const std::shared_ptr<ChatApi> api = api_;
  const ChatResult<ChatMessagePage> page = co_await api->loadMessagePage(thread, 0);
  if (!self || disposed_ || generation != conversationGeneration_) co_return;
  if (!page.ok()) {
    // What is shown stays; the next reconnect or opening tries again.
    log(QStringLiteral("reloading the open conversation failed: ") + page.error);
    co_return;
  }
  QList<ChatMessage> fresh;
  // What the newest page has and the screen has not was missed while the channel was down.
  for (const ChatMessage& m : std::as_const(page.value->messages)) {
    if (!listHolds(messages_, m)) fresh << m;
  }
  const bool shownAny = std::any_of(messages_.begin(), messages_.end(), [](const ChatMessage& m) { return !isLocalEcho(m); });
  QList<ChatMessage> list;
  // A page with nothing on it that is already shown, and more history behind it, means a gap of
  // unknown size between the two. If even one message overlaps there is no gap: with 4 new ones
  // out of 30 only the 4 are added, and the offset grows by 4.
  if (shownAny && page.value->hasMore && fresh.size() == page.value->messages.size()) {
    // More arrived during the outage than a page holds: the conversation starts again from
    // the newest page (and the agent's echoes still waiting for their copies).
    list = page.value->messages;
    for (const ChatMessage& m : std::as_const(messages_)) {
      if (isLocalEcho(m)) list << m;
    }
    historyOffset_ = int(page.value->messages.size());
    hasMoreMessages_ = true;
  } else {
    // Nothing was missed, so neither the list nor the view is touched.
    if (fresh.isEmpty()) co_return;
    list = messages_ + fresh;
    historyOffset_ += int(fresh.size());
  }
  sortByTime(list);
  messages_ = list;
  Q_EMIT changed();
  markOpenConversationRead();
}

void ChatService::reloadAfterReconnect() {
  if (disposed_) return;
  log(QStringLiteral("the channel is back — loading the chats again"));
  if (identity_ && api_) {
    // The two loads run side by side. If the reloaded list no longer holds the open conversation,
    // loadThreads resets it, and the generation makes reloadConversation drop its page.
    QCoro::connect(loadThreads(), this, [] {});
    QCoro::connect(reloadConversation(), this, [] {});
  }
  if (teamChat_) teamChat_->reloadOpenRoom();
}

QCoro::Task<void> ChatService::selectThreadById(QString threadId) {
  if (disposed_) co_return;
  QPointer<ChatService> self(this);
  // The handler brings the chat on screen and is foreign code, so the guards are tested after it.
  // An empty id ends there: the chat is opened without choosing a conversation.
  if (onOpenChat) onOpenChat();
  if (!self || disposed_ || threadId.isEmpty()) co_return;
  if (isTeamNotificationId(threadId)) {
    if (const std::optional<TeamChatTarget> target = TeamChatContract::parseNotificationId(threadId); target && teamChat_) {
      teamChat_->openFromNotification(*target);
    }
    co_return;
  }
  for (const ChatThread& t : std::as_const(threads_)) {
    if (t.id != threadId) continue;
    pendingThreadId_.clear();
    // selectThread takes its own copy of the entry, and the loop ends with it: threads_ may have
    // been replaced during the wait, so it must not go on.
    co_await selectThread(t);
    co_return;
  }
  // The list may not be loaded yet, for example when a notification is clicked early. loadThreads
  // picks the id up when its page is in.
  pendingThreadId_ = threadId;
}

void ChatService::clearSelection() {
  selectedThread_.reset();
  resetConversation();
  Q_EMIT changed();
}

QCoro::Task<int> ChatService::loadOlderMessages() {
  // Adds one older page to the open conversation and returns how many messages were really new on
  // screen; 0 also stands for "skipped", "failed" and "dropped".
  if (disposed_ || !selectedThread_ || isLoadingMessages_ || isLoadingOlder_ || !hasMoreMessages_) {
    // The thread id names the customer: the line says only whether one is open.
    log(QStringLiteral("loadOlderMessages skipped (thread=%1 loadingMessages=%2 loadingOlder=%3 hasMore=%4)")
            .arg(selectedThread_ ? QStringLiteral("open") : QStringLiteral("null"), isLoadingMessages_ ? "true" : "false",
                 isLoadingOlder_ ? "true" : "false", hasMoreMessages_ ? "true" : "false"));
    co_return 0;
  }
  QPointer<ChatService> self(this);
  const ChatThread thread = *selectedThread_;
  const quint64 generation = conversationGeneration_;
  co_await ensureIdentity();
  if (!self || disposed_ || generation != conversationGeneration_) co_return 0;
  isLoadingOlder_ = true;
  Q_EMIT changed();

  const std::shared_ptr<ChatApi> api = api_;
  const ChatResult<ChatMessagePage> page = co_await api->loadMessagePage(thread, historyOffset_);
  if (!self || disposed_) co_return 0;
  if (generation != conversationGeneration_) {
    log(QStringLiteral("an older history page arrived for a conversation that is no longer open — dropped"));
    // isLoadingOlder_ is not reset here: resetConversation has done so, and the flag may already
    // belong to the next conversation.
    co_return 0;
  }
  if (!page.ok()) {
    error_ = kOlderFailedPrefix + page.error;
    isLoadingOlder_ = false;
    Q_EMIT changed();
    co_return 0;
  }
  hasMoreMessages_ = page.value->hasMore;
  // An empty page ends the paging even if the server says there is more; the offset would not
  // move, and the same request would be repeated for ever.
  if (page.value->messages.isEmpty()) {
    hasMoreMessages_ = false;
    isLoadingOlder_ = false;
    Q_EMIT changed();
    co_return 0;
  }
  // Grows by the whole page, including messages that are already shown, because the server counts
  // them as well. With 30 received and 2 of them known, the offset moves by 30 and the result is
  // 28.
  historyOffset_ += int(page.value->messages.size());
  // A message already shown is never shown twice (whole ids; a live message against its
  // history entry by its second, sender and text).
  QList<ChatMessage> kept;
  for (const ChatMessage& m : std::as_const(page.value->messages)) {
    if (!listHolds(messages_, m)) kept << m;
  }
  if (kept.isEmpty()) {
    isLoadingOlder_ = false;
    Q_EMIT changed();
    co_return 0;
  }
  // The older page goes in front, so that on equal times the stable sort leaves its messages
  // before the ones already shown.
  QList<ChatMessage> list = kept + messages_;
  sortByTime(list);
  messages_ = list;
  isLoadingOlder_ = false;
  Q_EMIT changed();
  co_return int(kept.size());
}

bool ChatService::emitReadReceipt(const ChatThread& thread) {
  if (!identity_ || identity_->extension.isEmpty() || identity_->domain.isEmpty()) return false;
  // Only an assigned agent (or anyone on an unassigned conversation) marks it read.
  if (!thread.assignedAgents.isEmpty() && !isIdentityAssigned(thread, *identity_)) return false;
  // Stored by conversation id, so that applyLocalRead can overrule an unread count from a page the
  // server made before it knew of this receipt.
  localReadAt_.insert(thread.id, now_());
  emitChat(QStringLiteral("communicate"),
           ChatContractMapper::buildReadReceipt(assignedEntryFor(thread, *identity_), *identity_, teamChats_, thread));
  // With no unread messages there is no count to clear. True says that the agent was allowed to
  // mark the conversation, not that a number changed.
  if (thread.unreadCount <= 0) return true;
  if (selectedThread_ && isSameConversation(*selectedThread_, thread)) selectedThread_->unreadCount = 0;
  QList<ChatThread> list = threads_;
  for (ChatThread& t : list) {
    if (!isSameConversation(t, thread)) continue;
    t.unreadCount = 0;
    threads_ = list;
    break;
  }
  return true;
}

bool ChatService::entryNamesIdentity(const QString& entry, const ChatIdentity& identity) {
  // Both sides are cleaned and put in lower case before comparing. An entry names the agent by the
  // full key, by the extension alone or in front of "-agent-", or by the e-mail as a whole part.
  const QString e = cleanEntry(entry).toLower();
  if (e.isEmpty()) return false;
  if (e == cleanEntry(identity.agentKey()).toLower()) return true;
  const QString ext = identity.extension.trimmed().toLower();
  // The separator belongs to the test: for extension 12, "12" and "12-Agent-ann" match, while
  // "112" and "123-Agent-ann" do not.
  if (!ext.isEmpty() && (e == ext || e.startsWith(ext + QStringLiteral("-agent-")))) return true;
  const QString mail = cleanEntry(identity.email).toLower();
  return !mail.isEmpty() && hasPart(e, mail);
}

bool ChatService::isIdentityAssigned(const ChatThread& thread, const ChatIdentity& identity) {
  return std::any_of(thread.assignedAgents.begin(), thread.assignedAgents.end(),
                     [&identity](const QString& entry) { return entryNamesIdentity(entry, identity); });
}

std::optional<QString> ChatService::assignedEntryFor(const ChatThread& thread, const ChatIdentity& identity) {
  for (const QString& entry : thread.assignedAgents) {
    // Returned cleaned but with its letters as they were: this text goes to the server as
    // agent_key in the read receipt, in the form in which the conversation names the agent.
    if (entryNamesIdentity(entry, identity)) return cleanEntry(entry);
  }
  return std::nullopt;
}

bool ChatService::isTeamNotificationId(const QString& id) { return id.startsWith(QLatin1String("team:")); }

QString ChatService::cleanMessage(const QString& text) {
  // Removing ";" can join two dashes the first pass left: the server's rule runs once more on
  // what it receives, so the text is cleaned until it stays the same.
  QString current = ChatContractMapper::sanitizeMessage(text);
  // With "-;-" the first pass finds no double dash and removes the ";", which leaves "--"; the
  // next pass removes that, and the result is empty. The loop ends because each pass that changes
  // the text makes it shorter.
  for (;;) {
    const QString next = ChatContractMapper::sanitizeMessage(current);
    if (next == current) return current;
    current = next;
  }
}

bool ChatService::mayWrite(const ChatThread& thread) const {
  // Without the owner rule anyone may write. With it, the agent has to be assigned to the
  // conversation or work in one of the manager modes.
  return !permissions_.enableOwnerManagerAssign || (identity_ && isIdentityAssigned(thread, *identity_)) ||
         isManagerMode(permissions_);
}

QString ChatService::refusalText(const ChatThread& thread) const {
  return thread.assignedAgents.isEmpty() ? kMustBeAssignedText : kNotAssignedText;
}

ChatMessage ChatService::localEcho(const QString& text, const std::optional<ChatAttachment>& attachment) {
  const QDateTime now = now_();
  // Microseconds since the epoch; two echoes within one of them still get two ids.
  lastEchoMicros_ = std::max(now.toMSecsSinceEpoch() * 1000, lastEchoMicros_ + 1);
  ChatMessage echo;
  // The prefix is what isLocalEcho and sameMessage recognise an echo by, and what keeps its id
  // apart from the ids made for server messages. Two echoes with the clock at 1000 ms get 1000000
  // and 1000001.
  echo.id = QStringLiteral("local_") + QString::number(lastEchoMicros_);
  // The caller must have checked that identity_ is set. The sender has to be the extension, since
  // mergeIntoOpen compares it with the sender of the server's copy.
  echo.senderKey = identity_->extension;
  echo.senderName = identity_->agentName;
  echo.role = ChatMessageRole::agent;
  echo.text = text;
  echo.time = now;
  echo.attachment = attachment;
  return echo;
}

bool ChatService::sendMessage(const QString& text, const QList<ChatAttachment>& attachments) {
  if (disposed_ || !identity_ || !selectedThread_) return false;
  const ChatThread thread = *selectedThread_;
  // The text is cleaned before it is tested: one that consists only of removed characters counts
  // as empty, the length limit applies to what is really sent, and the echo has the same text as
  // the server's copy, or the two would not be matched.
  const QString clean = cleanMessage(text);
  if (clean.isEmpty() && attachments.isEmpty()) return false;
  if (clean.size() > kMaxMessageLength) {
    error_ = kTooLongText;
    Q_EMIT changed();
    return false;
  }
  if (!mayWrite(thread)) {
    error_ = refusalText(thread);
    Q_EMIT changed();
    return false;
  }
  if (!emitChat(thread.channel.sendEvent(), ChatContractMapper::buildSendPayload(*identity_, clean, permissions_, thread, attachments))) {
    error_ = kNotConnectedText;  // nothing is queued
    Q_EMIT changed();
    return false;
  }
  error_.clear();
  // Added only after the request has left. The echo shows the first attachment even when several
  // were sent, and it does not move historyOffset_.
  messages_.append(localEcho(clean, attachments.isEmpty() ? std::nullopt : std::optional<ChatAttachment>(attachments.first())));
  ChatThread preview = thread;
  preview.lastMessage = attachments.isEmpty() ? clean : kAttachmentSent;
  // The new date lifts the conversation to the top of the list when upsertThread sorts.
  preview.updatedAt = now_();
  upsertThread(preview);
  Q_EMIT changed();
  return true;
}

ChatService::QuickReplyOutcome ChatService::sendQuickReply(const QString& threadId, const QString& text) {
  if (disposed_) return QuickReplyOutcome::unavailable;
  // Team rooms share the reply field of the notifications; the prefix of the id decides which side
  // answers.
  if (isTeamNotificationId(threadId)) return sendTeamQuickReply(threadId, text);
  if (!identity_) return QuickReplyOutcome::unavailable;
  const QString clean = cleanMessage(text);
  if (clean.isEmpty()) return QuickReplyOutcome::empty;
  if (clean.size() > kMaxMessageLength) return QuickReplyOutcome::tooLong;
  std::optional<ChatThread> listed;
  for (const ChatThread& t : std::as_const(threads_)) {
    // A reply can go to a conversation that is not open, so it is looked up in the list. Problems
    // are returned as an outcome and error_ is left alone, because the caller is a notification
    // and not the chat screen.
    if (t.id == threadId) {
      listed = t;
      break;
    }
  }
  if (!listed) return QuickReplyOutcome::notListed;
  if (permissions_.enableOwnerManagerAssign && !isIdentityAssigned(*listed, *identity_) && !isManagerMode(permissions_)) {
    return QuickReplyOutcome::notAssigned;
  }
  if (!emitChat(listed->channel.sendEvent(), ChatContractMapper::buildSendPayload(*identity_, clean, permissions_, *listed))) {
    return QuickReplyOutcome::channelDown;
  }
  // The open conversation shows it at once; the server's copy replaces the echo.
  if (selectedThread_ && selectedThread_->id == threadId) messages_.append(localEcho(clean, std::nullopt));
  ChatThread preview = *listed;
  preview.lastMessage = clean;
  preview.updatedAt = now_();
  upsertThread(preview);
  Q_EMIT changed();
  return QuickReplyOutcome::sent;
}

// ---------------------------------------------------------------------------------------
// Actions on the open conversation
// ---------------------------------------------------------------------------------------

bool ChatService::assignSelectedThread(const QList<ChatAgent>& agents, bool take) {
  if (disposed_ || !identity_ || !selectedThread_) return false;
  const ChatThread thread = *selectedThread_;
  const ChatIdentity& me = *identity_;
  // The checks run from cheap to final: somebody to assign to, the right to write, the rule about
  // oneself, and at last the sending. Each refusal sets a text for the screen and leaves the
  // conversation as it was.
  if (agents.isEmpty()) {
    error_ = kNoAgentText;
    Q_EMIT changed();
    return false;
  }
  if (!mayWrite(thread)) {
    error_ = refusalText(thread);
    Q_EMIT changed();
    return false;
  }
  // E-mails count only when both sides have one: two agents without an address are not the same.
  const bool self = std::any_of(agents.begin(), agents.end(), [&me](const ChatAgent& a) {
    return (!me.extension.isEmpty() && (a.extension == me.extension || a.transferKey() == me.extension)) ||
           (!me.email.isEmpty() && a.email == me.email);
  });
  // Under the owner rule only the manager modes may assign a conversation to themselves, so taking
  // one is refused to other agents here as well.
  if (permissions_.enableOwnerManagerAssign && self && !isManagerMode(permissions_)) {
    error_ = kSelfAssignText;
    Q_EMIT changed();
    return false;
  }
  QStringList keys;
  QStringList fullKeys;
  for (const ChatAgent& a : agents) {
    keys << a.transferKey();
    const QString full = a.fullAssignedKey();
    // Agents without a full key are left out of this list, so it can be shorter than keys; the two
    // must not be matched up by position.
    if (!full.trimmed().isEmpty()) fullKeys << full;
  }
  // The request has room for one name, so the first chosen agent's is used. The empty list was
  // refused above, which first() needs.
  const ChatAgent& first = agents.first();
  if (!emitChat(QStringLiteral("communicate"), ChatContractMapper::buildAssignPayload(keys, first.firstname, fullKeys, me, first.lastname,
                                                                                      permissions_, take, thread))) {
    error_ = kNotConnectedText;
    Q_EMIT changed();
    return false;
  }
  // Shown at once; the server's "queue_update" brings its own state later.
  const QStringList assignment = fullKeys.isEmpty() ? keys : fullKeys;
  ChatThread next = thread;
  next.roomStatus = ChatRoomStatus::active;
  next.assignedAgents = assignment;
  // The raw record is changed along with the fields, so that the two do not contradict each other
  // until the server's own state arrives.
  next.raw.insert(QStringLiteral("assigned_agent"), assignment);
  next.raw.insert(QStringLiteral("allocated_room"), QStringLiteral("ACTIVE"));
  selectedThread_ = next;
  upsertThread(next);
  error_.clear();
  Q_EMIT changed();
  return true;
}

bool ChatService::takeSelectedThread() {
  if (disposed_ || !identity_) return false;
  const ChatIdentity& me = *identity_;
  std::optional<ChatAgent> own;
  // The agent's own row in the list is used when there is one, as it may hold more than the
  // identity does.
  for (const ChatAgent& a : std::as_const(agents_)) {
    if ((!me.extension.isEmpty() && (a.extension == me.extension || a.transferKey() == me.extension)) ||
        (!me.email.isEmpty() && a.email == me.email)) {
      own = a;
      break;
    }
  }
  // Without a row, one is made from the identity. The whole name goes where agentForMessage puts
  // the first name, and the last name stays empty.
  if (!own) own = ChatAgent{me.extension, me.extension, me.email, me.agentName, QString(), QString(), me.domain};
  // Taking is an assignment to oneself: the same checks apply, and only the take flag in the
  // request differs.
  return assignSelectedThread({*own}, true);
}

void ChatService::resolveSelectedThread() {
  if (disposed_ || !identity_ || !selectedThread_) return;
  const ChatThread thread = *selectedThread_;
  // Resolving asks for the agent's own full key in the assignment, not just a mention.
  const bool allowed = !permissions_.enableOwnerManagerAssign || thread.assignedAgents.contains(identity_->agentKey()) ||
                       isManagerMode(permissions_);
  if (!allowed) {
    error_ = refusalText(thread);
    Q_EMIT changed();
    return;
  }
  // A request that never left is not shown as done: the conversation stays open.
  if (!emitChat(QStringLiteral("communicate"), ChatContractMapper::buildResolvePayload(*identity_, permissions_, thread))) {
    error_ = kNotConnectedText;
    Q_EMIT changed();
    return;
  }
  // The list entry is marked closed and kept, while the conversation on screen is left altogether.
  ChatThread closed = thread;
  closed.roomStatus = ChatRoomStatus::closed;
  upsertThread(closed);
  selectedThread_.reset();
  resetConversation();
  Q_EMIT changed();
}

void ChatService::emitTyping() {
  if (disposed_ || !identity_ || !selectedThread_) return;
  const QDateTime now = now_();
  // At most one typing event per kTypingThrottleMs for the same conversation; after a change to
  // another one the next keystroke is reported at once.
  if (selectedThread_->id == lastTypingThreadId_ && lastTypingAt_.msecsTo(now) < kTypingThrottleMs) return;
  emitChat(QStringLiteral("communicate"), ChatContractMapper::buildTyping(*identity_, *selectedThread_));
  lastTypingThreadId_ = selectedThread_->id;
  lastTypingAt_ = now;
}

void ChatService::setSearchTerm(const QString& text) {
  searchTerm_ = text;
  Q_EMIT changed();
}

void ChatService::runGlobalSearch(const QString& text) {
  if (!identity_) return;
  searchTerm_ = text;
  emitChat(QStringLiteral("communicate"), ChatContractMapper::buildGlobalSearch(text));
  Q_EMIT changed();
}

QCoro::Task<ChatResult<bool>> ChatService::requestCsvExport() {
  // When something is missing the answer is a success holding false, not a failure: there is no
  // error text to show, only the fact that nothing was requested.
  if (disposed_ || !identity_ || !selectedThread_ || !api_) co_return ChatResult<bool>::success(false);
  const std::shared_ptr<ChatApi> api = api_;
  co_return co_await api->requestCsvExport(*identity_, *selectedThread_);
}

QByteArray ChatService::conversationCsv(const QList<ChatMessage>& messages) {
  QString out = QStringLiteral("\"Time\",\"Sender\",\"Role\",\"Message\",\"Attachment\"\r\n");
  for (const ChatMessage& m : messages) {
    // A local time written as ISO text has no offset. After the conversion the offset is fixed and
    // shows in the text, as in 10:00:00+02:00, so the exported time stays unambiguous elsewhere.
    const QDateTime at = m.time.toOffsetFromUtc(m.time.offsetFromUtc());
    QString attachment;
    // The address of the file when it has one, else its name.
    if (m.attachment) attachment = m.attachment->url.value_or(m.attachment->name);
    out += csvField(at.toString(Qt::ISODate), false) + QLatin1Char(',') + csvField(m.senderName, true) + QLatin1Char(',') +
           csvField(roleName(m.role), false) + QLatin1Char(',') + csvField(m.text, true) + QLatin1Char(',') +
           csvField(attachment, true) + QStringLiteral("\r\n");
  }
  // With the byte-order mark spreadsheets read the file as UTF-8.
  return QByteArrayLiteral("\xEF\xBB\xBF") + out.toUtf8();
}

QCoro::Task<ChatResult<int>> ChatService::exportConversationCsv(QString path) {
  // Reads the history again from the server into a list of its own. The messages on screen, their
  // offset and their flags are not touched, so the agent can go on working meanwhile.
  if (disposed_ || !selectedThread_) co_return ChatResult<int>::failure(QStringLiteral("No conversation is open."));
  if (path.trimmed().isEmpty()) co_return ChatResult<int>::failure(QStringLiteral("No file was chosen."));
  QPointer<ChatService> self(this);
  // Copied before the first wait: the agent may open another conversation during the export, and
  // the file still holds the one it was started for.
  const ChatThread thread = *selectedThread_;
  co_await ensureIdentity();
  if (!self || disposed_) co_return ChatResult<int>::failure(QStringLiteral("Chat was closed."));
  const std::shared_ptr<ChatApi> api = api_;
  // The whole history, newest page first, each page older than the one before.
  QList<ChatMessage> all;
  QSet<QString> seen;
  int offset = 0;
  // The upper limit keeps the export from running without end if the server goes on reporting more
  // pages.
  for (int pageNo = 0; pageNo < kExportMaxPages; ++pageNo) {
    const ChatResult<ChatMessagePage> page = co_await api->loadMessagePage(thread, offset);
    if (!self || disposed_) co_return ChatResult<int>::failure(QStringLiteral("Chat was closed."));
    if (!page.ok()) co_return ChatResult<int>::failure(kHistoryFailedPrefix + page.error);
    for (const ChatMessage& m : std::as_const(page.value->messages)) {
      // A message that arrives during the export pushes the others one place back, so a page can
      // repeat the end of the one before. These are all history entries, so the id is enough to
      // tell them apart.
      if (!seen.contains(m.id)) {
        seen.insert(m.id);
        all << m;
      }
    }
    offset += int(page.value->messages.size());
    // The offset has to move for the loop to make progress, so an empty page ends it whatever
    // hasMore says.
    if (!page.value->hasMore || page.value->messages.isEmpty()) break;
  }
  // With no messages no file is created, and an existing one is left as it is.
  if (all.isEmpty()) co_return ChatResult<int>::success(0);
  sortByTime(all);
  // QSaveFile writes to a temporary file and puts it in place on commit. If the export fails, an
  // earlier file of that name keeps its content; a failed write shows up as a failed commit.
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) co_return ChatResult<int>::failure(file.errorString());
  file.write(conversationCsv(all));
  if (!file.commit()) co_return ChatResult<int>::failure(file.errorString());
  log(QStringLiteral("exported %1 messages of a conversation as CSV").arg(all.size()));
  co_return ChatResult<int>::success(int(all.size()));
}

bool ChatService::saveChatSettings(const QString& brain, bool aiEnabled, const QString& aiProvider, const QString& alertEmail,
                                   const QString& chatgptToken, bool emailAlertsEnabled, const QString& geminiToken) {
  if (disposed_) return false;
  // A token field left empty keeps the stored token, here and on the server (which stores
  // what it is sent): an empty field never deletes a tenant's key.
  const QString gemini = geminiToken.isEmpty() ? settings_.gemini : geminiToken;
  const QString chatgpt = chatgptToken.isEmpty() ? settings_.chatgpt : chatgptToken;
  if (!emitChat(QStringLiteral("communicate"), ChatContractMapper::buildSettingsSave(alertEmail, emailAlertsEnabled, aiProvider, gemini,
                                                                                    chatgpt, brain, aiEnabled))) {
    return false;
  }
  // The local settings change only after the request has left, so the form does not show values
  // that were never sent.
  ChatSettings next;
  next.email = alertEmail;
  next.emailAlertsEnabled = emailAlertsEnabled;
  next.aiProvider = aiProvider;
  next.gemini = gemini;
  next.chatgpt = chatgpt;
  next.brain = brain;
  next.aiEnabled = aiEnabled;
  // The server's original record is carried over unchanged; only the fields of the form are new.
  next.raw = settings_.raw;
  settings_ = next;
  Q_EMIT changed();
  return true;
}

std::optional<ChatAgent> ChatService::agentForMessage(const ChatMessage& message) const {
  if (message.role != ChatMessageRole::agent) return std::nullopt;
  const QString key = message.senderKey.trimmed();
  const QString name = message.senderName.trimmed();
  for (const ChatAgent& a : agents_) {
    // The key and the name are both tried, because either may hold the value by which the agent is
    // known.
    if (a.matchesAssignedValue(key) || a.matchesAssignedValue(name)) return a;
  }
  // The agent's own messages can be attributed even when the agents' list is not loaded or lacks
  // the agent: a row is built from the identity, with the first word of the name as first name and
  // the rest as last name.
  if (identity_ && !identity_->extension.isEmpty() && (key == identity_->extension || name == identity_->extension)) {
    static const QRegularExpression space(QStringLiteral("\\s+"));
    QStringList words = identity_->agentName.trimmed().split(space, Qt::SkipEmptyParts);
    const QString firstname = words.isEmpty() ? QString() : words.takeFirst();
    return ChatAgent{identity_->extension, identity_->extension, identity_->email, firstname, words.join(QLatin1Char(' ')),
                     QString(), identity_->domain};
  }
  return std::nullopt;
}

bool ChatService::isAgentOnline(const ChatAgent& agent) const {
  // Either of the agent's two extensions is enough. Empty ones are excluded, as the online list
  // may hold an empty text.
  return (!agent.extension.isEmpty() && onlineAgents_.contains(agent.extension)) ||
         (!agent.extension2.isEmpty() && onlineAgents_.contains(agent.extension2));
}

// ---------------------------------------------------------------------------------------
// Window flags and team chat
// ---------------------------------------------------------------------------------------

void ChatService::setChatVisible(bool visible) {
  // The flag is set first, because both calls that follow read it: team chat through its hook, and
  // markOpenConversationRead through isConversationOnScreen. The setters for window visibility and
  // focus keep the same order.
  isChatVisible_ = visible;
  if (teamChat_) teamChat_->handleVisibilityChanged();
  markOpenConversationRead();
}

void ChatService::setWindowVisible(bool visible) {
  isWindowVisible_ = visible;
  if (teamChat_) teamChat_->handleVisibilityChanged();
  markOpenConversationRead();
}

void ChatService::setWindowFocused(bool focused) {
  isWindowFocused_ = focused;
  if (teamChat_) teamChat_->handleVisibilityChanged();
  markOpenConversationRead();
}

// A reply typed into a team room's notification: the room must be listed; the reasons a text
// does not go out are those of the room's composer.
ChatService::QuickReplyOutcome ChatService::sendTeamQuickReply(const QString& threadId, const QString& text) {
  const std::optional<TeamChatTarget> target = TeamChatContract::parseNotificationId(threadId);
  if (!teamChat_ || !target) return QuickReplyOutcome::unavailable;
  const QList<TeamChatGroup> rooms = teamChat_->groups();
  if (std::none_of(rooms.begin(), rooms.end(), [&](const TeamChatGroup& g) { return g.id == target->id; })) {
    return QuickReplyOutcome::notListed;
  }
  // The length is taken from the text as typed, unlike in sendQuickReply, which measures the
  // cleaned text.
  if (text.size() > TeamChatService::kMaxMessageLength) return QuickReplyOutcome::tooLong;
  if (ChatContractMapper::sanitizeMessage(text).isEmpty()) return QuickReplyOutcome::empty;
  // Tested here so that a lost connection gets its own outcome. If sendToRoom still refuses the
  // text, only "unavailable" is left to report.
  if (!socket_ || !socket_->isConnected()) return QuickReplyOutcome::channelDown;
  return teamChat_->sendToRoom(target->id, text) ? QuickReplyOutcome::sent : QuickReplyOutcome::unavailable;
}

}  // namespace tesmo
