/*
 * Turns history chunks and socket maps into ChatMessage records. fromHistoryChunk() and
 * fromSocketMap() each pick sender, time, text and id out of their own input shape and hand them
 * to fromParts(), which alone settles role, attachment, display name and time. Missing values do
 * not stop the reading; they end in fallbacks.
 */
#include "tesmo_desktop/features/chat/models/chat_message.h"

#include <QHash>

#include "tesmo_desktop/core/utils/safe_text.h"
#include "tesmo_desktop/features/chat/models/chat_values.h"

namespace tesmo {

QString toString(ChatMessageRole role) {
  switch (role) {
    case ChatMessageRole::agent:
      return QStringLiteral("ChatMessageRole.agent");
    case ChatMessageRole::client:
      return QStringLiteral("ChatMessageRole.client");
    case ChatMessageRole::status:
      return QStringLiteral("ChatMessageRole.status");
    case ChatMessageRole::ai:
      return QStringLiteral("ChatMessageRole.ai");
  }
  return {};
}

QString ChatMessage::textHash(const QString& text) {
  // A fixed seed: the same text gives the same id in every load of this run.
  return QString::number(qHash(text, size_t(0)));
}

ChatMessage ChatMessage::fromHistoryChunk(const QString& channel, const QVariantList& chunk, const QString& host,
                                          const QString& threadId) {
  auto entry = [&chunk](int i) { return i < chunk.size() ? chatText(chunk.at(i)) : QString(); };
  const QString sender = entry(2);
  const QString time = entry(3);
  const QString text = entry(4);
  QString id;
  // The sender is part of this id, so two people writing the same text at the same time stay
  // apart. With a blank time the id is left empty and fromParts() makes one, without the sender.
  if (!time.trimmed().isEmpty()) {
    id = threadId + QLatin1Char(':') + time.trimmed() + QLatin1Char(':') + sender.trimmed() + QLatin1Char(':') + textHash(text);
  }
  return fromParts(channel, host, id, text, sender, threadId, time);
}

ChatMessage ChatMessage::fromParts(const QString& channel, const QString& host, const QString& id, const QString& text,
                                   const QString& senderTag, const QString& threadId, const QString& timeText, bool isAi) {
  ChatMessage m;
  const QString tag = senderTag.trimmed();
  // The tag "101-Agent" gives the key "101" and, by its suffix, the agent role; a tag without a
  // dash is the key as a whole.
  const qsizetype dash = tag.indexOf(QLatin1Char('-'));
  m.senderKey = dash < 0 ? tag : tag.left(dash);
  // Tested first, so the AI flag wins over the tag: a flagged message from "101-Agent" is ai, not
  // agent.
  if (isAi || tag.endsWith(QLatin1String("-AI"))) {
    m.role = ChatMessageRole::ai;
  } else if (tag.endsWith(QLatin1String("-Status"))) {
    m.role = ChatMessageRole::status;
  } else if (tag.endsWith(QLatin1String("-Agent"))) {
    m.role = ChatMessageRole::agent;
  } else {
    m.role = ChatMessageRole::client;
  }
  m.attachment = ChatAttachment::fromMessageText(host, channel, text);
  // Hashes the text as received, so an attachment message, whose text field is emptied below,
  // still gets an id that depends on its content.
  m.id = !id.isEmpty() ? id : threadId + QLatin1Char('_') + timeText + QLatin1Char('_') + textHash(text);
  // The key stays as the server gave it; the name shown is cleaned of the characters that would
  // hide it or turn the text around it.
  m.senderName = safeName(m.senderKey);
  if (m.senderName.isEmpty()) m.senderName = QStringLiteral("Unknown");
  m.text = m.attachment ? QString() : text;
  m.time = chatTime(timeText).value_or(QDateTime::currentDateTime());
  return m;
}

ChatMessage ChatMessage::fromSocketMap(const QString& domain, const QVariantMap& map, const QString& threadId) {
  auto present = [&map](const char* key) {
    const QVariant v = map.value(QLatin1String(key));
    return isAbsent(v) ? std::optional<QVariant>() : std::optional<QVariant>(v);
  };
  // Only a missing or null type falls back to website; an empty text is kept as it is.
  const QString channel = present("messageType") ? chatText(*present("messageType")) : QStringLiteral("website");
  QString timeText;
  if (const auto t = present("time")) timeText = chatText(*t);
  else if (const auto u = present("chatUpdated")) timeText = chatText(*u);
  QString id;
  if (const auto uid = present("uid")) id = chatText(*uid);
  else if (const auto plain = present("id")) id = chatText(*plain);
  else id = timeText;

  const bool withFrom = channel == QLatin1String("facebook") || channel == QLatin1String("whatsapp") ||
                        channel == QLatin1String("telegram");
  QStringList candidates{QStringLiteral("sender_username"), QStringLiteral("Agent_Name"), QStringLiteral("username"),
                         QStringLiteral("name")};
  if (withFrom) candidates.prepend(QStringLiteral("from"));
  QString sender;
  // Blank names are skipped here, whereas for id and text the first key that is present wins even
  // when its text is empty.
  for (const QString& key : candidates) {
    const QString t = chatText(map.value(key)).trimmed();
    if (!t.isEmpty()) {
      sender = t;
      break;
    }
  }
  if (sender.isEmpty() && (channel == QLatin1String("whatsapp") || channel == QLatin1String("telegram"))) {
    sender = QStringLiteral("System");
  }

  QString text;
  if (const auto m = present("message")) text = chatText(*m);
  else if (const auto l = present("last_message")) text = chatText(*l);

  const QVariant ai = map.value(QStringLiteral("isAI"));
  // The text must be exactly "true": "True" or "1" leaves the role to the sender tag.
  const bool isAi = (ai.typeId() == QMetaType::Bool && ai.toBool()) || chatText(ai) == QLatin1String("true");
  return fromParts(channel, domain, id, text, sender, threadId, timeText, isAi);
}

}  // namespace tesmo
