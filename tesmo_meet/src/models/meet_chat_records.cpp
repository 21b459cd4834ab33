/*
 * Turns the JSON of chat answers into attachment, message and page values. A page lists its
 * message objects, each of which gets a reader of its own, and a message does the same for its
 * attachments before handing them its sender's name. Messages and attachments use only the lenient
 * getters, so odd fields take defaults there; a "messages" value that is not a list is the one
 * thing that marks a page's reader malformed.
 */
#include "tesmo_meet/src/models/meet_chat_records.h"

#include <QRegularExpression>

#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

// Any JSON type is accepted here, so 5 gives "5", where MeetRecordReader::optionalText would mark
// the record malformed.
std::optional<QString> meetTextOrNull(const MeetRecordReader& reader, const QString& key) {
  if (!reader.has(key)) return std::nullopt;
  return meetTextForm(reader.object().value(key));
}

// Stricter than asJsonInt, which trims and truncates: 7.5 and " 12" give none here, while 12 and
// "12" both give 12.
std::optional<qint64> meetStrictInteger(const QJsonValue& value) {
  if (value.isUndefined() || value.isNull()) return std::nullopt;
  static const QRegularExpression whole(QStringLiteral("^-?[0-9]+$"));
  const QString text = meetTextForm(value);
  if (!whole.match(text).hasMatch()) return std::nullopt;
  bool ok = false;
  const qint64 n = text.toLongLong(&ok);
  // Digits alone do not prove that the number fits; a text beyond the 64-bit range passes the
  // pattern and is refused here.
  if (!ok) return std::nullopt;
  return n;
}

MeetChatAttachment MeetChatAttachment::read(MeetRecordReader& r) {
  MeetChatAttachment a;
  a.id = r.text(QStringLiteral("id"));
  // Presence picks the key, not content: an empty "name" beside a usable "originalName" still
  // gives the fallback "File".
  if (r.has(QStringLiteral("name"))) {
    a.name = r.name(QStringLiteral("name"), meetText("File"), platform::kSafeFileNameChars);
  } else if (r.has(QStringLiteral("originalName"))) {
    a.name = r.name(QStringLiteral("originalName"), meetText("File"), platform::kSafeFileNameChars);
  } else {
    a.name = meetText("File");
  }
  if (r.has(QStringLiteral("mime"))) {
    a.mime = r.text(QStringLiteral("mime"));
  } else if (r.has(QStringLiteral("detectedMime"))) {
    a.mime = r.text(QStringLiteral("detectedMime"));
  }
  a.bytes = r.integer(QStringLiteral("bytes"), 0);
  a.status = r.text(QStringLiteral("status"), QStringLiteral("ready"));
  // Left unset when missing, so that withSender can tell there is no own sender and fill one in.
  if (r.has(QStringLiteral("senderName"))) a.senderName = r.name(QStringLiteral("senderName"));
  a.preview = r.flagTrue(QStringLiteral("preview"));
  return a;
}

MeetChatAttachment MeetChatAttachment::fromJson(const QJsonObject& json) {
  MeetRecordReader reader(json);
  return read(reader);
}

QJsonObject MeetChatAttachment::toJson() const {
  QJsonObject json{{QStringLiteral("id"), id},
                   {QStringLiteral("name"), name},
                   {QStringLiteral("mime"), mime},
                   {QStringLiteral("bytes"), bytes},
                   {QStringLiteral("status"), status}};
  if (senderName) json.insert(QStringLiteral("senderName"), *senderName);
  json.insert(QStringLiteral("preview"), preview);
  return json;
}

MeetChatAttachment MeetChatAttachment::withSender(const QString& name) const {
  MeetChatAttachment copy = *this;
  if (!copy.senderName) copy.senderName = name;
  return copy;
}

MeetChatMessage MeetChatMessage::read(MeetRecordReader& r) {
  MeetChatMessage m;
  m.id = r.text(QStringLiteral("id"));
  m.participantId = r.has(QStringLiteral("participantId")) ? r.text(QStringLiteral("participantId"))
                                                            : r.text(QStringLiteral("senderId"));
  // A message without a sender's name is shown as from a participant, in the user's language.
  m.senderName = r.name(QStringLiteral("senderName"), meetText("Participant"));
  m.body = r.text(QStringLiteral("body"));
  std::optional<QDateTime> sent;
  // "createdAt" is consulted only when "sentAt" is missing or null; a "sentAt" that does not parse
  // leads straight to the current time.
  if (r.has(QStringLiteral("sentAt"))) {
    sent = r.instant(QStringLiteral("sentAt"));
  } else if (r.has(QStringLiteral("createdAt"))) {
    sent = r.instant(QStringLiteral("createdAt"));
  }
  m.sentAt = sent.value_or(QDateTime::currentDateTime());
  m.version = r.integer(QStringLiteral("version"), 1);
  // Read strictly because it orders events: 2.9 gives 0 here, while the version above would read
  // it as 2.
  m.cursor = meetStrictInteger(r.object().value(QStringLiteral("cursor"))).value_or(0);
  // Any "deletedAt" that is not null counts, whether or not it parses as a time.
  m.deleted = r.flagTrue(QStringLiteral("deleted")) || r.has(QStringLiteral("deletedAt"));
  m.reply = r.objectOrIgnored(QStringLiteral("reply"));
  const QJsonValue attachments = r.object().value(QStringLiteral("attachments"));
  // Anything but a list means no attachments and leaves the reader unmarked.
  if (attachments.isArray()) {
    for (const QJsonValue& element : attachments.toArray()) {
      if (!element.isObject()) continue;
      // Needs m.senderName, so the sender must be read before this loop.
      m.attachments.append(MeetChatAttachment::fromJson(element.toObject()).withSender(m.senderName));
    }
  }
  return m;
}

MeetChatMessage MeetChatMessage::fromJson(const QJsonObject& json) {
  MeetRecordReader reader(json);
  return read(reader);
}

MeetChatPage MeetChatPage::read(MeetRecordReader& r) {
  MeetChatPage page;
  // On a wrong type the list is empty and the reader marked, yet the page is still returned; the
  // caller has to check malformed().
  for (const QJsonObject& element : r.objectList(QStringLiteral("messages"))) {
    page.messages.append(MeetChatMessage::fromJson(element));
  }
  page.cursor = meetStrictInteger(r.object().value(QStringLiteral("cursor"))).value_or(0);
  page.hasOlder = r.flagTrue(QStringLiteral("hasOlder"));
  // Kept optional, so a missing or unusable value stays distinct from a real 0, unlike the cursor
  // above.
  page.oldestCursor = meetStrictInteger(r.object().value(QStringLiteral("oldestCursor")));
  return page;
}

}  // namespace tesmo::meet
