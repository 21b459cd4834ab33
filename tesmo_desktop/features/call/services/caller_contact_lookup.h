#pragma once
// The user's contacts as the call screen asks them for a caller's name once the team directory
// has none: the company address book (the tenant's directory of contacts) and then the
// computer's own address book. A contact is the caller's when one of its phones matches the
// caller's number by the contacts' caller rule (callerNumberMatches: the same digits, or one
// ends with the other and the shorter has at least seven digits), however either is written.
// The root creates one. The company address book is asked afresh for every call; the
// computer's is asked through DeviceAddressBookService, whose index by number follows the
// book's changes (no call re-reads the book).
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/contacts/models/contact_model.h"
#include "tesmo_desktop/features/contacts/services/device_address_book.h"

namespace tesmo {

class DeviceAddressBookService;
class SipService;

class CallerContactLookup : public QObject {
  Q_OBJECT
 public:
  using DeviceLoader = std::function<QCoro::Task<DeviceAddressBookResult>()>;

  // sip: its domain is the tenant host of the company address book.
  explicit CallerContactLookup(SipService* sip, QObject* parent = nullptr);
  // The computer's address book as the running program keeps it open.
  void setDeviceAddressBook(DeviceAddressBookService* book);
  // Without that service: reads the whole computer's address book for each call (tests; by
  // default a one-time read of Evolution Data Server on the session bus).
  void setDeviceLoader(DeviceLoader loader) { deviceLoader_ = std::move(loader); }

  // The contact of a caller's number: the company address book's first, else the address
  // book's; none when neither has one (or the number has no digits). Failures are none.
  QCoro::Task<std::optional<ContactModel>> find(QString number);

  // The text the company address book is searched with: the number's last seven digits when it
  // has more (the directory finds numbers that contain the text, and the caller may be written
  // with a country code the contact lacks), else the number as it stands.
  static QString searchTextFor(const QString& number);
  // The first contact one of whose phones (phone, second phone, office phone) is the caller's.
  static std::optional<ContactModel> firstMatch(const QList<ContactModel>& contacts, const QString& number);

 private:
  QPointer<SipService> sip_;
  QPointer<DeviceAddressBookService> deviceBook_;
  DeviceLoader deviceLoader_;
};

}  // namespace tesmo
