#pragma once
// The computer's address book (Evolution Data Server on the session bus) kept open while the
// program uses it: every enabled book is opened once, on first use, and followed through a
// view of the book, so that contacts added, changed or removed elsewhere arrive as they
// happen; the books are closed at sign-out and when the service goes (the next use opens them
// again). The contacts page lists what the service holds, and the caller lookup asks an index
// by normalised number (the last seven digits of each phone): no call re-reads a book.
// Nothing is started for it: without the address-book service on the bus it is unavailable,
// and each later use tries again.
#include <QDBusConnection>
#include <coroutine>
#include <vector>
#include <QDBusMessage>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/telephony/call_types.h"
#include "tesmo_desktop/features/contacts/models/contact_model.h"
#include "tesmo_desktop/features/contacts/services/device_address_book.h"

class QDBusServiceWatcher;

namespace tesmo {

class SipStatusSource;

class DeviceAddressBookService : public QObject {
  Q_OBJECT
 public:
  // sip: the books are closed when the account signs out (none: only when the service goes).
  explicit DeviceAddressBookService(SipStatusSource* sip = nullptr, QObject* parent = nullptr);
  ~DeviceAddressBookService() override;

  // What the books hold, sorted by display name; opens them first when they are not open.
  QCoro::Task<DeviceAddressBookResult> entries();
  // The first entry (in that order) one of whose phones is the caller's number by the
  // contacts' caller rule; opens the books first when they are not open.
  QCoro::Task<std::optional<DeviceContact>> findByNumber(QString number);
  // Closes every open book (its view disposed, the book closed); the next use opens them again.
  void close();
  bool isOpen() const { return open_; }
  int openBookCount() const { return int(books_.size()); }

 Q_SIGNALS:
  // The entries changed (a book's change signals, or the books were closed).
  void changed();

 private Q_SLOTS:
  void onViewSignal(const QDBusMessage& message);

 private:
  struct Book {
    QString uid;
    QString path;
    QString owner;
    QString viewPath;
    QHash<QString, DeviceContact> contacts;  // by the contact's id
  };

  // Opens the books when they are not open; true when the address book is available.
  QCoro::Task<bool> ensureOpen();
  // Suspends a caller until the opening under way ends; resumed directly (not through a
  // queued signal) by the opening, or by the service's end, so no caller is left suspended.
  struct OpeningEnd {
    DeviceAddressBookService* service;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> caller) { service->openWaiters_.push_back(caller); }
    void await_resume() const noexcept {}
  };
  void resumeOpenWaiters();
  QCoro::Task<void> openBooks();
  void applyCards(Book& book, const QStringList& items);
  void disconnectView(const Book& book);
  void closeBooks(bool notify);
  void rebuild() const;
  void onSipStatus(AppConnectionStatus status);

  QDBusConnection bus_;
  QPointer<QDBusServiceWatcher> watcher_;
  QList<Book> books_;
  bool open_ = false;
  bool opening_ = false;
  bool ending_ = false;  // the destructor runs: waiters give up
  std::vector<std::coroutine_handle<>> openWaiters_;
  quint64 epoch_ = 0;  // counts the closes: an opening that outlives one is dropped
  QString reason_;  // why the address book is unavailable
  // Built from the books when first asked for after a change.
  mutable bool dirty_ = true;
  mutable QList<DeviceContact> sorted_;
  mutable QHash<QString, QList<int>> byNumber_;  // last seven digits (all, when fewer) -> entries
};

}  // namespace tesmo
