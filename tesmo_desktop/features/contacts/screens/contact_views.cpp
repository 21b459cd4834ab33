/*
 * Drives the contact lists from loading to display. Both views start a load under a new generation
 * number, wait for it in a coroutine, drop the answer if the view is gone or a newer load has
 * begun, then fill the row model and pick the page to show. Directory contacts arrive page by
 * page, and a search asks the service again; the address book is read whole and searched in
 * memory. Rows carry a sourceIndex that leads a tap back to the stored contact, so rows and stored
 * contacts have to be updated together.
 */
#include "tesmo_desktop/features/contacts/screens/contact_views.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/log.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/blf/models/team_presence.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call_logs/widgets/history_list.h"
#include "tesmo_desktop/features/contacts/widgets/contact_list.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("ContactsScreen"));

// Gives the letter shown for a row; the "?" covers an empty name.
QString letterOf(const QString& name) {
  return name.isEmpty() ? QStringLiteral("?") : name.left(1).toUpper();
}

// The body pages of a view, in this order.
enum Page { spinnerPage = 0, messagePage = 1, listPage = 2 };

QWidget* spinnerBox(QWidget* parent) {
  auto* page = new QWidget(parent);
  auto* box = new QVBoxLayout(page);
  box->addWidget(new HistoryBusyRing(32, page), 0, Qt::AlignCenter);
  return page;
}

}  // namespace

// --- message state -------------------------------------------------------------------------

ContactsMessage::ContactsMessage(QWidget* parent) : QWidget(parent) {
  auto* box = new QVBoxLayout(this);
  box->setContentsMargins(32, 0, 32, 0);
  box->setSpacing(10);
  box->addStretch(1);
  iconLabel_ = new QLabel(this);
  box->addWidget(iconLabel_, 0, Qt::AlignCenter);
  text_ = kitLabel(QString(), 13.5, QFont::Medium, ColorRole::textPrimary, this);
  text_->setObjectName(QStringLiteral("contactsMessageText"));
  text_->setAlignment(Qt::AlignCenter);
  text_->setWordWrap(true);
  box->addWidget(text_);
  hint_ = kitLabel(QString(), 12, QFont::Normal, ColorRole::textMuted, this);
  hint_->setObjectName(QStringLiteral("contactsMessageHint"));
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setWordWrap(true);
  box->addWidget(hint_);
  button_ = new QPushButton(this);
  button_->setObjectName(QStringLiteral("contactsMessageButton"));
  connect(button_, &QPushButton::clicked, this, &ContactsMessage::buttonClicked);
  box->addWidget(button_, 0, Qt::AlignCenter);
  box->addStretch(1);
}

// An empty hint or button text hides that widget, so it takes no room in the centred column. The
// icon's name is kept beside the pixmap because icon() could not recover it from the label.
void ContactsMessage::set(const QString& icon, const QColor& iconColor, const QString& text, const QString& hint,
                          const QString& button) {
  icon_ = icon;
  iconLabel_->setPixmap(appIcon(icon, iconColor).pixmap(44, 44));
  text_->setText(text);
  hint_->setText(hint);
  hint_->setVisible(!hint.isEmpty());
  button_->setText(button);
  button_->setVisible(!button.isEmpty());
}

namespace {

// The pages of a contacts view, one at a time over the whole view: the spinner, the message
// and the list.
void buildContactsPages(QWidget* view, QStackedWidget*& stack, ContactsMessage*& message, ContactListView*& list) {
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(0, 0, 0, 0);
  stack = new QStackedWidget(view);
  // The order of these addWidget calls has to match the Page enum, whose values are used as stack
  // indexes: spinner 0, message 1, list 2.
  stack->addWidget(spinnerBox(stack));
  message = new ContactsMessage(stack);
  stack->addWidget(message);
  list = new ContactListView(stack);
  stack->addWidget(list);
  column->addWidget(stack);
}

// A tap on a row's call button: the row's number, or the note that the contact has none.
template <typename View>
void connectCallButton(View* view, ContactListView* list) {
  QObject::connect(list, &ContactListView::callTapped, view, [view, list](int row) {
    const ContactRow* r = list->rowModel()->rowAt(row);
    if (!r) return;
    if (r->number.isEmpty()) {
      Q_EMIT view->noNumber();
    } else {
      Q_EMIT view->callRequested(r->number);
    }
  });
}

}  // namespace

// --- company and team ----------------------------------------------------------------------

DirectoryContactsView::DirectoryContactsView(Directory directory, const ContactsService* service, BlfService* blf,
                                             socketio::Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), directory_(directory), service_(service), blf_(blf), debounce_(scheduler), refreshDelay_(scheduler) {
  setObjectName(directory == Directory::team ? QStringLiteral("teamContactsView") : QStringLiteral("companyContactsView"));
  buildContactsPages(this, stack_, message_, list_);

  connect(message_, &ContactsMessage::buttonClicked, this, &DirectoryContactsView::refresh);
  // After a failed next page, a report that did not come from scrolling is ignored; otherwise a
  // list still standing at its end could ask for the failing page again and again. A scroll by the
  // user clears the mark and allows one more try.
  connect(list_, &ContactListView::reachedEnd, this, [this](bool byScroll) {
    if (byScroll) {
      nextPageFailed_ = false;
    } else if (nextPageFailed_) {
      return;
    }
    loadNextPage();
  });
  connect(list_, &ContactListView::rowTapped, this, [this](int row) {
    const ContactRow* r = list_->rowModel()->rowAt(row);
    // The contact is found through sourceIndex, not the row's position, and the range check keeps
    // a row that no longer fits contacts_ from reading outside it.
    if (r && r->sourceIndex >= 0 && r->sourceIndex < contacts_.size()) Q_EMIT contactSelected(contacts_[r->sourceIndex]);
  });
  connectCallButton(this, list_);
  // Presence appears in team rows alone, so the company view does not follow the service. Rows are
  // rebuilt from the contacts already held, without a new request.
  if (directory_ == Directory::team && blf_) {
    connect(blf_, &BlfService::changed, this, &DirectoryContactsView::rebuildRows);
    connect(blf_, &BlfService::presenceChanged, this, &DirectoryContactsView::rebuildRows);
  }
  // Rows hold translated text, such as the name for an unknown contact, so a change of language
  // has to rebuild them as well as the message.
  followLanguage(this, [this](const AppLocalizations&) {
    applyState();
    rebuildRows();
  });
  // Comes last because the load uses the list, the message and the stack made above.
  refresh();
}

void DirectoryContactsView::setQuery(const QString& query) {
  // An unchanged query returns early, so it neither reloads the list nor restarts the pause.
  if (query == query_) return;
  query_ = query;
  debounce_.start(std::chrono::milliseconds(kDebounceMs), [this] { refresh(); });
}

void DirectoryContactsView::refresh() {
  if (directory_ == Directory::team) {
    // For the team this wait follows the query's own pause: a search goes out 500 + 500 = 1000 ms
    // after the last change. The current page stays on show until startRefresh() runs.
    refreshDelay_.start(std::chrono::milliseconds(kTeamRefreshDelayMs), [this] { startRefresh(); });
  } else {
    startRefresh();
  }
}

// Resets the paging state before the request goes out. A next page still under way is dropped by
// its old generation, so its own cleanup will not run; loadingMore_ and the list's loading mark
// are therefore cleared here. contacts_ is kept until a good answer replaces it.
void DirectoryContactsView::startRefresh() {
  loading_ = true;
  loadingMore_ = false;
  nextPageFailed_ = false;
  page_ = 1;
  error_.clear();
  list_->rowModel()->setLoadingMore(false);
  applyState();
  QCoro::connect(fetch(1, true, ++generation_), this, [] {});
}

void DirectoryContactsView::loadNextPage() {
  // With 20 of 45 contacts loaded the next page is asked for; at 45 it stops. A total of 0, as
  // after an answer without a count, also stops it.
  if (loading_ || loadingMore_ || contacts_.size() >= total_) return;
  loadingMore_ = true;
  list_->rowModel()->setLoadingMore(true);
  // The generation is passed on without raising it, since the page extends the current list, while
  // a later refresh still makes its answer stale. page_ moves on only after success, so a retry
  // asks for the same page number.
  QCoro::connect(fetch(page_ + 1, false, generation_), this, [] {});
}

QCoro::Task<void> DirectoryContactsView::fetch(int page, bool refresh, quint64 generation) {
  // What the request needs is copied before the wait, and the static fetchFrom gets no pointer to
  // the service. The view may be destroyed while the coroutine is suspended, so afterwards members
  // are reached through self, once it has been checked.
  const QString host = service_ ? service_->host() : QString();
  const Directory directory = directory_;
  const QString query = query_;
  QPointer<DirectoryContactsView> self(this);
  std::optional<ContactResponse> result = co_await ContactsService::fetchFrom(host, directory, page, query);
  if (!self) co_return;
  // A newer refresh has started since: this answer belongs to a list no longer shown.
  if (generation != self->generation_) {
    log(QStringLiteral("dropped an answer of an earlier search"));
    co_return;
  }
  if (refresh) {
    self->loading_ = false;
    if (result) {
      self->contacts_ = result->content;
      self->total_ = result->count;
    } else {
      self->error_ = directory == Directory::team ? AppLocalizations::of(self).contactsTeamLoadFailed()
                                                  : AppLocalizations::of(self).contactsCompanyLoadFailed();
    }
  } else {
    self->loadingMore_ = false;
    self->list_->rowModel()->setLoadingMore(false);
    if (result) {
      QList<ContactRow> rows;
      for (const ContactModel& c : result->content) {
        // The index is taken before the append, so with 20 contacts held the first new row gets
        // 20, the position its contact is about to take.
        rows.append(self->rowFor(c, int(self->contacts_.size())));
        self->contacts_.append(c);
      }
      self->list_->rowModel()->appendRows(std::move(rows));
      self->page_ += 1;
      self->total_ = result->count;
    } else {
      // error_ is left alone, so the contacts already loaded stay on show.
      self->nextPageFailed_ = true;
    }
    self->applyState();
    co_return;
  }
  // Reached by refreshes alone. After a failure the rows are rebuilt from the earlier contacts,
  // but applyState() shows the error because it tests error_ before looking at the contacts.
  self->list_->rowModel()->setRows({});
  self->rebuildRows();
  self->applyState();
  if (refresh && result) Q_EMIT self->resultsUpdated(int(self->contacts_.size()));
}

ContactRow DirectoryContactsView::rowFor(const ContactModel& c, int index) const {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  ContactRow r;
  const QString full = c.fullName();
  r.name = full.isEmpty() ? l10n.commonUnknown() : full;
  r.number = c.phone;
  r.sourceIndex = index;
  if (directory_ == Directory::team) {
    r.letter = letterOf(full.isEmpty() ? r.name : full);
    // The phone number is the key for the live presence. Without a service a null presence is
    // passed, together with the contact's status note.
    const TeamPresence presence = contactPresenceFor(blf_ ? blf_->presencePtr(c.phone) : nullptr, c.status2, l10n);
    r.detail = c.phone;
    r.note = presence.label.isEmpty() ? l10n.commonUnknown() : presence.label;
    r.noteColor = presence.color;
    r.presenceColor = presence.color;
  } else {
    r.letter = letterOf(r.name);
    r.detail = c.phone;
    r.note = c.companyname.value_or(QString());
  }
  return r;
}

// Makes the rows anew from contacts_ in the same order, so each sourceIndex is again the contact's
// position there.
void DirectoryContactsView::rebuildRows() {
  QList<ContactRow> rows;
  rows.reserve(contacts_.size());
  for (int i = 0; i < contacts_.size(); ++i) rows.append(rowFor(contacts_[i], i));
  list_->rowModel()->updateRows(std::move(rows));
}

// Derives the state from the fields on each call, in order of precedence: loading hides an old
// error, and an error hides contacts kept from an earlier load. Call it after changing loading_,
// error_ or contacts_, or the page on show falls behind.
void DirectoryContactsView::applyState() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  const bool team = directory_ == Directory::team;
  if (loading_) {
    state_ = State::loading;
  } else if (!error_.isEmpty()) {
    state_ = State::error;
    message_->set(QStringLiteral("error_outline"), AppColors::missedRedOf(), error_, QString(), l10n.commonRetry());
  } else if (contacts_.isEmpty()) {
    state_ = State::empty;
    message_->set(team ? QStringLiteral("group") : QStringLiteral("business"), AppColors::textMutedOf(),
                  team ? l10n.contactsTeamEmpty() : l10n.contactsCompanyEmpty(), QString(), l10n.commonRefresh());
  } else {
    state_ = State::list;
  }
  stack_->setCurrentIndex(state_ == State::loading ? spinnerPage : state_ == State::list ? listPage : messagePage);
}

// --- the computer's address book -----------------------------------------------------------

DeviceContactsView::DeviceContactsView(Loader loader, QWidget* parent)
    : QWidget(parent), loader_(loader ? std::move(loader) : Loader([] { return DeviceAddressBook::load(); })) {
  setObjectName(QStringLiteral("deviceContactsView"));
  buildContactsPages(this, stack_, message_, list_);
  connect(message_, &ContactsMessage::buttonClicked, this, [this] {
    // The button has a purpose only when the book could not be read; the empty state is set
    // without one.
    if (state_ == State::unavailable) load();
  });
  connect(list_, &ContactListView::rowTapped, this, [this](int row) {
    const ContactRow* r = list_->rowModel()->rowAt(row);
    if (r && r->sourceIndex >= 0 && r->sourceIndex < entries_.size())
      Q_EMIT contactSelected(ContactModel::fromDeviceContact(entries_[r->sourceIndex]));
  });
  connectCallButton(this, list_);
  followLanguage(this, [this](const AppLocalizations&) { applyState(); });
  load();
}

void DeviceContactsView::load() {
  state_ = State::loading;
  reason_.clear();
  applyState();
  // Raising the generation makes the answer of a read still under way stale, so when loads overlap
  // the last one started decides what is shown.
  QCoro::connect(read(++generation_), this, [] {});
}

QCoro::Task<void> DeviceContactsView::read(quint64 generation) {
  QPointer<DeviceContactsView> self(this);
  // The local copy keeps the function and what it captured alive while the read is suspended, even
  // if the view and its loader_ are destroyed meanwhile.
  const Loader loader = loader_;
  DeviceAddressBookResult result = co_await loader();
  if (!self || generation != self->generation_) co_return;
  if (!result.available) {
    // Entries, rows and shown positions are cleared together, so nothing from an earlier read can
    // be tapped or counted.
    self->entries_.clear();
    self->reason_ = result.reason;
    self->state_ = State::unavailable;
    self->list_->rowModel()->setRows({});
    self->shown_.clear();
    self->applyState();
    co_return;
  }
  self->entries_ = std::move(result.entries);
  const AppLocalizations& l10n = AppLocalizations::of(self);
  QList<ContactRow> rows;
  rows.reserve(self->entries_.size());
  for (int i = 0; i < self->entries_.size(); ++i) {
    const DeviceContact& e = self->entries_[i];
    ContactRow r;
    r.name = e.displayName.isEmpty() ? l10n.commonUnknown() : e.displayName;
    r.letter = letterOf(r.name);
    r.detail = e.firstPhone();
    r.number = e.firstPhone();
    r.sourceIndex = i;
    rows.append(std::move(r));
  }
  // The model gets one row per entry in the entries' order, because applyFilter() passes positions
  // in entries_ as positions of rows. The filter then applies the current query, including one
  // typed during the read.
  self->list_->rowModel()->setRows(std::move(rows));
  self->state_ = State::list;
  self->applyFilter();
}

void DeviceContactsView::setQuery(const QString& query) {
  query_ = query;
  // While loading or unavailable the query is just stored; filtering then would replace the
  // spinner or the message with a list or an empty state. The next successful read applies it.
  if (state_ == State::list || state_ == State::empty) applyFilter();
}

void DeviceContactsView::applyFilter() {
  shown_ = filterDeviceContacts(entries_, query_);
  // The rows stay in the model and only their order and selection change: if entries 0 and 3
  // match, shown_ is [0, 3]. Clearing the query brings the others back without another read.
  list_->rowModel()->setOrder(shown_);
  state_ = shown_.isEmpty() ? State::empty : State::list;
  applyState();
  Q_EMIT resultsUpdated(int(shown_.size()));
}

// Unlike the directory view, this one does not work out state_ but shows what the caller has set,
// so state_ has to be assigned first. Running it again after a change of language renews the
// message text.
void DeviceContactsView::applyState() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  if (state_ == State::unavailable) {
    message_->set(QStringLiteral("privacy_tip"), AppColors::missedRedOf(), l10n.contactsDevicePermissionDenied(),
                  l10n.contactsDevicePermissionHint(), l10n.contactsDeviceTryAgain());
  } else if (state_ == State::empty) {
    message_->set(QStringLiteral("phonelink_erase"), AppColors::textMutedOf(), l10n.contactsDeviceNativeEmpty(), QString(), QString());
  }
  stack_->setCurrentIndex(state_ == State::loading ? spinnerPage : state_ == State::list ? listPage : messagePage);
}

}  // namespace tesmo
