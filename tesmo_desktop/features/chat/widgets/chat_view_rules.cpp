/*
 * Answers the chat views' small questions from plain values: what text, colour or glyph to show,
 * and whether a thread passes a filter. The functions keep no state beyond two constant tables, so
 * they can be called in any order. QueueFilter mixes room statuses and channels; the label, match
 * and dot functions handle the statuses themselves and send the rest through filterChannel(). The
 * thread functions read the parsed fields and, where those do not suffice, the raw map.
 */
#include "tesmo_desktop/features/chat/widgets/chat_view_rules.h"

#include <QRegularExpression>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/utils/time_format.h"
#include "tesmo_desktop/core/utils/safe_text.h"
#include "tesmo_desktop/features/chat/models/chat_attachment.h"

namespace tesmo {

QString badgeText(int count, int cap) {
  if (count <= 0) return {};
  // The cap itself is still shown as a number: with cap 9, a count of 9 gives "9" and 10 gives
  // "9+".
  if (count > cap) return QString::number(cap) + QLatin1Char('+');
  return QString::number(count);
}

QColor channelColor(ChatChannel channel) {
  switch (channel) {
    case ChatChannel::website:
      return QColor(0x35, 0x9D, 0xD9);
    case ChatChannel::facebook:
      return QColor(0x18, 0x77, 0xF2);
    case ChatChannel::whatsapp:
      return QColor(0x22, 0xC5, 0x5E);
    case ChatChannel::telnyx:
      return QColor(0x7C, 0x3A, 0xED);
    case ChatChannel::twilio:
      return QColor(0xEF, 0x44, 0x44);
    case ChatChannel::telegram:
      return QColor(0x22, 0x9E, 0xD9);
    case ChatChannel::line:
      return QColor(0x06, 0xC7, 0x55);
  }
  // Reached by a channel without a case above, which then shows in the brand colour.
  return AppColors::brand();
}

QString channelIconName(ChatChannel channel) {
  switch (channel) {
    case ChatChannel::website:
      return QStringLiteral("public");
    case ChatChannel::facebook:
      return QString();  // drawn as its own mark (Material has no brand icons)
    case ChatChannel::whatsapp:
      return QStringLiteral("chat_bubble");
    case ChatChannel::telnyx:
      return QStringLiteral("sms_outlined");
    case ChatChannel::twilio:
      return QStringLiteral("phone_iphone");
    case ChatChannel::telegram:
      return QStringLiteral("send");
    case ChatChannel::line:
      return QStringLiteral("forum");
  }
  // A channel without a case gets the same glyph as the website. An empty name, by contrast, tells
  // the caller to draw the mark itself.
  return QStringLiteral("public");
}

QColor queueAccent(const QString& queueId) {
  // Order and length both matter: changing either gives existing queues other colours, and the
  // modulus below must equal the length.
  static const QRgb palette[] = {0xFF359DD9, 0xFF22C55E, 0xFF8B5CF6, 0xFFF59E0B, 0xFFEC4899, 0xFF06B6D4};
  if (queueId.isEmpty()) return QColor::fromRgba(palette[0]);
  // FNV-1a over the UTF-16 units: the same id gets the same colour on every run.
  quint32 hash = 2166136261u;
  for (const QChar c : queueId) {
    // The product is meant to wrap at 32 bits, which unsigned arithmetic guarantees. Qt's own
    // qHash() would not do, as its seed can differ between runs.
    hash ^= c.unicode();
    hash *= 16777619u;
  }
  // For the id "a" the hash is 3826002220, which leaves 4 when divided by 6 and so picks the fifth
  // colour. Several queues can share a colour, including the one of the empty id.
  return QColor::fromRgba(palette[hash % 6]);
}

// Built on the first call and kept, so the returned reference stays valid. A new filter has to be
// added here as well as to the enum, or a menu built from this list lacks it.
const QList<QueueFilter>& queueFilters() {
  static const QList<QueueFilter> all{QueueFilter::all,     QueueFilter::fresh,    QueueFilter::active,
                                      QueueFilter::closed,  QueueFilter::facebook, QueueFilter::website,
                                      QueueFilter::telegram, QueueFilter::whatsapp, QueueFilter::line,
                                      QueueFilter::telnyx,  QueueFilter::twilio};
  return all;
}

namespace {
// The channel a filter stands for, or nothing for all, fresh, active and closed. The three
// functions below dereference the result in their default branch, so a new status filter needs its
// own case in each of them, and a new channel filter needs one here.
std::optional<ChatChannel> filterChannel(QueueFilter filter) {
  switch (filter) {
    case QueueFilter::facebook:
      return ChatChannel::facebook;
    case QueueFilter::website:
      return ChatChannel::website;
    case QueueFilter::telegram:
      return ChatChannel::telegram;
    case QueueFilter::whatsapp:
      return ChatChannel::whatsapp;
    case QueueFilter::line:
      return ChatChannel::line;
    case QueueFilter::telnyx:
      return ChatChannel::telnyx;
    case QueueFilter::twilio:
      return ChatChannel::twilio;
    default:
      return std::nullopt;
  }
}
}  // namespace

QString roomStatusText(const AppLocalizations& l10n, ChatRoomStatus status) {
  if (status == ChatRoomStatus::all) return l10n.chatStatusAll();
  if (status == ChatRoomStatus::fresh) return l10n.chatStatusNew();
  if (status == ChatRoomStatus::active) return l10n.chatStatusActive();
  // Closed is the fall-through: a status that is none of the three above reads as closed.
  return l10n.chatStatusClosed();
}

// Takes no localizations, unlike roomStatusText(): the words come from label() of the status and
// channel types.
QString queueFilterLabel(QueueFilter filter) {
  switch (filter) {
    case QueueFilter::all:
      return ChatRoomStatus(ChatRoomStatus::all).label();
    case QueueFilter::fresh:
      return ChatRoomStatus(ChatRoomStatus::fresh).label();
    case QueueFilter::active:
      return ChatRoomStatus(ChatRoomStatus::active).label();
    case QueueFilter::closed:
      return ChatRoomStatus(ChatRoomStatus::closed).label();
    default:
      return filterChannel(filter)->label();
  }
}

// A filter tests either the status or the channel, not both: the closed filter accepts closed
// threads of any channel, and a channel filter accepts any status.
bool queueFilterMatches(QueueFilter filter, const ChatThread& thread) {
  switch (filter) {
    case QueueFilter::all:
      return true;
    case QueueFilter::fresh:
      return thread.roomStatus == ChatRoomStatus::fresh;
    case QueueFilter::active:
      return thread.roomStatus == ChatRoomStatus::active;
    case QueueFilter::closed:
      return thread.roomStatus == ChatRoomStatus::closed;
    default:
      return thread.channel == *filterChannel(filter);
  }
}

QColor queueFilterDot(QueueFilter filter) {
  switch (filter) {
    case QueueFilter::all:
      // A default QColor is invalid, so isValid() tells a caller that there is no dot to draw.
      return {};
    case QueueFilter::fresh:
      return AppColors::brand();
    case QueueFilter::active:
      return QColor(0xF5, 0x9E, 0x0B);
    case QueueFilter::closed:
      return QColor(0xEF, 0x44, 0x44);
    default:
      return channelColor(*filterChannel(filter));
  }
}

QString chatTimestamp(const std::optional<QDateTime>& time, const QString& localeName) {
  if (!time) return {};
  return formatShortDateTime(localeName, *time);
}

QString chatMessageTime(const QDateTime& time, const QString& localeName) { return formatClockTime(localeName, time); }

QString chatBotLabel(const ChatThread& thread) {
  const QString app = thread.appId.trimmed();
  // Returning here keeps a blank id on an SMS channel from showing as a bare " (sms)".
  if (app.isEmpty()) return {};
  if (thread.channel == ChatChannel::telnyx || thread.channel == ChatChannel::twilio) return app + QStringLiteral(" (sms)");
  return app;
}

bool lastMessageFromAgent(const ChatThread& thread) {
  // A field that does not match does not end the search, so one match among the five is enough. It
  // is a substring test without regard to case: "Agent_7" counts.
  for (const char* key : {"sender_username", "username", "Agent_Name", "agent_username", "sender"}) {
    const QVariant v = thread.raw.value(QLatin1String(key));
    if (v.isValid() && !v.isNull() && v.toString().toLower().contains(QLatin1String("agent"))) return true;
  }
  return false;
}

QString chatPreviewText(const ChatThread& thread, const QString& attachmentSent, const QString& attachmentReceived) {
  // One line of a tile: a last message of any size is cut to a preview before anything else.
  const QString text = clipForDisplay(thread.lastMessage, kPreviewChars).trimmed();
  if (text.isEmpty()) return {};
  // Only whether an attachment is recognised matters here. The test sees the clipped text, so its
  // cost does not grow with the message.
  if (ChatAttachment::fromMessageText(QString(), thread.channel.wireValue(), text)) {
    return lastMessageFromAgent(thread) ? attachmentSent : attachmentReceived;
  }
  return text;
}

// The order of keys is the order of preference. A number 0 counts as a value and returns "0"; only
// the lower-case word "null" is skipped, and the result comes back trimmed.
QString rawThreadValue(const ChatThread& thread, const QStringList& keys) {
  for (const QString& key : keys) {
    const QVariant v = thread.raw.value(key);
    if (!v.isValid() || v.isNull()) continue;
    const QString text = v.toString().trimmed();
    if (text.isEmpty() || text == QLatin1String("null")) continue;
    return text;
  }
  return {};
}

QString safeAttachmentFileName(const QString& name) {
  // The platform's file-name rule: the marks that turn the direction of the text go
  // ("invoice\u202Efdp.exe" shows as "invoiceexe.pdf"), the other control characters and the
  // characters no file system takes become "_".
  return platform::safeFileName(name, QStringLiteral("attachment"));
}

bool isOpenableLink(const QUrl& url) {
  // User info stands before the host and can itself look like a host name, so such links are
  // refused. A link without a host, such as a mail or file link, fails here too.
  if (!url.isValid() || url.host().isEmpty() || !url.userInfo().isEmpty()) return false;
  return url.scheme().toLower() == QLatin1String("https");
}

DaySeparatorKind daySeparatorKind(const QDate& day, const QDate& today) {
  if (day == today) return DaySeparatorKind::today;
  // addDays() crosses month and year ends, so on the first of a month the last day of the month
  // before is still yesterday. Days after today get a date.
  if (day == today.addDays(-1)) return DaySeparatorKind::yesterday;
  return DaySeparatorKind::date;
}

}  // namespace tesmo
