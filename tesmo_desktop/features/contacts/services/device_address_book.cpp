/*
 * Reads the contacts of the desktop's address books over D-Bus into one sorted list. load opens
 * the session bus and hands it to loadFrom, which asks bookSources for the enabled books and then
 * opens, reads and closes them one after another. plain turns the registry's nested answer into Qt
 * maps, and parseVCard turns a card's text into an entry. Trouble with the bus, the services or
 * the registry makes the whole result unavailable; trouble with a single book costs only that
 * book's entries.
 */
#include "tesmo_desktop/features/contacts/services/device_address_book.h"

#include <QCollator>
#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusVariant>
#include <QRegularExpression>
#include <algorithm>
#include <qcoro/qcorodbuspendingcall.h>

#include "platform/log.h"
#include "tesmo_desktop/features/contacts/models/contact_links.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("DeviceAddressBook"));

const QString kSourceManagerPath = QStringLiteral("/org/gnome/evolution/dataserver/SourceManager");
const QString kSourceInterface = QStringLiteral("org.gnome.evolution.dataserver.Source");
const QString& kFactoryPath = DeviceAddressBook::kFactoryPath;
const QString& kFactoryInterface = DeviceAddressBook::kFactoryInterface;
const QString& kBookInterface = DeviceAddressBook::kBookInterface;

// The arguments are passed by value, since call is a coroutine and keeps its parameters in its own
// frame while it waits.
QCoro::Task<QDBusMessage> callOn(QDBusConnection bus, QString service, QString path, QString interface, QString method,
                                 QVariantList args) {
  return DeviceAddressBook::call(std::move(bus), std::move(service), std::move(path), std::move(interface),
                                 std::move(method), std::move(args));
}

// Any D-Bus value as plain QVariant maps, lists and basic values.
QVariant plain(const QVariant& value);

// Walks the argument from front to back: asVariant reads the current element and moves on, and
// each begin needs its matching end before the walk can go on outside. Inner containers come back
// as a QDBusArgument, which the other overload sends here again, so nested values are unwrapped
// level by level.
QVariant plain(const QDBusArgument& arg) {
  switch (arg.currentType()) {
    case QDBusArgument::MapType: {
      QVariantMap map;
      arg.beginMap();
      while (!arg.atEnd()) {
        arg.beginMapEntry();
        // Keys become strings whatever their type; the object paths that key the registry's answer
        // turn into their path text.
        const QString key = plain(arg.asVariant()).toString();
        map.insert(key, plain(arg.asVariant()));
        arg.endMapEntry();
      }
      arg.endMap();
      return map;
    }
    case QDBusArgument::ArrayType: {
      QVariantList list;
      arg.beginArray();
      while (!arg.atEnd()) list.append(plain(arg.asVariant()));
      arg.endArray();
      return list;
    }
    case QDBusArgument::StructureType: {
      QVariantList list;
      arg.beginStructure();
      while (!arg.atEnd()) list.append(plain(arg.asVariant()));
      arg.endStructure();
      return list;
    }
    default:
      return plain(arg.asVariant());
  }
}

// D-Bus wrappers are peeled off one at a time by recursion until an ordinary value is left; types
// not named here pass through as they are.
QVariant plain(const QVariant& value) {
  if (value.canConvert<QDBusArgument>() && value.metaType() == QMetaType::fromType<QDBusArgument>())
    return plain(value.value<QDBusArgument>());
  if (value.metaType() == QMetaType::fromType<QDBusVariant>()) return plain(value.value<QDBusVariant>().variant());
  if (value.metaType() == QMetaType::fromType<QDBusObjectPath>()) return value.value<QDBusObjectPath>().path();
  return value;
}

// The value of key in [group] of a key file text; empty when absent.
QString keyFileValue(const QString& data, const QString& group, const QString& key) {
  // A line in brackets switches the group on or off, so the same key in another group is passed
  // over, and the first match wins. For the group Data Source, the lines "[Data Source]" and
  // "Enabled = true" give "true" for Enabled.
  bool inGroup = false;
  for (const QString& raw : data.split(QLatin1Char('\n'))) {
    const QString line = raw.trimmed();
    if (line.startsWith(QLatin1Char('['))) {
      inGroup = line == QLatin1Char('[') + group + QLatin1Char(']');
      continue;
    }
    if (!inGroup) continue;
    const int eq = line.indexOf(QLatin1Char('='));
    // Lines without a key before the equals sign are dropped. Only the first equals sign splits,
    // so a value may contain more of them.
    if (eq > 0 && line.left(eq).trimmed() == key) return line.mid(eq + 1).trimmed();
  }
  return {};
}

// The address books of the registry: the UIDs of enabled sources with an [Address Book] group.
QStringList addressBookSources(const QVariantMap& objects) {
  QStringList uids;
  for (auto it = objects.constBegin(); it != objects.constEnd(); ++it) {
    // The answer nests three deep: object path, interface, property. An object without the source
    // interface gives an empty map here, so its UID is empty and it is skipped below.
    const QVariantMap source = it.value().toMap().value(kSourceInterface).toMap();
    const QString uid = source.value(QStringLiteral("UID")).toString();
    const QString data = source.value(QStringLiteral("Data")).toString();
    if (uid.isEmpty() || !data.contains(QLatin1String("[Address Book]"))) continue;
    // Only an explicit false turns a book off; a missing key gives an empty text, and the book
    // counts as enabled.
    if (keyFileValue(data, QStringLiteral("Data Source"), QStringLiteral("Enabled")).compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
      continue;
    uids.append(uid);
  }
  uids.sort();
  // The computer's own book first.
  if (uids.removeOne(QStringLiteral("system-address-book"))) uids.prepend(QStringLiteral("system-address-book"));
  return uids;
}

// vCard text values: "\n" and "\N" are line breaks, "\," "\;" "\\" the characters themselves.
QString unescape(const QString& value) {
  QString out;
  out.reserve(value.size());
  // Escapes are read in pairs from the left, so a doubled backslash followed by n gives a
  // backslash and an n, not a line break. A lone backslash at the end is kept.
  for (int i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    if (c == QLatin1Char('\\') && i + 1 < value.size()) {
      const QChar n = value[++i];
      out.append(n == QLatin1Char('n') || n == QLatin1Char('N') ? QChar(QLatin1Char('\n')) : n);
    } else {
      out.append(c);
    }
  }
  return out;
}

// Splits a structured value at the separators that are not escaped.
QStringList splitComponents(const QString& value, QChar separator) {
  QStringList parts;
  QString current;
  for (int i = 0; i < value.size(); ++i) {
    const QChar c = value[i];
    // An escaped pair is copied whole, so its second character is not taken for a separator, and
    // unescaping waits until the part is complete: "Roe\; Poe;Ann" gives "Roe; Poe" and "Ann".
    if (c == QLatin1Char('\\') && i + 1 < value.size()) {
      current.append(c);
      current.append(value[++i]);
    } else if (c == separator) {
      parts.append(unescape(current));
      current.clear();
    } else {
      current.append(c);
    }
  }
  // The last part has no separator after it, so an empty value still gives one empty part.
  parts.append(unescape(current));
  return parts;
}

}  // namespace

std::optional<DeviceContact> DeviceAddressBook::parseVCard(const QString& text) {
  // Unfold: a line break followed by a space or tab continues the line before.
  QString unfolded = text;
  // Line ends are made uniform first; otherwise a carriage return would stay behind in the joined
  // text.
  unfolded.replace(QLatin1String("\r\n"), QLatin1String("\n"));
  static const QRegularExpression fold(QStringLiteral("\n[ \t]"));
  unfolded.replace(fold, QString());
  DeviceContact c;
  bool begun = false;
  bool haveName = false;
  for (const QString& line : unfolded.split(QLatin1Char('\n'))) {
    // The first colon parts the name and its parameters from the value: "item1.TEL;TYPE=cell:123"
    // is read as TEL with the value 123. Lines with nothing before a colon are skipped.
    const int colon = line.indexOf(QLatin1Char(':'));
    if (colon <= 0) continue;
    QString head = line.left(colon);
    const QString value = line.mid(colon + 1);
    QStringList params = head.split(QLatin1Char(';'));
    QString name = params.takeFirst().toUpper();
    const int dot = name.lastIndexOf(QLatin1Char('.'));  // "item1.TEL"
    if (dot >= 0) name = name.mid(dot + 1);
    if (name == QLatin1String("BEGIN") && value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) == 0) {
      begun = true;
    } else if (!begun) {
      // Text before BEGIN is ignored and END stops the loop, so of several cards in one text only
      // the first is read.
      continue;
    } else if (name == QLatin1String("END")) {
      break;
    } else if (name == QLatin1String("UID")) {
      c.id = value.trimmed();
    } else if (name == QLatin1String("FN")) {
      c.displayName = unescape(value).trimmed();
    } else if (name == QLatin1String("N") && !haveName) {
      const QStringList parts = splitComponents(value, QLatin1Char(';'));
      // N holds the family name first, then the given name. value() gives an empty text for an
      // absent part, so "Roe" alone leaves givenName empty.
      c.familyName = parts.value(0).trimmed();
      c.givenName = parts.value(1).trimmed();
      // A later N does not replace the first one, while a later FN does replace the display name.
      haveName = true;
    } else if (name == QLatin1String("TEL")) {
      QString number = unescape(value).trimmed();
      // Numbers may also come as tel: URIs; without the prefix "tel:123" is stored as 123, like
      // the others.
      if (number.startsWith(QLatin1String("tel:"), Qt::CaseInsensitive)) number = number.mid(4);
      if (!number.isEmpty()) c.phones.append(number);
    } else if (name == QLatin1String("EMAIL")) {
      const QString email = unescape(value).trimmed();
      if (!email.isEmpty()) c.emails.append(email);
    } else if (name == QLatin1String("ORG")) {
      // Only the first component, the organisation's name, is kept; the units after it are
      // dropped.
      const QString company = splitComponents(value, QLatin1Char(';')).value(0).trimmed();
      if (!company.isEmpty()) c.organizations.append(company);
    }
  }
  // A card cut off before END still counts; only a text without BEGIN gives none.
  if (!begun) return std::nullopt;
  return c;
}

std::optional<DeviceContact> DeviceAddressBook::findByNumber(const QList<DeviceContact>& entries, const QString& number) {
  // The first match in list order wins, so in a sorted list a number shared by two entries goes to
  // the name that sorts first.
  for (const DeviceContact& e : entries) {
    for (const QString& phone : e.phones) {
      if (callerNumberMatches(number, phone)) return e;
    }
  }
  return std::nullopt;
}

QCoro::Task<QDBusMessage> DeviceAddressBook::call(QDBusConnection bus, QString service, QString path, QString interface,
                                                  QString method, QVariantList args) {
  QDBusMessage message = QDBusMessage::createMethodCall(service, path, interface, method);
  message.setArguments(args);
  // Asking must not launch the service: a name without an owner answers with an error instead.
  message.setAutoStartService(false);
  const QDBusPendingCall pending = bus.asyncCall(message, kCallTimeoutMs);
  // Errors and timeouts come back as a message too, so callers must check type() before they read
  // the arguments.
  co_return co_await pending;
}

QDBusConnection DeviceAddressBook::sessionBus(QString* reason) {
  // The bus of the desktop session the program runs in, as the environment names it now.
  const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
  // The name is derived from the address, so repeated calls with one address share a connection,
  // and a changed address gets its own instead of the old one.
  const QString name = QStringLiteral("tesmo_address_book_") + QString::number(qHash(address), 16);
  if (address.isEmpty()) {
    if (reason) *reason = QStringLiteral("no session bus");
    return QDBusConnection(name);
  }
  QDBusConnection bus = QDBusConnection::connectToBus(address, name);
  if (!bus.isConnected()) {
    // The failed connection is taken out of Qt's table, or the next attempt under this name would
    // be handed it again.
    QDBusConnection::disconnectFromBus(name);
    if (reason) *reason = QStringLiteral("no session bus");
  }
  return bus;
}

// No value means the address books cannot be used, and reason says why; an empty list means the
// registry answered but has no enabled book. reason is written after awaits, so it must live until
// the coroutine ends.
QCoro::Task<std::optional<QStringList>> DeviceAddressBook::bookSources(QDBusConnection bus, QString* reason) {
  auto unavailable = [reason](const QString& why) {
    if (reason) *reason = why;
    log(QStringLiteral("unavailable: ") + why);
    return std::optional<QStringList>();
  };
  if (!bus.isConnected()) co_return unavailable(QStringLiteral("no session bus"));
  for (const QString& service : {kSourcesService, kAddressBookService}) {
    // The bus itself is asked before either service is called, so a desktop without them gives a
    // clear reason. A failed query counts as not running.
    const QDBusMessage owner = co_await callOn(bus, QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                               QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"), {service});
    if (owner.type() != QDBusMessage::ReplyMessage || !owner.arguments().value(0).toBool()) {
      co_return unavailable(service + QStringLiteral(" is not running"));
    }
  }
  const QDBusMessage objects = co_await callOn(bus, kSourcesService, kSourceManagerPath, QStringLiteral("org.freedesktop.DBus.ObjectManager"),
                                               QStringLiteral("GetManagedObjects"), {});
  if (objects.type() != QDBusMessage::ReplyMessage) {
    co_return unavailable(QStringLiteral("the source registry did not answer: ") + objects.errorMessage());
  }
  co_return addressBookSources(plain(objects.arguments().value(0)).toMap());
}

void DeviceAddressBook::sortByName(QList<DeviceContact>& entries) {
  QCollator collator;
  collator.setCaseSensitivity(Qt::CaseInsensitive);
  // Stable, so entries whose names compare equal, such as "ann" and "Ann", keep the order in which
  // they were read.
  std::stable_sort(entries.begin(), entries.end(),
                   [&](const DeviceContact& a, const DeviceContact& b) { return collator.compare(a.displayName, b.displayName) < 0; });
}

QCoro::Task<DeviceAddressBookResult> DeviceAddressBook::load() {
  QString reason;
  QDBusConnection bus = sessionBus(&reason);
  if (!bus.isConnected()) {
    log(QStringLiteral("unavailable: ") + reason);
    co_return DeviceAddressBookResult{false, {}, reason};
  }
  co_return co_await loadFrom(bus);
}

QCoro::Task<DeviceAddressBookResult> DeviceAddressBook::loadFrom(QDBusConnection bus) {
  DeviceAddressBookResult result;
  const std::optional<QStringList> uids = co_await bookSources(bus, &result.reason);
  if (!uids) co_return result;
  // The result counts as available from here on, even if no book can be opened and the list stays
  // empty.
  result.available = true;
  for (const QString& uid : *uids) {
    const QDBusMessage opened = co_await callOn(bus, kAddressBookService, kFactoryPath, kFactoryInterface,
                                                QStringLiteral("OpenAddressBook"), {uid});
    // The reply must hold both the object path of the book and the bus name that serves it, as the
    // calls below go to that name and not to the factory's.
    if (opened.type() != QDBusMessage::ReplyMessage || opened.arguments().size() < 2) {
      log(QStringLiteral("address book %1 could not be opened: %2").arg(uid, opened.errorMessage()));
      continue;
    }
    const QString path = opened.arguments().value(0).toString();
    const QString owner = opened.arguments().value(1).toString();
    const QDBusMessage open = co_await callOn(bus, owner, path, kBookInterface, QStringLiteral("Open"), {});
    if (open.type() != QDBusMessage::ReplyMessage) {
      log(QStringLiteral("address book %1 could not be opened: %2").arg(uid, open.errorMessage()));
      continue;
    }
    const QDBusMessage list = co_await callOn(bus, owner, path, kBookInterface, QStringLiteral("GetContactList"), {QString()});
    // Read once: the book is closed again at once.
    co_await callOn(bus, owner, path, kBookInterface, QStringLiteral("Close"), {});
    // Checked only after Close, so a book whose reading failed is asked to close as well.
    if (list.type() != QDBusMessage::ReplyMessage) {
      log(QStringLiteral("address book %1 could not be read: %2").arg(uid, list.errorMessage()));
      continue;
    }
    const QStringList cards = list.arguments().value(0).toStringList();
    for (const QString& card : cards) {
      // A card that parseVCard rejects is left out, and the rest of the book is still read.
      if (std::optional<DeviceContact> c = parseVCard(card)) result.entries.append(std::move(*c));
    }
  }
  // Sorted once after the last book, so entries from different books mingle by name.
  sortByName(result.entries);
  log(QStringLiteral("read %1 entries from %2 address books").arg(result.entries.size()).arg(uids->size()));
  co_return result;
}

}  // namespace tesmo
