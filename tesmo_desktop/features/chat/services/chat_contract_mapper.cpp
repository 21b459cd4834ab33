/*
 * Builds the text keys that name a conversation and the JSON messages that carry them, from the
 * agent's identity, a thread and the permissions. Each key method picks its shape by channel, and
 * the build methods place these keys among fixed type codes and names. The keys look alike but
 * differ in order, separator or in which thread field they take, so one cannot stand in for
 * another. Nothing is sent or stored here; apart from the arguments, the only input is the inbox
 * number read from the preferences.
 */
#include "tesmo_desktop/features/chat/services/chat_contract_mapper.h"

#include <QRegularExpression>

#include "platform/preferences.h"

namespace tesmo {
namespace {

// Several keys use both separators: colons between the parts and a dash inside the last one, as in
// "<domain>:<channel>:<id>:<id>-<email>".
const QChar kDash = QLatin1Char('-');
const QChar kColon = QLatin1Char(':');

// Empty parts are kept, so every part holds its position: "a", "" and "c" with a dash give "a--c".
QString joined(std::initializer_list<QString> parts, QChar separator) {
  QString out;
  bool first = true;
  for (const QString& part : parts) {
    if (!first) out += separator;
    first = false;
    out += part;
  }
  return out;
}

// The customer's name with every run of white space as "/".
QString slugOf(const QString& username) {
  // Trimming comes first, so the result does not start or end with a slash: "  Jane   Doe "
  // becomes "Jane/Doe". The expression is static and is built only once.
  static const QRegularExpression space(QStringLiteral("\\s+"));
  return username.trimmed().replace(space, QStringLiteral("/"));
}

// Covers both SMS channels for roomKey and buildSendPayload. The switches in the key methods name
// the two cases themselves, so a further SMS channel has to be added there as well.
bool isSms(ChatChannel channel) { return channel == ChatChannel::telnyx || channel == ChatChannel::twilio; }

// The four permission members every agent request ends with.
void addPermissions(OrderedJson& out, const ChatPermissions& p) {
  out.set(QStringLiteral("enableEveryAgentQ"), p.enableEveryAgentQueue);
  out.set(QStringLiteral("enableOwnerManagerAssign"), p.enableOwnerManagerAssign);
  out.set(QStringLiteral("enableRoundRobin"), p.enableRoundRobin);
  out.set(QStringLiteral("defaultChatSound"), p.defaultChatSound);
}

}  // namespace

// Read afresh on each call, so a changed preference shows in the next facebook or whatsapp key.
QString ChatContractMapper::inboxNumber() { return platform::Preferences::instance().getString(kInboxNumberKey); }

// The shape is "<clientId>-<channel>-<x>-<email>-<domain>", and only x depends on the channel: the
// slug of the name for website and facebook, the email again for SMS, the client id again for the
// rest. Client 42 named "Jane Doe" on the website gives "42-<channel>-Jane/Doe-<email>-<domain>".
// The switch has no default, so a compiler can warn when a channel is added to the enum.
QString ChatContractMapper::clientKey(const ChatIdentity& identity, const ChatThread& t) {
  const QString& dom = identity.domain;
  const QString ch = t.channel.wireValue();
  switch (t.channel) {
    case ChatChannel::website:
    case ChatChannel::facebook:
      return joined({t.clientId, ch, slugOf(t.username), t.email, dom}, kDash);
    case ChatChannel::telnyx:
    case ChatChannel::twilio:
      return joined({t.clientId, ch, t.email, t.email, dom}, kDash);
    case ChatChannel::whatsapp:
    case ChatChannel::telegram:
    case ChatChannel::line:
      break;
  }
  return joined({t.clientId, ch, t.clientId, t.email, dom}, kDash);
}

// Close to clientMessageInbox but not interchangeable with it. Facebook and whatsapp leave out the
// leading domain here, and SMS ends in the username instead of the email. Website, telegram and
// line give the same text in both.
QString ChatContractMapper::conversationKey(const ChatIdentity& identity, const ChatThread& t) {
  const QString ch = t.channel.wireValue();
  switch (t.channel) {
    case ChatChannel::website:
      return clientMessageInbox(identity, t);
    case ChatChannel::facebook:
      return joined({ch, inboxNumber(), t.email}, kColon);
    case ChatChannel::whatsapp:
      return joined({ch, inboxNumber(), t.clientId + kDash + t.email}, kColon);
    case ChatChannel::telnyx:
    case ChatChannel::twilio:
      // With ourNumber 100 and username 200 the key is "<domain>:<channel>:100:100-200".
      return joined({identity.domain, ch, t.ourNumber, t.ourNumber + kDash + t.username}, kColon);
    case ChatChannel::telegram:
    case ChatChannel::line:
      break;
  }
  return joined({identity.domain, ch, t.clientId, t.clientId + kDash + t.email}, kColon);
}

// The key that the assign, resolve and CSV export requests use for a conversation. It starts with
// the domain on every channel. Website is the odd one: dashes throughout, the fixed word
// "external" in place of the channel, and the email before the client id, as in
// "<domain>-external-<email>-42".
QString ChatContractMapper::clientMessageInbox(const ChatIdentity& identity, const ChatThread& t) {
  const QString& dom = identity.domain;
  const QString ch = t.channel.wireValue();
  switch (t.channel) {
    case ChatChannel::website:
      return joined({dom, QStringLiteral("external"), t.email, t.clientId}, kDash);
    case ChatChannel::facebook:
      return joined({dom, ch, inboxNumber(), t.email}, kColon);
    case ChatChannel::whatsapp:
      return joined({dom, ch, inboxNumber(), t.clientId + kDash + t.email}, kColon);
    case ChatChannel::telnyx:
    case ChatChannel::twilio:
      return joined({dom, ch, t.ourNumber, t.ourNumber + kDash + t.email}, kColon);
    case ChatChannel::telegram:
    case ChatChannel::line:
      break;
  }
  return joined({dom, ch, t.clientId, t.clientId + kDash + t.email}, kColon);
}

// SMS keys are composed with the username at both ends, and telegram and line keys with the client
// id twice in front. Website, facebook and whatsapp use the room id the thread already carries.
QString ChatContractMapper::roomKey(const ChatThread& t) {
  const QString ch = t.channel.wireValue();
  if (isSms(t.channel)) return joined({t.username, t.ourNumber, ch, t.username}, kDash);
  if (t.channel == ChatChannel::telegram || t.channel == ChatChannel::line) return joined({t.clientId, t.clientId, ch, t.email}, kDash);
  return t.roomId;
}

// The key that ChatApi::historyPath puts into the address, returned here without any encoding. It
// holds neither domain nor channel, as the channel has its own path segment. For SMS, telegram and
// line it equals the last two parts of conversationKey, for example "100:100-200". Website puts
// the email before the client id, whatsapp the other way round.
QString ChatContractMapper::historyParam(const ChatThread& t) {
  switch (t.channel) {
    case ChatChannel::website:
      return t.email + kDash + t.clientId;
    case ChatChannel::facebook:
      return t.email;
    case ChatChannel::whatsapp:
      return t.clientId + kDash + t.email;
    case ChatChannel::telnyx:
    case ChatChannel::twilio:
      return t.ourNumber + kColon + t.ourNumber + kDash + t.username;
    case ChatChannel::telegram:
    case ChatChannel::line:
      break;
  }
  return t.clientId + kColon + t.clientId + kDash + t.email;
}

// Removes angle brackets, double dashes and semicolons wherever they stand, so "<b>hi</b> -- ok;"
// loses them while the letters between stay. A text made up only of these characters comes back
// empty, and buildSendPayload then still writes a message member, with an empty text.
QString ChatContractMapper::sanitizeMessage(const QString& text) {
  QString out = text;
  out.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
  out.remove(QStringLiteral("--"));
  out.remove(QLatin1Char(';'));
  return out.trimmed();
}

// An entry can carry the marks of a JSON list, so brackets, quotes and spaces are stripped: [
// "101" ] becomes 101. Spaces inside the entry go too. Without an assigned agent the result is
// empty, and the messages still contain their prevagent member.
QString ChatContractMapper::firstAssignedAgent(const ChatThread& thread) {
  if (thread.assignedAgents.isEmpty()) return {};
  QString out = thread.assignedAgents.first();
  out.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char('"')).remove(QLatin1Char(' '));
  return out;
}

// The JSON type follows the number of items: none gives an empty text, one gives the plain text,
// and two or more give an array. Code that reads the member back has to expect both a text and a
// list.
OrderedJson ChatContractMapper::singleOrList(const QStringList& items) {
  if (items.isEmpty()) return QString();
  if (items.size() == 1) return items.first();
  OrderedJson list = OrderedJson::array();
  for (const QString& item : items) list.append(item);
  return list;
}

// One object per file, with the base64 content beside the file's details. Without loaded bytes
// only the details are written.
OrderedJson ChatContractMapper::attachmentData(const ChatAttachment& a) {
  OrderedJson out = a.toSocketInfo();
  if (a.bytes) out.set(QStringLiteral("fileBuffer"), QString::fromLatin1(a.bytes->toBase64()));
  return out;
}

// The website form collects details and contents in two separate arrays instead of one object per
// file. None for an empty list lets buildSendPayload leave both members out altogether.
std::optional<OrderedJson> ChatContractMapper::websiteAttachmentPayload(const QList<ChatAttachment>& attachments) {
  if (attachments.isEmpty()) return std::nullopt;
  OrderedJson info = OrderedJson::array();
  OrderedJson buffers = OrderedJson::array();
  for (const ChatAttachment& a : attachments) {
    info.append(a.toSocketInfo());
    if (a.bytes) buffers.append(QString::fromLatin1(a.bytes->toBase64()));
  }
  return OrderedJson{{QStringLiteral("fileInfo"), info}, {QStringLiteral("fileBuffer"), buffers}};
}

// Builds the message in three steps: the permission members first, then either the complete
// website form, which returns early, or the shared members of the other channels followed by those
// of the one channel. The text is cleaned once at the top and used by both forms.
OrderedJson ChatContractMapper::buildSendPayload(const ChatIdentity& identity, const QString& text, const ChatPermissions& permissions,
                                                 const ChatThread& t, const QList<ChatAttachment>& attachments) {
  const QString message = sanitizeMessage(text);
  const QString& ext = identity.extension;
  const QString& dom = identity.domain;
  // The permission member is true for the modes 7 and 8 and false for any other. The permission
  // values are written here rather than through addPermissions, since in this message they come
  // first and not last.
  OrderedJson out{
      {QStringLiteral("permission"), permissions.permissionMode == 7 || permissions.permissionMode == 8},
      {QStringLiteral("prevagent"), firstAssignedAgent(t)},
      {QStringLiteral("enableEveryAgentQ"), permissions.enableEveryAgentQueue},
      {QStringLiteral("enableOwnerManagerAssign"), permissions.enableOwnerManagerAssign},
      {QStringLiteral("enableRoundRobin"), permissions.enableRoundRobin},
      {QStringLiteral("defaultChatSound"), permissions.defaultChatSound},
  };
  if (t.channel == ChatChannel::website) {
    out.set(QStringLiteral("id"), t.clientId);
    out.set(QStringLiteral("agent"), identity.username);
    out.set(QStringLiteral("agent_email"), identity.email);
    out.set(QStringLiteral("socketId"), QString());
    out.set(QStringLiteral("username"), t.username);
    out.set(QStringLiteral("useremail"), t.email);
    out.set(QStringLiteral("sender_username"), ext);
    out.set(QStringLiteral("agent_ID"), ext);
    out.set(QStringLiteral("message"), message);
    out.set(QStringLiteral("type"), 2);
    out.set(QStringLiteral("roomID"), ext);
    out.set(QStringLiteral("url"), dom);
    if (const auto files = websiteAttachmentPayload(attachments)) {
      out.set(QStringLiteral("fileInfo"), files->value(QStringLiteral("fileInfo")));
      out.set(QStringLiteral("fileBuffer"), files->value(QStringLiteral("fileBuffer")));
    }
    // Nothing below applies to the website: its files went out as fileInfo and fileBuffer, so
    // filesData must not follow, and it gets no conversation key.
    return out;
  }
  out.set(QStringLiteral("message"), message);
  out.set(QStringLiteral("roomID"), ext);
  // The thread's fields swap roles on whatsapp: the email field fills client_ID, while clientId is
  // the recipient in "to" and also the client_username further down.
  out.set(QStringLiteral("client_ID"), t.channel == ChatChannel::whatsapp ? t.email : t.clientId);
  // A customer without a name is shown by the client id, so the member is not empty as long as the
  // id is known.
  out.set(QStringLiteral("client_username"), t.username.isEmpty() ? t.clientId : t.username);
  out.set(QStringLiteral("client_email"), t.email);
  out.set(QStringLiteral("agent_ID"), ext);
  out.set(QStringLiteral("agent_username"), identity.username);
  out.set(QStringLiteral("agent_email"), identity.email);
  out.set(QStringLiteral("sender_username"), ext);
  out.set(QStringLiteral("url"), dom);
  const QString ch = t.channel.wireValue();
  switch (t.channel) {
    case ChatChannel::facebook:
      out.set(QStringLiteral("sender_id"), t.email);
      out.set(QStringLiteral("page_id"), t.pageId);
      out.set(QStringLiteral("facebook_name"), t.username);
      out.set(QStringLiteral("conversationkey"), conversationKey(identity, t));
      break;
    case ChatChannel::whatsapp:
      out.set(QStringLiteral("to"), t.clientId);
      // Replaces the name set in the shared part, so a whatsapp send does not carry the thread's
      // username.
      out.set(QStringLiteral("client_username"), t.clientId);  // keeps its place
      out.set(QStringLiteral("conversationkey"), conversationKey(identity, t));
      out.set(QStringLiteral("phone"), t.phone);
      break;
    // Reached by telnyx, twilio, telegram and line, as website has returned and the other two have
    // their own case. The SMS key takes ourNumber and username where clientKey takes clientId and
    // email: numbers 100 and 200 give "100-<channel>-200-200-<domain>". For telegram and line the
    // parts are the same as in clientKey.
    default: {
      // The send's client key differs from clientKey on these channels.
      const QString sendClientKey = isSms(t.channel) ? joined({t.ourNumber, ch, t.username, t.username, dom}, kDash)
                                                     : joined({t.clientId, ch, t.clientId, t.email, dom}, kDash);
      out.set(QStringLiteral("sender_id"), t.email);
      out.set(QStringLiteral("page_id"), t.pageId);
      out.set(QStringLiteral("facebook_name"), t.username);
      out.set(QStringLiteral("client_key"), sendClientKey);
      out.set(QStringLiteral("agent_key"), identity.agentKey());
      out.set(QStringLiteral("conversationkey"), conversationKey(identity, t));
      out.set(QStringLiteral("roomkey"), roomKey(t));
      out.set(QStringLiteral("redisKey"), t.redisKey);
      break;
    }
  }
  // Without attachments the member is absent rather than an empty list.
  if (!attachments.isEmpty()) {
    OrderedJson files = OrderedJson::array();
    for (const ChatAttachment& a : attachments) files.append(attachmentData(a));
    out.set(QStringLiteral("filesData"), files);
  }
  return out;
}

// The agent key is the assigned entry when the caller passes one, even an empty one, since the
// test is on the optional and not on its text; otherwise it is the agent's own key. The type is
// the text "10", not a number.
OrderedJson ChatContractMapper::buildReadReceipt(const std::optional<QString>& assignedEntry, const ChatIdentity& identity, bool allView,
                                                 const ChatThread& thread) {
  return {
      {QStringLiteral("to"), thread.email},
      {QStringLiteral("type"), QStringLiteral("10")},
      {QStringLiteral("client_key"), clientKey(identity, thread)},
      {QStringLiteral("status"), allView ? QStringLiteral("all") : QStringLiteral("owner")},
      {QStringLiteral("agent_key"), assignedEntry ? *assignedEntry : identity.agentKey()},
  };
}

// The extension is sent under both agent_id and agent_ID. JSON names are case-sensitive, so these
// are two separate members and neither replaces the other.
OrderedJson ChatContractMapper::buildTyping(const ChatIdentity& identity, const ChatThread& thread) {
  return {
      {QStringLiteral("id"), thread.clientId},
      {QStringLiteral("username"), thread.username},
      {QStringLiteral("role"), QStringLiteral("Agent")},
      {QStringLiteral("type"), QStringLiteral("showTyping")},
      {QStringLiteral("email"), thread.email},
      {QStringLiteral("agent_id"), identity.extension},
      {QStringLiteral("agent_ID"), identity.extension},
      {QStringLiteral("agent_username"), identity.username},
      {QStringLiteral("agent_email"), identity.email},
  };
}

// Assigns the conversation to agentKeys, while fullAssignedKeys names the complete set after the
// change. agentKeyList is an array even for one key, whereas fullagentassignedkey goes through
// singleOrList and is a plain text in that case.
OrderedJson ChatContractMapper::buildAssignPayload(const QStringList& agentKeys, const QString& firstname,
                                                   const QStringList& fullAssignedKeys, const ChatIdentity& identity,
                                                   const QString& lastname, const ChatPermissions& permissions, bool take,
                                                   const ChatThread& thread) {
  // Blank entries are dropped, but the kept ones are not trimmed. If nothing is left, agentKeys
  // stands in below: agentKeys "a" with a full list of " " gives fullagentassignedkey "a".
  QStringList fullKeys;
  for (const QString& key : fullAssignedKeys) {
    if (!key.trimmed().isEmpty()) fullKeys << key;
  }
  OrderedJson keyList = OrderedJson::array();
  for (const QString& key : agentKeys) keyList.append(key);
  OrderedJson out{
      {QStringLiteral("id"), thread.clientId},
      {QStringLiteral("type"), QStringLiteral("11")},
      {QStringLiteral("clientUserKey"), clientKey(identity, thread)},
      {QStringLiteral("channel"), thread.channel.wireValue()},
      {QStringLiteral("agentUserkey"), identity.agentKey()},
      {QStringLiteral("prevagent"), firstAssignedAgent(thread)},
      {QStringLiteral("setAllocatedRoom"), QStringLiteral("ACTIVE")},
      {QStringLiteral("agentKeyList"), keyList},
      {QStringLiteral("fullagentassignedkey"), singleOrList(fullKeys.isEmpty() ? agentKeys : fullKeys)},
      {QStringLiteral("clientmessagelist"), clientMessageInbox(identity, thread)},
      {QStringLiteral("fqdn"), identity.domain},
      {QStringLiteral("firstname"), firstname},
      {QStringLiteral("lastname"), lastname},
  };
  // The member exists only when the agent takes the conversation; otherwise it is left out, not
  // sent as false. It is set before addPermissions so that the permissions stay last.
  if (take) out.set(QStringLiteral("take"), QStringLiteral("taken"));
  addPermissions(out, permissions);
  return out;
}

// Closes the conversation. prevroom reports the status the thread had until now, so the payload
// has to be built before the thread's own roomStatus is changed.
OrderedJson ChatContractMapper::buildResolvePayload(const ChatIdentity& identity, const ChatPermissions& permissions,
                                                    const ChatThread& thread) {
  OrderedJson out{
      {QStringLiteral("id"), thread.clientId},
      {QStringLiteral("type"), QStringLiteral("12")},
      {QStringLiteral("prevagent"), firstAssignedAgent(thread)},
      {QStringLiteral("clientUserKey"), clientKey(identity, thread)},
      {QStringLiteral("channel"), thread.channel.wireValue()},
      {QStringLiteral("setAllocatedRoom"), QStringLiteral("CLOSED")},
      {QStringLiteral("prevroom"), thread.roomStatus.wireValue()},
      {QStringLiteral("agent_key"), identity.agentKey()},
      {QStringLiteral("clientmessagelist"), clientMessageInbox(identity, thread)},
  };
  addPermissions(out, permissions);
  return out;
}

// The switches are easy to mix up: enable belongs to the e-mail alerts and aiEnable to the
// assistant. Four text parameters stand side by side, so swapped arguments would still compile.
// Both tokens are in the message as plain text, which is a reason to keep it out of the log.
OrderedJson ChatContractMapper::buildSettingsSave(const QString& email, bool emailAlerts, const QString& aiProvider,
                                                  const QString& geminiToken, const QString& chatgptToken, const QString& brain,
                                                  bool aiEnabled) {
  return {
      {QStringLiteral("type"), QStringLiteral("16")},
      {QStringLiteral("email"), email},
      {QStringLiteral("enable"), emailAlerts},
      {QStringLiteral("aiProvider"), aiProvider},
      {QStringLiteral("geminiToken"), geminiToken},
      {QStringLiteral("chatgptToken"), chatgptToken},
      {QStringLiteral("brain"), brain},
      {QStringLiteral("aiEnable"), aiEnabled},
  };
}

// The type is a word here rather than a number code, and the term goes in as given, without
// sanitizeMessage.
OrderedJson ChatContractMapper::buildGlobalSearch(const QString& term) {
  return {{QStringLiteral("type"), QStringLiteral("search")}, {QStringLiteral("searchTerm"), term}};
}

// The type is the JSON number 3, as in the queue join with its 7, while the receipt, assign,
// resolve, settings and acknowledgement messages send theirs as text. The extension appears as
// both id and agent_extension.
OrderedJson ChatContractMapper::buildAgentLogin(const ChatIdentity& identity) {
  return {
      {QStringLiteral("id"), identity.extension},
      {QStringLiteral("type"), 3},
      {QStringLiteral("email"), identity.email},
      {QStringLiteral("username"), identity.username},
      {QStringLiteral("Dept"), QStringLiteral("Agent")},
      {QStringLiteral("role"), QStringLiteral("Agent")},
      {QStringLiteral("user_type"), QStringLiteral("Agent")},
      {QStringLiteral("Agent_Name"), identity.agentName},
      {QStringLiteral("agent_extension"), identity.extension},
      {QStringLiteral("url"), identity.domain},
  };
}

// Asks for all room types. The type is a number but roomstatus is the text "0", so the two must
// not be brought to one form.
OrderedJson ChatContractMapper::buildQueueJoin(const ChatIdentity& identity) {
  return {
      {QStringLiteral("type"), 7},
      {QStringLiteral("roomtype"), QStringLiteral("all")},
      {QStringLiteral("roomstatus"), QStringLiteral("0")},
      {QStringLiteral("username"), identity.username},
      {QStringLiteral("email"), identity.email},
      {QStringLiteral("agent_key"), identity.agentKey()},
  };
}

OrderedJson ChatContractMapper::buildSessionAck() { return {{QStringLiteral("type"), QStringLiteral("14")}}; }

}  // namespace tesmo
