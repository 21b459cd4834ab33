/*
 * Merges sent and outgoing chat messages into one time-ordered list of rows with day separators,
 * and makes the short texts and link spans shown with them. meetChatRows sorts both lists
 * together, gets each item's local day from LocalDays, and decides on separators and grouping by
 * comparing an item with the one before it. The rows point into the lists passed in, so those
 * lists must outlive the rows and stay unchanged. The label and link functions do not depend on
 * the rows and can be called on their own.
 */
#include "tesmo_meet/src/views/meet_chat_rows.h"

#include <QLocale>
#include <QRegularExpression>
#include <QTimeZone>
#include <algorithm>
#include <limits>

#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {
namespace {

constexpr qint64 kGroupGapMs = 300000;  // five minutes

// A light sort record: exactly one of the two indexes is set, and the other stays -1 to tell which
// list the item came from.
struct Item {
  qint64 ms = 0;       // the time in ms since the epoch; the smallest number for none
  int message = -1;   // index into messages
  int outgoing = -1;  // index into outgoing
};

// An invalid time becomes the smallest number, so such items sort before all others.
qint64 msOf(const QDateTime& time) {
  return time.isValid() ? time.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// The local calendar day of a time. Asking the system for the local time of every message is
// slow (it reads the time zone each time): the zone's offset is asked once and kept for the
// times up to its next change (or, for a zone that does not tell its changes, for the quarter
// hour, as zones change their offset only on such boundaries).
class LocalDays {
 public:
  // The day of a time given in ms since the epoch (none for the smallest number).
  QDate of(qint64 ms) {
    // Returning here also keeps the smallest number out of the sum below, where a negative offset
    // would overflow it.
    if (ms == std::numeric_limits<qint64>::min()) return {};
    // The kept range includes from_ but not until_. Both start at 0, an empty range, so the first
    // call always looks the offset up.
    if (ms < from_ || ms >= until_) find(ms);
    const qint64 local = ms + offsetMs_;
    // Rounds down, also before 1970, where plain division would round towards zero: a local time
    // of -1 ms gives day -1, 31 December 1969, instead of day 0.
    const qint64 days = local >= 0 ? local / kDayMs : (local - kDayMs + 1) / kDayMs;
    return QDate::fromJulianDay(kEpochJulianDay + days);
  }

 private:
  static constexpr qint64 kBlockMs = 15 * 60 * 1000;
  static constexpr qint64 kDayMs = 24 * 60 * 60 * 1000;
  static constexpr qint64 kEpochJulianDay = 2440588;  // 1 January 1970

  // Sets the offset for this time and the range over which it holds. The range between two zone
  // changes is used if it proves consistent, else the quarter hour around the time.
  void find(qint64 ms) {
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    offsetMs_ = qint64(zone_.offsetFromUtc(utc)) * 1000;
    if (zone_.hasTransitions()) {
      // The change that set this offset (at this very time or before it) and the next one.
      const QTimeZone::OffsetData before = zone_.previousTransition(utc.addMSecs(1));
      const QTimeZone::OffsetData next = zone_.nextTransition(utc);
      // The range is used only if the change before it leads to the offset the zone reported. With
      // no earlier change it begins one above the smallest number, which stays reserved for no
      // time.
      if (!before.atUtc.isValid() || qint64(before.offsetFromUtc) * 1000 == offsetMs_) {
        from_ = before.atUtc.isValid() ? before.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::min() + 1;
        until_ = next.atUtc.isValid() ? next.atUtc.toMSecsSinceEpoch() : std::numeric_limits<qint64>::max();
        if (from_ <= ms && ms < until_) return;
      }
    }
    // Rounds down as in of(): 1000000 ms falls in block 1, from 900000 up to 1800000, and -1 ms in
    // block -1, from -900000 up to 0.
    const qint64 block = ms >= 0 ? ms / kBlockMs : (ms - kBlockMs + 1) / kBlockMs;
    from_ = block * kBlockMs;
    until_ = from_ + kBlockMs;
  }

  QTimeZone zone_ = QTimeZone::systemTimeZone();
  qint64 from_ = 0;
  qint64 until_ = 0;
  qint64 offsetMs_ = 0;
};

}  // namespace

// A row that holds no message gives a shared empty one, so callers need no null check. outgoing()
// does the same.
const MeetChatMessage& MeetChatRow::message() const {
  static const MeetChatMessage none;
  return messageRef ? *messageRef : none;
}

const MeetChatOutgoing& MeetChatRow::outgoing() const {
  static const MeetChatOutgoing none;
  return outgoingRef ? *outgoingRef : none;
}

QList<MeetChatRow> meetChatRows(const QList<MeetChatMessage>& messages, const QList<MeetChatOutgoing>& outgoing,
                                const QString& selfId) {
  QList<Item> items;
  items.reserve(messages.size() + outgoing.size());
  for (int i = 0; i < messages.size(); ++i) items.append({msOf(messages.at(i).sentAt), i, -1});
  for (int i = 0; i < outgoing.size(); ++i) items.append({msOf(outgoing.at(i).createdAt), -1, i});
  // The sort must be stable: at equal times sent messages stay before outgoing ones, as they were
  // appended first, and each list keeps its own order.
  std::stable_sort(items.begin(), items.end(), [](const Item& a, const Item& b) { return a.ms < b.ms; });

  QList<MeetChatRow> rows;
  rows.reserve(items.size() + 8);
  std::optional<QDate> previousDay;
  std::optional<qint64> previousMs;
  const QString* previousSender = nullptr;
  LocalDays localDays;
  for (const Item& item : items) {
    const QDate day = localDays.of(item.ms);
    bool grouped = true;
    // The first item always gets a separator, as there is no previous day yet. Items without a
    // time share one null day, so they get a single separator between them. A new day also ends
    // the group.
    if (!previousDay || *previousDay != day) {
      MeetChatRow separator;
      separator.kind = MeetChatRow::Kind::day;
      separator.day = day;
      rows.append(separator);
      grouped = false;
    }
    MeetChatRow row;
    const QString* sender = nullptr;
    if (item.message >= 0) {
      row.kind = MeetChatRow::Kind::message;
      row.messageRef = &messages.at(item.message);
      sender = &row.messageRef->participantId;
      // An empty participant id is never one's own, even if selfId is empty too.
      row.mine = !sender->isEmpty() && *sender == selfId;
    } else {
      row.kind = MeetChatRow::Kind::outgoing;
      row.outgoingRef = &outgoing.at(item.outgoing);
      row.mine = true;
      // Outgoing items count as sent by oneself, so they can group with one's own messages already
      // sent.
      sender = &selfId;
    }
    if (!previousSender || *previousSender != *sender) grouped = false;
    const bool timed = item.ms != std::numeric_limits<qint64>::min();
    // The gap is measured from the previous item, not from the group's start: messages four
    // minutes apart can form a group of any length. Exactly 300000 ms still groups, 300001 does
    // not. Items without a time skip the test, which would overflow on the smallest number.
    if (previousMs && timed && item.ms - *previousMs > kGroupGapMs) grouped = false;
    row.grouped = grouped;
    rows.append(row);
    previousDay = day;
    previousMs = timed ? std::optional<qint64>(item.ms) : std::nullopt;
    previousSender = sender;
  }
  return rows;
}

QString meetDateLabel(const QLocale& locale, const QDate& day) {
  // The language's long date without its weekday: "March 5, 2026", "5. März 2026", "2026年3月5日".
  static const QRegularExpression weekday(QStringLiteral("d{4}[\\s,]*"));
  // Works on the locale's format, not on the finished text: "dddd, MMMM d, yyyy" becomes "MMMM d,
  // yyyy". Where the weekday stands last, a comma can be left at the end, which the loop below
  // removes.
  QString format = locale.dateFormat(QLocale::LongFormat).remove(weekday).trimmed();
  while (format.endsWith(QLatin1Char(','))) format.chop(1);
  return locale.toString(day, format.trimmed());
}

QString meetChatDayLabel(const QDate& day, const QDate& today) {
  // Counts from the day to today, so yesterday gives 1. A future day gives a negative number and
  // gets the full date.
  const qint64 days = day.daysTo(today);
  if (days == 0) return meetText("Today");
  if (days == 1) return meetText("Yesterday");
  return meetDateLabel(meetLocale(), day);
}

QString meetChatTimeLabel(const QDateTime& time) {
  return meetLocale().toString(time.toLocalTime().time(), QLocale::ShortFormat);
}

QString meetChatJumpLabel(int unread) {
  if (unread <= 0) return meetText("Jump to latest");
  return unread == 1 ? meetText("%1 new message", 1) : meetText("%1 new messages", unread);
}

QString meetChatQuoteText(const QJsonObject& reply, const MeetChatNameFor& nameFor) {
  // Checked first, so that a deleted message shows neither its sender nor its body.
  if (reply.value(QStringLiteral("deleted")).toBool()) return meetText("Message deleted");
  const auto text = [&reply](const char* key) {
    const QJsonValue v = reply.value(QLatin1String(key));
    if (v.isString()) return v.toString();
    // An id may come as a JSON number. Sixteen digits keep 1234567 as it is, where the default of
    // six would give "1.23457e+06".
    if (v.isDouble()) return QString::number(v.toDouble(), 'g', 16);
    return QString();
  };
  const QString name = nameFor ? nameFor(text("participantId"), text("senderName")) : text("senderName");
  return name + QStringLiteral(": ") + text("body");
}

QString meetChatSelfName(const QString& selfName, const QList<MeetChatMessage>& messages, const QString& selfId) {
  if (!selfName.trimmed().isEmpty()) return selfName;
  // Searched from the end of the list, so the last non-blank name sent under this id wins.
  for (auto it = messages.crbegin(); it != messages.crend(); ++it) {
    if (it->participantId == selfId && !it->senderName.trimmed().isEmpty()) return it->senderName;
  }
  return meetText("You");
}

// The spans cover the whole text in order, without gaps or overlaps, so joining them gives the
// text back. Empty text gives no spans.
QList<MeetTextSpan> meetLinkSpans(const QString& text) {
  static const QRegularExpression pattern(QStringLiteral("https?://[^\\s<>\"']+"));
  static const QString trailing = QStringLiteral(".,;:!?)]}");
  QList<MeetTextSpan> spans;
  const auto plain = [&spans](int start, int end) {
    if (end <= start) return;
    // Neighbouring plain pieces join into one.
    if (!spans.isEmpty() && !spans.last().link && spans.last().start + spans.last().length == start) {
      spans.last().length += end - start;
      return;
    }
    spans.append({start, end - start, std::nullopt});
  };
  int position = 0;
  auto matches = pattern.globalMatch(text);
  while (matches.hasNext()) {
    const auto match = matches.next();
    const int start = int(match.capturedStart());
    const int end = int(match.capturedEnd());
    plain(position, start);
    // Punctuation that ends a sentence or closes a bracket is cut from the link: a match ending in
    // ")." loses both characters. With a match from 4 to 20 this gives plain 0 to 4, link 4 to 18
    // and plain 18 to 20.
    int linkEnd = end;
    while (linkEnd > start && trailing.contains(text.at(linkEnd - 1))) --linkEnd;
    const QUrl url(text.mid(start, linkEnd - start), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // A match that does not parse strictly or has no host is kept as plain text, so nothing the
    // user wrote is lost.
    if (url.isValid() && !url.host().isEmpty() && (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
      spans.append({start, linkEnd - start, url});
      plain(linkEnd, end);
    } else {
      plain(start, end);
    }
    position = end;
  }
  // Adds what follows the last match, or the whole text if there was none; it joins punctuation
  // cut from a link just before it.
  plain(position, int(text.size()));
  return spans;
}

}  // namespace tesmo::meet
