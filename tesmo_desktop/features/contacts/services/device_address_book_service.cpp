/*
 * Opens the computer's address books over D-Bus, holds their contacts in memory and answers two
 * questions from there: the sorted list, and who a number belongs to. Both entry points await
 * ensureOpen, which lets a single opening run at a time and parks the other callers, and then
 * rebuild, which renews the sorted list and the number index if a change marked them stale. View
 * signals and closing alter the held books, set that mark and emit changed. Since the service may
 * be destroyed or signed out during an await, coroutines look at a QPointer to it afterwards, and
 * an epoch counter tells an opening that a close overtook it.
 */
#include "tesmo_desktop/features/contacts/services/device_address_book_service.h"

#include <QCryptographicHash>
#include <QDBusObjectPath>
#include <QDBusPendingCall>
#include <QDBusServiceWatcher>

#include "platform/log.h"
#include "tesmo_desktop/core/telephony/sip_status_source.h"
#include "tesmo_desktop/features/contacts/models/contact_links.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("DeviceAddressBook"));

// Every contact of a book: the view follows them all.
const QString kEveryContact = QStringLiteral("(contains \"x-evolution-any-field\" \"\")");

// Keeps the digits and drops spaces, brackets, dashes and a leading plus, so "+49 (30) 123-45"
// becomes "493012345".
QString digitsOf(const QString& number) {
  QString out;
  for (const QChar c : number) {
    if (c.isDigit()) out += c;
  }
  return out;
}

// The index key of a number: its last seven digits, or all of them when it has fewer. Two
// numbers that the caller rule matches always share it.
QString numberKey(const QString& number) {
  // For example, "+1 555 010 2030" gives the digits 15550102030 and the key 0102030, while an
  // extension such as 101 is its own key. Text without a digit gives an empty key, which both the
  // index and the lookup leave out.
  const QString digits = digitsOf(number);
  return digits.size() > kCallerSuffixDigits ? digits.right(kCallerSuffixDigits) : digits;
}

// Connecting and disconnecting a view both walk this list, so a signal added here is also released
// again.
const QStringList kViewSignals{QStringLiteral("ObjectsAdded"), QStringLiteral("ObjectsModified"),
                               QStringLiteral("ObjectsRemoved")};

}  // namespace

// QDBusConnection has no default constructor, so bus_ begins as a connection under a name of its
// own and stays a placeholder until openBooks assigns the session bus.
DeviceAddressBookService::DeviceAddressBookService(SipStatusSource* sip, QObject* parent)
    : QObject(parent), bus_(QStringLiteral("tesmo_address_book_none")) {
  if (sip) connect(sip, &SipStatusSource::statusChanged, this, &DeviceAddressBookService::onSipStatus);
}

DeviceAddressBookService::~DeviceAddressBookService() {
  // Callers still waiting for an opening end now, with the address book unavailable.
  ending_ = true;
  // The waiters run on inside this call, while the members still exist. The QPointer is not yet
  // null at this point, so it is ending_, set beforehand, that makes them give up instead of
  // starting a new opening.
  resumeOpenWaiters();
  closeBooks(false);
}

void DeviceAddressBookService::resumeOpenWaiters() {
  // The list is emptied before anyone is resumed, because a resumed caller can start another
  // opening and the next one then queues itself again. Adding to the vector while it is being
  // walked would invalidate the loop.
  const std::vector<std::coroutine_handle<>> waiters = std::exchange(openWaiters_, {});
  for (const std::coroutine_handle<>& waiter : waiters) waiter.resume();
}

void DeviceAddressBookService::onSipStatus(AppConnectionStatus status) {
  // The account's session is over: nothing uses the books until the next one.
  if (status == AppConnectionStatus::notLoggedIn) close();
}

QCoro::Task<bool> DeviceAddressBookService::ensureOpen() {
  QPointer<DeviceAddressBookService> self(this);
  // A loop and not a single test: when an opening fails, the first caller to be resumed begins a
  // new one, and those after it find opening_ set again and must wait once more.
  while (opening_ && !ending_) {
    co_await OpeningEnd{this};
    if (!self || self->ending_) co_return false;
  }
  if (ending_) co_return false;
  if (!open_) {
    opening_ = true;
    co_await openBooks();
    if (!self) co_return false;
    // Cleared before the waiters are resumed, otherwise they would see an opening still under way
    // and suspend again with nobody left to wake them.
    opening_ = false;
    resumeOpenWaiters();
  }
  // Reports the state as it is now, so an opening that was overtaken by a close gives false
  // although its calls succeeded.
  co_return open_;
}

QCoro::Task<void> DeviceAddressBookService::openBooks() {
  QPointer<DeviceAddressBookService> self(this);
  // closeBooks raises epoch_, so comparing this copy after the awaits shows whether a close came
  // in between.
  const quint64 epoch = epoch_;
  reason_.clear();
  QDBusConnection bus = DeviceAddressBook::sessionBus(&reason_);
  // The reason is the frame's own while the registry is asked: the service may end meanwhile.
  QString reason;
  const std::optional<QStringList> uids = co_await DeviceAddressBook::bookSources(bus, &reason);
  if (!self) co_return;
  reason_ = reason;
  if (!uids) co_return;
  bus_ = bus;
  QList<Book> opened;
  for (const QString& uid : *uids) {
    const QDBusMessage reply = co_await DeviceAddressBook::call(bus, DeviceAddressBook::kAddressBookService, DeviceAddressBook::kFactoryPath,
                                                                DeviceAddressBook::kFactoryInterface, QStringLiteral("OpenAddressBook"), {uid});
    if (!self) co_return;
    // A book that fails to open is logged and skipped, and the others are still tried. The two
    // values needed from the reply are the book's object path and the bus name that later calls go
    // to.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().size() < 2) {
      log(QStringLiteral("address book %1 could not be opened: %2").arg(uid, reply.errorMessage()));
      continue;
    }
    Book book;
    book.uid = uid;
    book.path = reply.arguments().value(0).toString();
    book.owner = reply.arguments().value(1).toString();
    auto bookCall = [&bus, &book](const QString& method, QVariantList args = {}) {
      return DeviceAddressBook::call(bus, book.owner, book.path, DeviceAddressBook::kBookInterface, method, std::move(args));
    };
    const QDBusMessage open = co_await bookCall(QStringLiteral("Open"));
    if (!self) co_return;
    if (open.type() != QDBusMessage::ReplyMessage) {
      log(QStringLiteral("address book %1 could not be opened: %2").arg(uid, open.errorMessage()));
      continue;
    }
    // The view first, so that no change between it and the first read is missed; it reports
    // changes only (the first read gives what is there).
    const QDBusMessage view = co_await bookCall(QStringLiteral("GetView"), {kEveryContact});
    if (!self) co_return;
    if (view.type() == QDBusMessage::ReplyMessage) {
      const QVariant path = view.arguments().value(0);
      // The view's path is accepted as a D-Bus object path or as a plain string.
      book.viewPath = path.canConvert<QDBusObjectPath>() ? path.value<QDBusObjectPath>().path() : path.toString();
      for (const QString& name : kViewSignals) {
        bus.connect(book.owner, book.viewPath, DeviceAddressBook::kViewInterface, name, this, SLOT(onViewSignal(QDBusMessage)));
      }
      auto viewCall = [&bus, &book](const QString& method, QVariantList args = {}) {
        return DeviceAddressBook::call(bus, book.owner, book.viewPath, DeviceAddressBook::kViewInterface, method, std::move(args));
      };
      // The explicit uint matters: D-Bus calls are typed, and a plain 0 would be sent as a signed
      // integer.
      co_await viewCall(QStringLiteral("SetFlags"), {QVariant::fromValue(uint(0))});
      if (!self) co_return;
      const QDBusMessage started = co_await viewCall(QStringLiteral("Start"));
      if (!self) co_return;
      // A view that does not start costs only the change notices; the book is still read and kept.
      if (started.type() != QDBusMessage::ReplyMessage) log(QStringLiteral("address book %1 sends no changes: %2").arg(uid, started.errorMessage()));
    } else {
      log(QStringLiteral("address book %1 sends no changes: %2").arg(uid, view.errorMessage()));
    }
    const QDBusMessage list = co_await bookCall(QStringLiteral("GetContactList"), {QString()});
    if (!self) co_return;
    if (list.type() != QDBusMessage::ReplyMessage) {
      log(QStringLiteral("address book %1 could not be read: %2").arg(uid, list.errorMessage()));
    } else {
      applyCards(book, list.arguments().value(0).toStringList());
    }
    // Reached after a failed read as well: the book then counts as open but holds no contacts.
    opened.append(std::move(book));
  }
  if (epoch != epoch_) {
    // Closed (signed out) while opening: these books are not wanted any more.
    books_ = std::move(opened);
    closeBooks(false);
    co_return;
  }
  books_ = std::move(opened);
  open_ = true;
  dirty_ = true;
  // The service going away (or restarting) takes the books with it: open again next time.
  if (!watcher_) {
    watcher_ = new QDBusServiceWatcher(DeviceAddressBook::kAddressBookService, bus_, QDBusServiceWatcher::WatchForUnregistration, this);
    // Only the local state is dropped. No Dispose or Close is sent, as the service that would
    // receive them has left the bus.
    connect(watcher_, &QDBusServiceWatcher::serviceUnregistered, this, [this] {
      log(QStringLiteral("the address-book service went away"));
      books_.clear();
      open_ = false;
      dirty_ = true;
      Q_EMIT changed();
    });
  }
  int count = 0;
  for (const Book& b : std::as_const(books_)) count += int(b.contacts.size());
  log(QStringLiteral("opened %1 address books with %2 entries").arg(books_.size()).arg(count));
  Q_EMIT changed();
}

// Turns a flat list of strings into contacts by holding each card back until the next item shows
// whether an id follows. With card A, "a1", card B, "b1" each id completes the card before it;
// with card A, card B the arrival of B stores A without an id, and the end of the list stores B.
void DeviceAddressBookService::applyCards(Book& book, const QStringList& items) {
  // A view sends each contact's vCard followed by its id; a contact list has the vCards only.
  std::optional<DeviceContact> pending;
  // The id is the card's own, else the one sent after it, else a SHA-256 of name and phones. The
  // hash is repeatable, so the same card read twice lands on the same key.
  auto keep = [&book](DeviceContact contact, const QString& id) {
    if (contact.id.isEmpty()) contact.id = id;
    if (contact.id.isEmpty()) {
      contact.id = QString::fromLatin1(
          QCryptographicHash::hash(contact.displayName.toUtf8() + contact.phones.join(QLatin1Char(',')).toUtf8(), QCryptographicHash::Sha256)
              .toHex());
    }
    // Inserting under an existing id replaces the entry, which is why added and modified contacts
    // can share this path.
    book.contacts.insert(contact.id, std::move(contact));
  };
  for (const QString& item : items) {
    if (item.trimmed().startsWith(QLatin1String("BEGIN:VCARD"), Qt::CaseInsensitive)) {
      if (pending) keep(std::move(*pending), QString());
      // Text that does not parse leaves pending empty, and the id that follows it is then passed
      // over instead of being tied to another card.
      pending = DeviceAddressBook::parseVCard(item);
    } else if (pending) {
      keep(std::move(*pending), item.trimmed());
      pending.reset();
    }
  }
  if (pending) keep(std::move(*pending), QString());
  dirty_ = true;
}

void DeviceAddressBookService::onViewSignal(const QDBusMessage& message) {
  for (Book& book : books_) {
    if (book.viewPath.isEmpty() || book.viewPath != message.path()) continue;
    const QStringList items = message.arguments().value(0).toStringList();
    if (message.member() == QLatin1String("ObjectsRemoved")) {
      // Ids are trimmed here just as applyCards trims them, so that they meet the stored keys.
      for (const QString& id : items) book.contacts.remove(id.trimmed());
    } else {
      applyCards(book, items);
    }
    dirty_ = true;
    log(QStringLiteral("address book %1 changed (%2)").arg(book.uid, message.member()));
    // The function returns right after this signal: a slot may close the books, which would empty
    // the list the loop is walking.
    Q_EMIT changed();
    return;
  }
}

// The arguments have to equal those given to connect in openBooks, or Qt finds no matching
// connection to remove.
void DeviceAddressBookService::disconnectView(const Book& book) {
  if (book.viewPath.isEmpty()) return;
  for (const QString& name : kViewSignals) {
    bus_.disconnect(book.owner, book.viewPath, DeviceAddressBook::kViewInterface, name, this, SLOT(onViewSignal(QDBusMessage)));
  }
}

void DeviceAddressBookService::close() { closeBooks(true); }

void DeviceAddressBookService::closeBooks(bool notify) {
  // Counted before the early return below, because during an opening there is nothing to close yet
  // and the raised number is the only sign that opening gets.
  ++epoch_;
  if (!open_ && books_.isEmpty()) return;
  for (const Book& book : std::as_const(books_)) {
    disconnectView(book);
    // Answers are not waited for: the books are ours no longer either way.
    auto send = [this](const QString& path, const QString& interface, const QString& method, const Book& b) {
      QDBusMessage m = QDBusMessage::createMethodCall(b.owner, path, interface, method);
      // Without this, D-Bus could start the service again merely to be told to close a book.
      m.setAutoStartService(false);
      bus_.asyncCall(m, DeviceAddressBook::kCallTimeoutMs);
    };
    if (!book.viewPath.isEmpty()) send(book.viewPath, DeviceAddressBook::kViewInterface, QStringLiteral("Dispose"), book);
    send(book.path, DeviceAddressBook::kBookInterface, QStringLiteral("Close"), book);
  }
  log(QStringLiteral("closed %1 address books").arg(books_.size()));
  books_.clear();
  open_ = false;
  dirty_ = true;
  if (notify) Q_EMIT changed();
}

// Const because it only refreshes the mutable caches; many changes in a row cost one rebuild, at
// the next question.
void DeviceAddressBookService::rebuild() const {
  if (!dirty_) return;
  sorted_.clear();
  for (const Book& book : books_) {
    for (const DeviceContact& c : book.contacts) sorted_.append(c);
  }
  DeviceAddressBook::sortByName(sorted_);
  byNumber_.clear();
  // Runs after sorting, since the index stores positions in sorted_. Positions are added in rising
  // order, so each key lists its entries by display name.
  for (int i = 0; i < sorted_.size(); ++i) {
    for (const QString& phone : sorted_[i].phones) {
      const QString key = numberKey(phone);
      if (key.isEmpty()) continue;
      QList<int>& at = byNumber_[key];
      // A contact whose two phones share a key is listed once. With "+1 555 010 2030" and "555 010
      // 2030" the second finds its own position already last, and checking the last one is enough
      // because positions only rise.
      if (at.isEmpty() || at.last() != i) at.append(i);
    }
  }
  dirty_ = false;
}

QCoro::Task<DeviceAddressBookResult> DeviceAddressBookService::entries() {
  QPointer<DeviceAddressBookService> self(this);
  const bool available = co_await ensureOpen();
  if (!self) co_return DeviceAddressBookResult{false, {}, QStringLiteral("closed")};
  if (!available) co_return DeviceAddressBookResult{false, {}, reason_};
  rebuild();
  co_return DeviceAddressBookResult{true, sorted_, {}};
}

// The number is taken by value because the coroutine still needs it after suspending. One without
// digits is answered at once, without opening any book.
QCoro::Task<std::optional<DeviceContact>> DeviceAddressBookService::findByNumber(QString number) {
  const QString key = numberKey(number);
  if (key.isEmpty()) co_return std::nullopt;
  QPointer<DeviceAddressBookService> self(this);
  const bool available = co_await ensureOpen();
  if (!self || !available) co_return std::nullopt;
  rebuild();
  for (int i : byNumber_.value(key)) {
    for (const QString& phone : sorted_[i].phones) {
      // Sharing a key only makes an entry a candidate; the caller rule decides on the full
      // numbers.
      if (callerNumberMatches(number, phone)) {
        // A copy: the held entry stays as it is.
        const DeviceContact found = sorted_[i];
        co_return found;
      }
    }
  }
  co_return std::nullopt;
}

}  // namespace tesmo
