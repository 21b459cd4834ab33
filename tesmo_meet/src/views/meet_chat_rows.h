#pragma once
// What the meeting chat list is made of, as plain values: the rows (day separators, messages
// and own messages still on their way, each grouped with the row before it when the same
// sender wrote within five minutes on the same day), the day labels, the quoted-reply line,
// the jump-to-latest text and the web links found in a message's text.
#include <QDate>
#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QLocale>
#include <QString>
#include <QUrl>
#include <functional>
#include <optional>

#include "tesmo_meet/src/models/meet_chat_records.h"

namespace tesmo::meet {

// A row refers to its message or pending entry in the lists it was made from (no copy): those
// lists must stay as they are while the row is used.
struct MeetChatRow {
  enum class Kind { day, message, outgoing };
  Kind kind = Kind::day;
  QDate day;                                // day rows: the local calendar day
  const MeetChatMessage* messageRef = nullptr;    // message rows
  const MeetChatOutgoing* outgoingRef = nullptr;  // outgoing rows
  bool mine = false;                        // message rows: the user's own
  bool grouped = false;                     // continues the group of the row before: no header, no avatar

  // The row's message, or entry; an empty one for rows of another kind.
  const MeetChatMessage& message() const;
  const MeetChatOutgoing& outgoing() const;
};

// Messages and pending entries merged by time, oldest first, with a day row before each new
// local day. Equal times keep messages before pending entries. The rows refer into the given
// lists.
QList<MeetChatRow> meetChatRows(const QList<MeetChatMessage>& messages, const QList<MeetChatOutgoing>& outgoing,
                                const QString& selfId);

// A day as the locale writes a date in full, without the weekday: "March 3, 2026" in English,
// "3. März 2026" in German.
QString meetDateLabel(const QLocale& locale, const QDate& day);

// "Today", "Yesterday", else the date (meetDateLabel) in the language of the meetings' texts.
QString meetChatDayLabel(const QDate& day, const QDate& today);

// The hour and minute in local time, as the language of the meetings' texts writes a time of
// day ("2:52 PM", "14:52").
QString meetChatTimeLabel(const QDateTime& time);

// "Jump to latest", "1 new message", "12 new messages".
QString meetChatJumpLabel(int unread);

using MeetChatNameFor = std::function<QString(const QString& participantId, const QString& fallbackName)>;

// The one line of a quoted reply: "Message deleted", or "<name>: <body>".
QString meetChatQuoteText(const QJsonObject& reply, const MeetChatNameFor& nameFor);

// The own name shown with own avatars: the given one when not blank, else the sender name of
// the newest own message that has one, else "You".
QString meetChatSelfName(const QString& selfName, const QList<MeetChatMessage>& messages, const QString& selfId);

// A piece of a message's text: plain, or a web link (http or https with a host).
struct MeetTextSpan {
  int start = 0;
  int length = 0;
  std::optional<QUrl> link;
  bool operator==(const MeetTextSpan&) const = default;
};

// The text cut into plain spans and link spans, covering it without gaps. Punctuation that
// ends a sentence (".,;:!?)]}") is not part of a link.
QList<MeetTextSpan> meetLinkSpans(const QString& text);

}  // namespace tesmo::meet
