#pragma once
// The computer's own address book: the contacts of Evolution Data Server, read over D-Bus from
// the session bus, where one runs. Nothing is started for it: when no address-book service
// owns its name on the bus, the address book is reported unavailable.
//
// Reading: the source registry (org.gnome.evolution.dataserver.Sources5) lists the address
// books; every enabled one is opened through the address-book factory
// (org.gnome.evolution.dataserver.AddressBook10) and its contacts are read as vCards. A
// one-time read closes each book again; DeviceAddressBookService keeps them open and follows
// their changes.
#include <QDBusConnection>
#include <QDBusMessage>
#include <QList>
#include <QVariantList>
#include <QString>
#include <QStringList>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/contacts/models/contact_model.h"

namespace tesmo {

struct DeviceAddressBookResult {
  bool available = false;
  QList<DeviceContact> entries;  // sorted by display name
  QString reason;                // why it is unavailable
};

class DeviceAddressBook {
 public:
  static inline const QString kSourcesService = QStringLiteral("org.gnome.evolution.dataserver.Sources5");
  static inline const QString kAddressBookService = QStringLiteral("org.gnome.evolution.dataserver.AddressBook10");
  // The longest wait for one answer of the address-book service.
  static constexpr int kCallTimeoutMs = 8000;

  static inline const QString kFactoryPath = QStringLiteral("/org/gnome/evolution/dataserver/AddressBookFactory");
  static inline const QString kFactoryInterface = QStringLiteral("org.gnome.evolution.dataserver.AddressBookFactory");
  static inline const QString kBookInterface = QStringLiteral("org.gnome.evolution.dataserver.AddressBook");
  static inline const QString kViewInterface = QStringLiteral("org.gnome.evolution.dataserver.AddressBookView");

  // Reads every entry of every enabled address book on the session bus, then closes the books.
  static QCoro::Task<DeviceAddressBookResult> load();
  static QCoro::Task<DeviceAddressBookResult> loadFrom(QDBusConnection bus);

  // A connection of its own to the session bus the environment names now (not connected, and
  // reason set, when there is none).
  static QDBusConnection sessionBus(QString* reason);
  // One call that never starts a service (the address book is used only where it runs).
  static QCoro::Task<QDBusMessage> call(QDBusConnection bus, QString service, QString path, QString interface,
                                        QString method, QVariantList args = {});
  // The UIDs of the enabled address books, the computer's own first; none (and reason set)
  // when the address-book service does not run on the bus.
  static QCoro::Task<std::optional<QStringList>> bookSources(QDBusConnection bus, QString* reason);
  // Entries sorted by display name (letter case ignored), equal names in their order.
  static void sortByName(QList<DeviceContact>& entries);

  // One vCard (2.1, 3.0 or 4.0) as an entry; none when the text holds no vCard.
  static std::optional<DeviceContact> parseVCard(const QString& text);
  // The first entry one of whose phones is the caller's number (callerNumberMatches).
  static std::optional<DeviceContact> findByNumber(const QList<DeviceContact>& entries, const QString& number);
};

}  // namespace tesmo
