/*
 * Finds the contact behind a caller's number in two steps: a narrowed search in the tenant's
 * directory, whose results are matched again here, then the computer's address book if that gave
 * nothing. find() is a coroutine, so it takes the number by value and checks after each wait that
 * the lookup still exists before it touches a member again.
 */
#include "tesmo_desktop/features/call/services/caller_contact_lookup.h"

#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/features/contacts/models/contact_links.h"
#include "tesmo_desktop/features/contacts/services/contacts_service.h"
#include "tesmo_desktop/features/contacts/services/device_address_book_service.h"

namespace tesmo {

namespace {

QString digitsOnly(const QString& number) {
  QString out;
  for (const QChar c : number)
    if (c.isDigit()) out += c;
  return out;
}
}  // namespace

CallerContactLookup::CallerContactLookup(SipService* sip, QObject* parent) : QObject(parent), sip_(sip) {}

void CallerContactLookup::setDeviceAddressBook(DeviceAddressBookService* book) { deviceBook_ = book; }

// For "+1 (415) 555-0199" the digits are 14155550199 and the text is "5550199"; a number with
// seven digits or fewer goes out as written, punctuation included.
QString CallerContactLookup::searchTextFor(const QString& number) {
  const QString digits = digitsOnly(number);
  return digits.size() > kCallerSuffixDigits ? digits.right(kCallerSuffixDigits) : number;
}

// Contact order outranks phone order: an earlier contact's office phone wins over a later
// contact's main phone.
std::optional<ContactModel> CallerContactLookup::firstMatch(const QList<ContactModel>& contacts, const QString& number) {
  for (const ContactModel& c : contacts) {
    for (const std::optional<QString>& phone : {std::optional<QString>(c.phone), c.phone2, c.officePhone}) {
      if (phone && callerNumberMatches(number, *phone)) return c;
    }
  }
  return std::nullopt;
}

QCoro::Task<std::optional<ContactModel>> CallerContactLookup::find(QString number) {
  if (digitsOnly(number).isEmpty()) co_return std::nullopt;
  QPointer<CallerContactLookup> self(this);
  const QString host = sip_ ? sip_->domain() : QString();
  if (!host.isEmpty()) {
    const std::optional<ContactResponse> page = co_await ContactsService(host).fetchContacts(1, searchTextFor(number));
    if (!self) co_return std::nullopt;
    if (page) {
      if (std::optional<ContactModel> found = firstMatch(page->content, number)) co_return found;
    }
  }
  std::optional<DeviceContact> entry;
  if (QPointer<DeviceAddressBookService> book = deviceBook_) {
    entry = co_await book->findByNumber(number);
    if (!self) co_return std::nullopt;
  } else {
    // A copy, because a lambda coroutine keeps its captures in the function object: replacing
    // deviceLoader_ during the wait must not destroy them.
    const DeviceLoader loader = deviceLoader_;
    const DeviceAddressBookResult read = co_await (loader ? loader() : DeviceAddressBook::load());
    if (!self) co_return std::nullopt;
    if (!read.available) co_return std::nullopt;
    entry = DeviceAddressBook::findByNumber(read.entries, number);
  }
  if (!entry) co_return std::nullopt;
  ContactModel contact = ContactModel::fromDeviceContact(*entry);
  // An entry with only a display name keeps it as the name shown.
  if (contact.fullName().isEmpty()) contact.firstname = entry->displayName;
  co_return contact;
}

}  // namespace tesmo
