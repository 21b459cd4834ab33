#pragma once
// The records of the contact directories: one contact (ContactModel), one page of a directory
// (ContactResponse), and an entry of the computer's own address book (DeviceContact) that
// becomes a ContactModel when the user picks it, so every source shows the same details.
#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>
#include <optional>

namespace tesmo {

// One entry of "wrapup_notes"; the contact record keeps none of them.
struct WrapupNoteModel {};

// An entry of the computer's address book, as the address-book service reads it.
struct DeviceContact {
  QString id;
  QString displayName;  // empty when the entry has none
  QString givenName;
  QString familyName;
  QStringList phones;   // in the entry's order
  QStringList emails;
  QStringList organizations;  // company names

  // The first phone number, empty when there is none.
  QString firstPhone() const { return phones.isEmpty() ? QString() : phones.first(); }
  bool operator==(const DeviceContact&) const = default;
};

struct ContactModel {
  std::optional<QString> companyname;
  QString firstname;
  QString lastname;
  std::optional<QString> address1;
  std::optional<QString> address2;
  std::optional<QString> email;
  QString phone;  // a team member's extension
  std::optional<QString> phone2;
  std::optional<QString> officePhone;
  std::optional<QString> status;
  std::optional<QString> status2;  // the status note
  std::optional<QString> image;    // picture address, used as it stands

  // Builds a record; none (and the reason in error) when "wrapup_notes" is neither null nor a
  // list of objects.
  static std::optional<ContactModel> fromJson(const QJsonObject& object, QString* error = nullptr);
  static ContactModel fromDeviceContact(const DeviceContact& entry);
  // First and last name joined by a space, trimmed.
  QString fullName() const;
  bool operator==(const ContactModel&) const = default;
};

struct ContactResponse {
  QList<ContactModel> content;
  int count = 0;  // matching entries on the server, over all pages

  // None (and the reason in error) when "content" is not a list, one of its entries is not an
  // object or a contact is refused.
  static std::optional<ContactResponse> fromJson(const QJsonObject& object, QString* error = nullptr);
};

// The address-book entries a search shows: all of them for an empty query; otherwise those
// whose display name contains the query (any letter case) or whose first phone contains it.
// Returns positions into entries, in order.
QList<int> filterDeviceContacts(const QList<DeviceContact>& entries, const QString& query);

}  // namespace tesmo
