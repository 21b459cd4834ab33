#pragma once
// The three lists of the contacts screen: the company and team directories, paged from the
// tenant (DirectoryContactsView), and the computer's address book (DeviceContactsView).
// Each shows a spinner while it loads, a message state, or its list; each reports how many
// entries its last load or search found, so the screen can switch to a tab with results.
#include <QPointer>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "socketio/scheduler.h"
#include "tesmo_desktop/features/contacts/models/contact_model.h"
#include "tesmo_desktop/features/contacts/services/contacts_service.h"
#include "tesmo_desktop/features/contacts/services/device_address_book.h"

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tesmo {

class BlfService;
class ContactListView;
struct ContactRow;

// The message states of a view: an icon, a text, a hint and one button.
class ContactsMessage : public QWidget {
  Q_OBJECT
 public:
  explicit ContactsMessage(QWidget* parent = nullptr);
  void set(const QString& icon, const QColor& iconColor, const QString& text, const QString& hint, const QString& button);
  QLabel* textLabel() const { return text_; }
  QLabel* hintLabel() const { return hint_; }
  QPushButton* button() const { return button_; }
  QString icon() const { return icon_; }

 Q_SIGNALS:
  void buttonClicked();

 private:
  QLabel* iconLabel_;
  QLabel* text_;
  QLabel* hint_;
  QPushButton* button_;
  QString icon_;
};

class DirectoryContactsView : public QWidget {
  Q_OBJECT
 public:
  using Directory = ContactsService::Directory;
  enum class State { loading, error, empty, list };
  // The pause after the last change of the query before page 1 is asked for again.
  static constexpr int kDebounceMs = 500;
  // The team view waits this long more before each refresh.
  static constexpr int kTeamRefreshDelayMs = 500;

  DirectoryContactsView(Directory directory, const ContactsService* service, BlfService* blf,
                        socketio::Scheduler* scheduler = nullptr, QWidget* parent = nullptr);

  Directory directory() const { return directory_; }
  State state() const { return state_; }
  const QList<ContactModel>& contacts() const { return contacts_; }
  int page() const { return page_; }
  int total() const { return total_; }
  bool loading() const { return loading_; }
  bool loadingMore() const { return loadingMore_; }
  QString errorText() const { return error_; }
  QString query() const { return query_; }
  ContactListView* list() const { return list_; }
  ContactsMessage* message() const { return message_; }

  // A new query: page 1 is reloaded once it has not changed for kDebounceMs.
  void setQuery(const QString& query);
  // Reloads page 1 with the current query.
  void refresh();
  // Loads the page after the last one, unless something loads or everything is loaded.
  void loadNextPage();

 Q_SIGNALS:
  void callRequested(const QString& number);
  void contactSelected(const ContactModel& contact);
  // After a refresh with a result: the number of contacts now loaded.
  void resultsUpdated(int count);
  // The call button of a contact without a number.
  void noNumber();

 private:
  void startRefresh();
  QCoro::Task<void> fetch(int page, bool refresh, quint64 generation);
  void applyState();
  void rebuildRows();
  ContactRow rowFor(const ContactModel& c, int index) const;

  Directory directory_;
  const ContactsService* service_;
  QPointer<BlfService> blf_;
  socketio::OneShotTimer debounce_;
  socketio::OneShotTimer refreshDelay_;
  QList<ContactModel> contacts_;
  QString query_;
  QString error_;
  int page_ = 1;
  int total_ = 0;
  bool loading_ = true;
  bool loadingMore_ = false;
  // A next page failed: it is asked for again at the next scroll of the user, not before.
  bool nextPageFailed_ = false;
  // Each refresh starts a new generation; an answer of an older one is dropped.
  quint64 generation_ = 0;
  State state_ = State::loading;
  QStackedWidget* stack_;
  ContactListView* list_;
  ContactsMessage* message_;
};

class DeviceContactsView : public QWidget {
  Q_OBJECT
 public:
  using Loader = std::function<QCoro::Task<DeviceAddressBookResult>()>;
  enum class State { loading, unavailable, empty, list };

  explicit DeviceContactsView(Loader loader = {}, QWidget* parent = nullptr);

  State state() const { return state_; }
  const QList<DeviceContact>& entries() const { return entries_; }
  QList<int> shown() const { return shown_; }
  ContactListView* list() const { return list_; }
  ContactsMessage* message() const { return message_; }
  QString unavailableReason() const { return reason_; }

  // Reads the address book again.
  void load();
  // Shows the entries the query matches, at once.
  void setQuery(const QString& query);

 Q_SIGNALS:
  void callRequested(const QString& number);
  void contactSelected(const ContactModel& contact);
  void resultsUpdated(int count);
  void noNumber();

 private:
  QCoro::Task<void> read(quint64 generation);
  void applyFilter();
  void applyState();

  Loader loader_;
  QList<DeviceContact> entries_;
  QList<int> shown_;
  QString query_;
  QString reason_;
  quint64 generation_ = 0;
  State state_ = State::loading;
  QStackedWidget* stack_;
  ContactListView* list_;
  ContactsMessage* message_;
};

}  // namespace tesmo
