#include "tesmo_desktop/features/chat/services/chat_service.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <climits>

#include "platform/log.h"
#include "tesmo_desktop/core/alerting/notification_service.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_status_source.h"
#include "tesmo_desktop/features/chat/models/chat_values.h"
#include "tesmo_desktop/features/chat/services/chat_api.h"
#include "tesmo_desktop/features/chat/services/chat_contract_mapper.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("ChatService"));

bool isMap(const QVariant& v) { return v.typeId() == QMetaType::QVariantMap; }
bool isList(const QVariant& v) { return v.typeId() == QMetaType::QVariantList || v.typeId() == QMetaType::QStringList; }

// A map, or a text holding a JSON object; anything else is empty.
QVariantMap coerceMap(const QVariant& v) {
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
  if (isAbsent(item)) return {};
  if (!isMap(item)) return {chatText(item).trimmed()};
  static const char* const keys[] = {"pageId", "page_id", "appId", "appid", "id", "uid", "ourNumber", "number", "phone"};
  const QVariantMap map = item.toMap();
  QStringList out;
  bool named = false;
  for (const char* key : keys) {
    const QVariant v = map.value(QLatin1String(key));
    if (isAbsent(v)) continue;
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

qint64 timeKey(const ChatThread& t) { return t.updatedAt ? t.updatedAt->toMSecsSinceEpoch() : 0; }

}  // namespace

ChatService::ChatService(NotificationService* notifications, SipStatusSource* sip, SocketService* socket, QObject* parent)
    : QObject(parent), notifications_(notifications), sip_(sip), socket_(socket) {
  if (!socket) return;
  isSocketConnected_ = socket->isConnected();
  // The customer handler subscribes first: for each event it runs before team chat's.
  subscriptions_ << connect(socket, &SocketService::chatEvent, this, &ChatService::handleSocketEvent);
  subscriptions_ << connect(socket, &SocketService::changed, this, &ChatService::handleSocketConnectionChange);
  // Every connect registers the agent again: the server forgets it with the connection. The
  // channel's connect event is used rather than the change of its state: a new connection
  // after a tear-down (the late start-up identity) shows no change of state.
  subscriptions_ << connect(socket, &SocketService::channelConnected, this, [this] {
    if (disposed_) return;
    isSocketConnected_ = true;
    emitRegistration();
  });
}

ChatService::~ChatService() { dispose(); }

void ChatService::dispose() {
  if (disposed_) return;
  disposed_ = true;
  for (const auto& c : std::as_const(subscriptions_)) disconnect(c);
  subscriptions_.clear();
  stopTypingTimers();
  ++listGeneration_;
}

void ChatService::stopTypingTimers() {
  for (const auto& timer : std::as_const(typingTimers_)) timer->stop();
  typingTimers_.clear();
}

void ChatService::clear() {
  identity_.reset();
  api_.reset();
  threads_.clear();
  selectedThread_.reset();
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
  ++listGeneration_;
  Q_EMIT changed();
}

// ---------------------------------------------------------------------------------------
// The channel
// ---------------------------------------------------------------------------------------

void ChatService::emitChat(const QString& event, const OrderedJson& payload) {
  if (socket_) socket_->emitChatEvent(event, payload);
}

void ChatService::emitRegistration() {
  if (!identity_ || !identity_->isUsable()) return;
  emitChat(QStringLiteral("communicate"), ChatContractMapper::buildAgentLogin(*identity_));
  emitChat(QStringLiteral("communicate"), ChatContractMapper::buildQueueJoin(*identity_));
}

void ChatService::handleSocketConnectionChange() {
  if (disposed_ || !socket_) return;
  const bool connected = socket_->isConnected();
  if (connected == isSocketConnected_) return;
  isSocketConnected_ = connected;
  Q_EMIT changed();
}

void ChatService::handleSocketEvent(const QVariantMap& event) {
  if (disposed_) return;
  const QString name = chatText(event.value(QStringLiteral("event")));
  const QVariant data = event.value(QStringLiteral("data"));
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
    permissions_.enableOwnerManagerAssign = ChatPermissions::parseBool(map.value(QStringLiteral("enableOwner")));
    permissions_.enableEveryAgentQueue = ChatPermissions::parseBool(map.value(QStringLiteral("enableEveryAgentQ")));
    permissions_.enableRoundRobin = ChatPermissions::parseBool(map.value(QStringLiteral("enableRoundRobin")));
    if (const auto sound = ChatPermissions::parseDefaultChatSound(map.value(QStringLiteral("defaultChatSound")))) {
      permissions_.defaultChatSound = *sound;
    }
    Q_EMIT changed();
  } else if (name == QLatin1String("queue_listener") || name == QLatin1String("queue_updatedata")) {
    return;
  } else if (name == QLatin1String("queueError")) {
    if (!isMap(data)) return;
    const QVariantMap map = data.toMap();
    if (chatText(map.value(QStringLiteral("type"))) == QLatin1String("updategroupchat")) return;  // team chat's
    if (const auto v = ChatPermissions::parseNullableBool(map.value(QStringLiteral("enableOwnerManagerAssign")))) {
      permissions_.enableOwnerManagerAssign = *v;
    }
    if (const auto v = ChatPermissions::parseNullableBool(map.value(QStringLiteral("enableEveryAgentQ")))) {
      permissions_.enableEveryAgentQueue = *v;
    }
    if (const auto v = ChatPermissions::parseNullableBool(map.value(QStringLiteral("enableRoundRobin")))) {
      permissions_.enableRoundRobin = *v;
    }
    if (const auto sound = ChatPermissions::parseDefaultChatSound(map.value(QStringLiteral("defaultChatSound")))) {
      permissions_.defaultChatSound = *sound;
    }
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
    if (*mode >= INT_MIN && *mode <= INT_MAX) permissions_.permissionMode = int(*mode);
  }
  // Only an account with extension and domain answers: a join without them would register a
  // nameless agent.
  if (identity_ && identity_->isUsable()) {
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
    if (!items.isEmpty() && isList(items.first())) items = items.first().toList();
  } else {
    items = {data};
  }
  QStringList agents;
  for (const QVariant& item : std::as_const(items)) agents << chatText(item);
  onlineAgents_ = agents;
}

bool ChatService::handleTyping(const QVariant& data) {
  if (!isMap(data) || !selectedThread_) return false;
  const QVariantMap map = data.toMap();
  if (chatText(map.value(QStringLiteral("id"))) != selectedThread_->clientId) return false;
  const QString user = chatText(map.value(QStringLiteral("username")));
  if (user.isEmpty()) return false;
  if (!typingUsers_.contains(user)) typingUsers_ = typingUsers_ + QStringList{user};
  auto& timer = typingTimers_[user];
  if (!timer) timer = std::make_shared<socketio::OneShotTimer>(scheduler_);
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
  if (!isMap(data)) return;
  const std::optional<ChatChannel> channel = ChatChannel::fromQueueEvent(name);
  QVariantMap copy = data.toMap();
  if (channel && isAbsent(copy.value(QStringLiteral("messageType")))) {
    copy.insert(QStringLiteral("messageType"), channel->wireValue());
  }
  const ChatThread thread = ChatThread::fromMap(copy, channel);
  if (!thread.hasConversationIdentity()) return;
  if (name == QLatin1String("queue_update")) {
    if (applyThreadStateUpdate(thread)) Q_EMIT changed();
    return;
  }
  upsertThread(thread);
  Q_EMIT changed();
}

bool ChatService::applyThreadStateUpdate(const ChatThread& update) {
  for (qsizetype i = 0; i < threads_.size(); ++i) {
    if (!isSameConversation(threads_.at(i), update)) continue;
    ChatThread next = threads_.at(i);
    QVariantMap raw = next.raw;
    for (auto it = update.raw.begin(); it != update.raw.end(); ++it) raw.insert(it.key(), it.value());
    next.unreadCount = update.unreadCount;
    next.roomStatus = update.roomStatus;
    next.assignedAgents = update.assignedAgents;
    next.seen = update.seen;
    next.raw = raw;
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
  if (a.channel != b.channel) return false;
  switch (a.channel) {
    case ChatChannel::facebook:
    case ChatChannel::telnyx:
    case ChatChannel::twilio:
      return !a.email.isEmpty() && a.email == b.email;
    case ChatChannel::whatsapp:
    case ChatChannel::telegram:
    case ChatChannel::line:
      return a.clientId == b.clientId && a.email == b.email;
    case ChatChannel::website:
      break;
  }
  return a.clientId == b.clientId || a.id == b.id;
}

ChatThread ChatService::mergeIncoming(const ChatThread& existing, const ChatThread& incoming) {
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
  if (isLoading_ || disposed_) co_return;
  QPointer<ChatService> self(this);
  const ChatIdentity identity = co_await ChatIdentity::load(sip_.data());
  if (!self || disposed_) co_return;
  identity_ = identity;
  if (!identity_->extension.isEmpty() && !identity_->domain.isEmpty()) {
    api_ = std::make_shared<ChatApi>(identity_->domain);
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
    if (!identity_) identity_ = loaded;
  }
  const ChatIdentity identity = *identity_;
  if (identity.extension.isEmpty() || identity.domain.isEmpty()) co_return;
  if (!api_) api_ = std::make_shared<ChatApi>(identity.domain);
  const std::shared_ptr<ChatApi> api = api_;
  const quint64 generation = ++listGeneration_;
  isLoading_ = true;
  error_.clear();
  threads_.clear();
  Q_EMIT changed();

  const ChatResult<ChatThreadPage> result = co_await api->loadThreadsPage(identity, teamChats_, roomFilter_.code());
  // A newer reload, a clear or the end of the service: this answer is no longer wanted.
  if (!self) co_return;
  if (generation != listGeneration_) {
    log(QStringLiteral("a thread page arrived for a list that was reloaded or cleared since — dropped"));
    co_return;
  }
  if (result.ok()) {
    QList<ChatThread> list;
    for (const ChatThread& t : std::as_const(result.value->threads)) list << applyLocalRead(t);
    threads_ = list;
    hasMoreThreads_ = result.value->hasMore;
    if (selectedThread_) {
      std::optional<ChatThread> still;
      for (const ChatThread& t : std::as_const(list)) {
        if (t.id == selectedThread_->id) {
          still = t;
          break;
        }
      }
      selectedThread_ = still;
    }
  } else {
    log(QStringLiteral("thread list failed: ") + result.error);
    error_ = kLoadFailedPrefix + result.error;
  }
  isLoading_ = false;
  Q_EMIT changed();
}

QCoro::Task<void> ChatService::loadMoreThreads() {
  if (disposed_ || !identity_ || !api_ || isLoading_ || isLoadingMore_ || !hasMoreThreads_) co_return;
  const ChatIdentity identity = *identity_;
  const std::shared_ptr<ChatApi> api = api_;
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
  loadThreads();
}

void ChatService::setTeamChats(bool all) {
  if (all == teamChats_) return;
  teamChats_ = all;
  loadThreads();
}

void ChatService::setLocalReadMark(const QString& threadId, const QDateTime& at) { localReadAt_.insert(threadId, at); }

ChatThread ChatService::applyLocalRead(const ChatThread& thread) const {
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
    if (doc.isArray() || doc.isObject()) return parseStringList(doc.toVariant());
  }
  if (text.startsWith(QLatin1Char('['))) text.remove(0, 1);
  if (text.endsWith(QLatin1Char(']'))) text.chop(1);
  for (QString piece : text.split(QLatin1Char(','))) {
    piece = piece.trimmed().remove(QLatin1Char('"'));
    if (!piece.isEmpty()) out << piece;
  }
  return out;
}

QStringList ChatService::cleanQueueIds(const QStringList& ids) {
  QStringList out;
  for (const QString& id : ids) {
    const QString t = id.trimmed();
    if (!t.isEmpty() && !out.contains(t)) out << t;
  }
  std::stable_sort(out.begin(), out.end(), extensionLessThan);
  return out;
}

void ChatService::loadSettings(const QVariantMap& data) {
  if (const auto v = ChatPermissions::parseNullableBool(data.value(QStringLiteral("enableOwnerManagerAssign")))) {
    permissions_.enableOwnerManagerAssign = *v;
  }
  if (const auto v = ChatPermissions::parseNullableBool(data.value(QStringLiteral("enableEveryAgentQ")))) {
    permissions_.enableEveryAgentQueue = *v;
  }
  if (const auto v = ChatPermissions::parseNullableBool(data.value(QStringLiteral("enableRoundRobin")))) {
    permissions_.enableRoundRobin = *v;
  }
  if (const auto sound = ChatPermissions::parseDefaultChatSound(data.value(QStringLiteral("defaultChatSound")))) {
    permissions_.defaultChatSound = *sound;
  }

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
      const QString queue = it.key().trimmed();
      if (!queue.isEmpty()) queues.insert(queue, parseStringList(it.value()));
    }
    refs.insert(channel, queues);
  }
  channelQueueRefs_ = refs;

  // The agent's own queues: the agents4 entries of the agent's identifiers.
  const QStringList uuids = parseStringList(data.value(QStringLiteral("agentuuid"))) + parseStringList(data.value(QStringLiteral("agentuuid2")));
  QStringList queues;
  const QVariant agents4 = data.value(QStringLiteral("agents4"));
  if (isList(agents4)) {
    for (const QVariant& item : agents4.toList()) {
      if (!isMap(item) || item.toMap().isEmpty()) continue;
      const QVariantMap entry = item.toMap();
      const QString uuid = entry.firstKey();
      const QString queue = chatText(entry.first()).trimmed();
      if (!queue.isEmpty() && uuids.contains(uuid)) queues << queue;
    }
  }
  assignedQueueIds_ = cleanQueueIds(queues);
  Q_EMIT changed();
}

QString ChatService::agentHost() const {
  if (identity_) return identity_->domain;
  return sip_ ? sip_->domain() : QString();
}

void ChatService::loadAgents(const QVariantList& rows) {
  const QString host = agentHost();
  QList<ChatAgent> agents;
  for (const QVariant& row : rows) {
    if (!isMap(row)) continue;
    const ChatAgent agent = ChatAgent::fromMap(row.toMap(), host);
    if (agent.transferKey().isEmpty()) continue;
    agents << agent;
  }
  std::stable_sort(agents.begin(), agents.end(),
                   [](const ChatAgent& a, const ChatAgent& b) { return extensionLessThan(a.displayExtension(), b.displayExtension()); });
  agents_ = agents;
  Q_EMIT changed();
}

void ChatService::loadAssignedQueueIds(const QStringList& queueExtensions) {
  const QStringList ids = cleanQueueIds(queueExtensions);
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
      label = chatText(m.value(QLatin1String(key))).trimmed();
      if (!label.isEmpty()) break;
    }
    if (label.isEmpty()) continue;
    for (const char* key : idKeys) {
      const QString id = chatText(m.value(QLatin1String(key))).trimmed();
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
  for (const ChatAgent& agent : agents_) {
    if (agent.matchesAssignedValue(v)) return agent.displayName();
  }
  const QStringList parts = v.split(QStringLiteral("-Agent-"));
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
  if (thread.channel == ChatChannel::facebook || thread.channel == ChatChannel::whatsapp) return true;
  if (refs->isEmpty()) return true;
  for (const QString& candidate : {thread.pageId, thread.appId, thread.ourNumber, thread.redisKey, thread.clientId, thread.email}) {
    if (!candidate.trimmed().isEmpty() && refs->contains(candidate)) return true;
  }
  return false;
}

QStringList ChatService::queueIdsForThread(const ChatThread& thread) const {
  QStringList own;
  for (const QString& id : thread.queueIds) {
    if (!id.trimmed().isEmpty() && !own.contains(id)) own << id;
  }
  QStringList matched = own;
  for (const QString& id : assignedQueueIds_) {
    if (!matched.contains(id) && queueMatchesThread(id, thread)) matched << id;
  }
  QStringList out;
  for (const QString& id : assignedQueueIds_) {
    if (matched.contains(id)) out << id;
  }
  for (const QString& id : std::as_const(matched)) {
    if (!assignedQueueIds_.contains(id)) out << id;
  }
  return out;
}

int ChatService::unreadCount() const {
  int count = 0;
  for (const QString& queue : assignedQueueIds_) {
    for (const ChatThread& thread : threads_) {
      if (thread.unreadCount > 0 && queueIdsForThread(thread).contains(queue)) ++count;
    }
  }
  return count;
}

int ChatService::totalUnreadCount() const { return unreadCount(); }

}  // namespace tesmo
