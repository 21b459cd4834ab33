#pragma once
// Every request the desktop sends the chat server about customer conversations, and the keys
// by which the server names a conversation, a client and an agent. Pure functions: the chat
// service hands their results to SocketService::emitChatEvent, which sends the members in
// the order built here; the REST client uses the history key and the inbox key.
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

#include "tesmo_desktop/core/utils/ordered_json.h"
#include "tesmo_desktop/features/chat/models/chat_attachment.h"
#include "tesmo_desktop/features/chat/models/chat_identity.h"
#include "tesmo_desktop/features/chat/models/chat_permissions.h"
#include "tesmo_desktop/features/chat/models/chat_thread.h"

namespace tesmo {

class ChatContractMapper {
 public:
  // The installation's setting that names the tenant's facebook and whatsapp business inbox
  // (digits) in those channels' conversation and inbox keys; no built-in value.
  static inline const QString kInboxNumberKey = QStringLiteral("chatInboxNumber");
  static QString inboxNumber();

  // Keys ---------------------------------------------------------------------------------
  static QString clientKey(const ChatIdentity& identity, const ChatThread& thread);
  static QString conversationKey(const ChatIdentity& identity, const ChatThread& thread);
  static QString clientMessageInbox(const ChatIdentity& identity, const ChatThread& thread);
  static QString roomKey(const ChatThread& thread);
  static QString historyParam(const ChatThread& thread);

  // Removes every "<" and ">", then every "--" (left to right), then every ";", and trims.
  // This is the server's text rule, not a protection: every chat text is shown as plain text.
  static QString sanitizeMessage(const QString& text);

  // Requests -----------------------------------------------------------------------------
  // The agent's message, sent on the thread channel's send event; the text is sanitised here.
  static OrderedJson buildSendPayload(const ChatIdentity& identity, const QString& text, const ChatPermissions& permissions,
                                      const ChatThread& thread, const QList<ChatAttachment>& attachments = {});
  // The read mark ("communicate"); agent_key is the given assigned entry, else the identity's key.
  static OrderedJson buildReadReceipt(const std::optional<QString>& assignedEntry, const ChatIdentity& identity, bool allView,
                                      const ChatThread& thread);
  static OrderedJson buildTyping(const ChatIdentity& identity, const ChatThread& thread);
  // Assign, transfer and take ("communicate").
  static OrderedJson buildAssignPayload(const QStringList& agentKeys, const QString& firstname, const QStringList& fullAssignedKeys,
                                        const ChatIdentity& identity, const QString& lastname, const ChatPermissions& permissions,
                                        bool take, const ChatThread& thread);
  static OrderedJson buildResolvePayload(const ChatIdentity& identity, const ChatPermissions& permissions, const ChatThread& thread);
  static OrderedJson buildSettingsSave(const QString& email, bool emailAlerts, const QString& aiProvider, const QString& geminiToken,
                                       const QString& chatgptToken, const QString& brain, bool aiEnabled);
  static OrderedJson buildGlobalSearch(const QString& term);
  // Registration on the chat server: the agent login (type 3) and the queue join (type 7),
  // and the answer to a "login session" event ({"type": "14"}).
  static OrderedJson buildAgentLogin(const ChatIdentity& identity);
  static OrderedJson buildQueueJoin(const ChatIdentity& identity);
  static OrderedJson buildSessionAck();

  // Parts of the requests -----------------------------------------------------------------
  // The first assigned agent without "[", "]", double quotes and spaces; empty when none.
  static QString firstAssignedAgent(const ChatThread& thread);
  // Empty text for no element, the element for one, the list for more.
  static OrderedJson singleOrList(const QStringList& items);
  static OrderedJson attachmentData(const ChatAttachment& attachment);
  // {"fileInfo", "fileBuffer"} of the website form; none without attachments.
  static std::optional<OrderedJson> websiteAttachmentPayload(const QList<ChatAttachment>& attachments);
};

}  // namespace tesmo
