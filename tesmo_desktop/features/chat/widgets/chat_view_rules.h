#pragma once
// The small rules the chat page's views share: count badges, the colours and glyphs of the
// channels, the queue accent, the thread tile's texts, message times, date separators, the
// customer details' raw values, safe file names and which links may be opened.
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QUrl>

#include "tesmo_desktop/features/chat/models/chat_channel.h"
#include "tesmo_desktop/features/chat/models/chat_room_status.h"
#include "tesmo_desktop/features/chat/models/chat_thread.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"

namespace tesmo {

// A conversation status as the user reads it, in the window's language.
QString roomStatusText(const AppLocalizations& l10n, ChatRoomStatus status);

// The count in a badge: the number, or "<cap>+" above cap ("99+" from 100, "9+" from 10).
// Empty for 0 or less (no badge).
QString badgeText(int count, int cap = 99);

// Channel colour and the Material icon that stands for it.
QColor channelColor(ChatChannel channel);
QString channelIconName(ChatChannel channel);
// The accent of a queue section: brand blue for an empty id, else one of six colours chosen
// by a stable hash of the id.
QColor queueAccent(const QString& queueId);

// The per-section filters of a queue's thread list, in menu order.
enum class QueueFilter { all, fresh, active, closed, facebook, website, telegram, whatsapp, line, telnyx, twilio };
const QList<QueueFilter>& queueFilters();
QString queueFilterLabel(QueueFilter filter);
bool queueFilterMatches(QueueFilter filter, const ChatThread& thread);
// The small dot of a filter in the menu (none for "All").
QColor queueFilterDot(QueueFilter filter);

// Date and time in local time as the language of localeName writes them ("3/5/2024, 9:07 AM",
// "5.3.2024, 09:07"); empty without a time.
QString chatTimestamp(const std::optional<QDateTime>& time, const QString& localeName);
// "9:05 AM", "12:30 PM" ("09:05" in German): the time as the record holds it.
QString chatMessageTime(const QDateTime& time, const QString& localeName);
// The thread's app id trimmed, with " (sms)" on telnyx and twilio; empty stays empty.
QString chatBotLabel(const ChatThread& thread);
// Whether the thread's last message came from an agent (the sender fields of its raw map).
bool lastMessageFromAgent(const ChatThread& thread);
// The tile's preview: the last message trimmed and cut to a preview's length, or "Attachment
// sent" / "Attachment" when it names an uploaded file.
QString chatPreviewText(const ChatThread& thread, const QString& attachmentSent, const QString& attachmentReceived);
// The first value of the raw map at keys that is neither missing, blank nor "null".
QString rawThreadValue(const ChatThread& thread, const QStringList& keys);

// The name a downloaded attachment is suggested under: without bidirectional marks, trimmed,
// the characters \ / : * ? " < > | and control characters replaced by "_", "." and ".." made
// underscores, at most 180 characters (the extension kept); "attachment" when nothing is left.
QString safeAttachmentFileName(const QString& name);
// Links the desktop may hand to its default handler: https with a host and without user info.
bool isOpenableLink(const QUrl& url);

// Which day a separator in the message list names: "Today", "Yesterday", else a date.
enum class DaySeparatorKind { today, yesterday, date };
DaySeparatorKind daySeparatorKind(const QDate& day, const QDate& today);

}  // namespace tesmo
