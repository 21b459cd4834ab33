/*
 * Builds an agent from a directory map and derives from its fields the names, keys and avatar
 * address the chat shows or compares. Nothing is cached: each text is worked out again when asked
 * for. The two extensions stand in for each other where one is empty. Matching passes both the
 * server's entry and the agent's own fields through normalize, so brackets, quotes, spaces and
 * case make no difference.
 */
#include "tesmo_desktop/features/chat/models/chat_agent.h"

#include "tesmo_desktop/features/chat/models/chat_values.h"

namespace tesmo {

// As numbers "99" comes before "100", where text order would reverse them. A value too large for
// 64 bits fails to convert, and the pair is then compared as text.
bool extensionLessThan(const QString& a, const QString& b) {
  bool aNumber = false;
  bool bNumber = false;
  const qint64 x = a.toLongLong(&aNumber);
  const qint64 y = b.toLongLong(&bNumber);
  if (aNumber && bNumber) return x < y;
  return a < b;
}

ChatAgent ChatAgent::fromMap(const QVariantMap& map, const QString& host) {
  auto text = [&map](const char* key) { return chatText(map.value(QLatin1String(key))); };
  return ChatAgent{text("extension"), text("extension2"), text("email"), text("firstname"), text("lastname"), text("image"), host};
}

QString ChatAgent::transferKey() const { return extension2.isEmpty() ? extension : extension2; }

QString ChatAgent::displayExtension() const { return extension.isEmpty() ? transferKey() : extension; }

// With extension 2001, no second extension, e-mail ann@x and host h this gives
// "2001-Agent-2001-ann@x-h".
QString ChatAgent::fullAssignedKey() const {
  return extension + QStringLiteral("-Agent-") + (extension2.isEmpty() ? extension : extension2) + QLatin1Char('-') + email +
         QLatin1Char('-') + host;
}

QString ChatAgent::displayName() const {
  // Trimming drops the blank left over when only one of the two names is set.
  const QString full = (firstname + QLatin1Char(' ') + lastname).trimmed();
  const QString ext = extension.isEmpty() ? extension2 : extension;
  if (!full.isEmpty() && !ext.isEmpty()) return full + QStringLiteral(" (") + ext + QLatin1Char(')');
  if (!full.isEmpty()) return full;
  return ext.isEmpty() ? email : ext;
}

QString ChatAgent::pickerLabel() const {
  const QString first = firstname.trimmed();
  const QString ext = extension.isEmpty() ? extension2 : extension;
  if (!first.isEmpty() && !ext.isEmpty()) return first + QStringLiteral(" (") + ext + QLatin1Char(')');
  if (!first.isEmpty()) return first;
  // Without a first name the last name can still serve: "Lee" with extension 2001 gives "Lee
  // (2001)".
  return displayName();
}

std::optional<QString> ChatAgent::imageUrl() const {
  if (host.isEmpty() || image.isEmpty()) return std::nullopt;
  if (image.startsWith(QLatin1String("http://")) || image.startsWith(QLatin1String("https://"))) return image;
  QString path = image;
  // The leading slash goes first, so "/a.png" counts as a bare file name and lands under "avr/",
  // while "/img/a.png" keeps its own folder.
  if (path.startsWith(QLatin1Char('/'))) path.remove(0, 1);
  const QString base = QStringLiteral("https://") + host + QStringLiteral(":8443/");
  return path.contains(QLatin1Char('/')) ? base + path : base + QStringLiteral("avr/") + path;
}

// Blanks are removed inside the text too, not just at its ends: ["Ann@X"] becomes ann@x.
QString ChatAgent::normalize(const QString& value) {
  QString out = value;
  out.remove(QLatin1Char('[')).remove(QLatin1Char(']')).remove(QLatin1Char('"')).remove(QLatin1Char(' '));
  return out.trimmed().toLower();
}

bool ChatAgent::matchesAssignedValue(const QString& value) const {
  const QString v = normalize(value);
  if (v.isEmpty()) return false;
  const QString ext = normalize(extension);
  const QString ext2 = normalize(extension2);
  const QString mail = normalize(email);
  if ((!ext.isEmpty() && v == ext) || (!ext2.isEmpty() && v == ext2) || (!mail.isEmpty() && v == mail) ||
      v == normalize(fullAssignedKey())) {
    return true;
  }
  // The e-mail as a whole "-"-separated part of a key ("...-ann@x-host"), never inside a
  // longer address ("joann@x"); an agent without an e-mail would otherwise be found in
  // every entry.
  if (!mail.isEmpty()) {
    const QChar dash = QLatin1Char('-');
    if (v.startsWith(mail + dash) || v.endsWith(dash + mail) || v.contains(dash + mail + dash)) return true;
  }
  // The marker is lower-case because v is already normalised. Including it after the extension
  // keeps agent 200 from matching an entry that begins "2001-agent-".
  const QString marker = QStringLiteral("-agent-");
  return (!ext.isEmpty() && v.startsWith(ext + marker)) || (!ext2.isEmpty() && v.startsWith(ext2 + marker));
}

}  // namespace tesmo
