/*
 * Shows the call history as two lists, all calls and missed calls, each with its own paging state.
 * Every fetch ends the same way: the answer is written into one list, then rebuild() turns the
 * active list into spinner, error, message or rows. Because answers arrive late, coroutines hold a
 * guarded pointer to the page and check it after each wait, and counters tell an outdated next
 * page or poll from a current one. Entries can arrive before the page knows its language; they are
 * kept raw until applyTexts() describes them.
 */
#include "tesmo_desktop/features/call_logs/screens/call_logs_screen.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/call_logs/services/call_log_refresh.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call_logs/utils/history_search.h"
#include "tesmo_desktop/features/call_logs/widgets/history_page.h"
#include "tesmo_desktop/features/call/services/caller_names.h"
#include "tesmo_desktop/features/call_logs/widgets/history_rows.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

// Both states keep a 2px bottom border, transparent while unchecked, so the label does not move
// when a tab is selected.
QString tabStyle() {
  return QStringLiteral(
             "QToolButton { border: none; border-bottom: 2px solid transparent; padding: 0 2px; color: %1; font-weight: 600; }"
             "QToolButton:checked { color: %2; border-bottom: 2px solid %2; }")
      .arg(AppColors::textMutedOf().name(), AppColors::brand().name());
}

}  // namespace

// services_ is declared before service_ and so is initialised first; service_ must read the
// member, as the parameter has been moved from by then. The domain is taken once, here, and stays
// empty without a SIP service.
CallLogsScreen::CallLogsScreen(HistoryServices services, bool embedded, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), service_(services_.sip ? services_.sip->domain() : QString()) {
  setObjectName(QStringLiteral("callLogsScreen"));
  // These numbers go into the request path and must agree with serverListType().
  all_.type = 1;
  missed_.type = 2;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  page_ = new HistoryPage(embedded, this);
  column->addWidget(page_);

  auto* row = page_->headerRow();
  tabAll_ = new QToolButton(page_->header());
  tabAll_->setObjectName(QStringLiteral("callLogsTabAll"));
  tabMissed_ = new QToolButton(page_->header());
  tabMissed_->setObjectName(QStringLiteral("callLogsTabMissed"));
  for (QToolButton* tab : {tabAll_, tabMissed_}) {
    tab->setCheckable(true);
    // Exclusivity works among buttons with the same parent, so both tabs have to stay children of
    // the header.
    tab->setAutoExclusive(true);
    tab->setMinimumHeight(48);
    tab->setStyleSheet(tabStyle());
  }
  tabAll_->setChecked(true);
  row->addWidget(tabAll_);
  row->addSpacing(6);
  row->addWidget(tabMissed_);
  row->addStretch(1);
  row->addWidget(page_->searchButton());
  clear_ = new QPushButton(page_->header());
  clear_->setObjectName(QStringLiteral("callLogsClear"));
  clear_->setFlat(true);
  clear_->setStyleSheet(QStringLiteral("QPushButton { color: %1; border: none; font-weight: 600; }").arg(AppColors::brand().name()));
  row->addWidget(clear_);
  // clicked, unlike toggled, is not emitted by setChecked(), so the setChecked() call inside
  // select() does not lead back here.
  connect(tabAll_, &QToolButton::clicked, this, [this] { select(CallLogFilter::all); });
  connect(tabMissed_, &QToolButton::clicked, this, [this] { select(CallLogFilter::missed); });
  connect(clear_, &QPushButton::clicked, this, &CallLogsScreen::confirmClear);

  connect(page_, &HistoryPage::queryChanged, this, [this] { rebuild(); });
  connect(page_, &HistoryPage::retryRequested, this, [this] { QCoro::connect(load(filter_, false, true, false), this, [] {}); });
  connect(page_->list(), &HistoryListView::nearEnd, this, &CallLogsScreen::onNearEnd);
  connect(page_->list(), &HistoryListView::callTapped, this, [this](int r) {
    if (const HistoryRow* hr = page_->list()->rowModel()->rowAt(r)) callNumber(hr->number);
  });
  if (services_.refresh) connect(services_.refresh, &AppRefreshService::onRefresh, this, [this] { refreshActive(false); });
  if (services_.sip) connect(services_.sip, &CallEventSource::callEvent, this, &CallLogsScreen::onCallEvent);
  // The reload callback uses the quiet variant, which leaves the loading flag alone: activity on
  // the extension never replaces an empty list's message with a spinner.
  refresher_ = new CallActivityRefresher([this] { return isShown(); },
                                         [this] { QCoro::connect(reloadPageOneQuietly(), this, [] {}); },
                                         services_.scheduler, this);
  if (services_.socket) connect(services_.socket, &SocketService::ownCallActivity, refresher_, &CallActivityRefresher::ping);
  followLanguage(this, [this](const AppLocalizations&) { applyTexts(); });
  // Colleague names come from the directory, which may arrive after the first page.
  if (services_.blf) connect(services_.blf, &BlfService::changed, this, [this] {
    // Before the texts are ready there are no described rows to rename; applyTexts() will use the
    // names known by then.
    if (textsReady_) applyTexts();
  });

  // The task runs at once up to its first wait, so the list is already marked as loading when the
  // constructor goes on.
  QCoro::connect(load(CallLogFilter::all, false, true, false), this, [] {});
  // Opening the page resets the tenant's missed-call counter, whatever the load gives.
  if (services_.sip) QCoro::connect(services_.sip->markCallLogsAsRead(), this, [] {});
}

// The flag and the counter are set first, so that anything checking isShown() or the poll's cancel
// test during teardown already sees a closed page. The dialog is built on the window rather than
// on this page, so it is closed explicitly.
CallLogsScreen::~CallLogsScreen() {
  disposed_ = true;
  ++pollGeneration_;
  refresher_->dispose();
  closeDialog();
}

// Without an isActive callback the page counts as shown until it is destroyed.
bool CallLogsScreen::isShown() const { return !disposed_ && (!services_.isActive || services_.isActive()); }

void CallLogsScreen::applyTexts() {
  textsReady_ = true;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  if (page_->titleLabel()) page_->titleLabel()->setText(l10n.callLogsTitle());
  tabAll_->setText(l10n.callLogsTabAll());
  tabMissed_->setText(l10n.callLogsTabMissed());
  clear_->setText(l10n.callLogsClearConfirm());
  page_->setErrorText(l10n.callLogsLoadError());
  // Row texts hold localised words: describe the loaded entries again.
  for (LogList* list : {&all_, &missed_}) setItems(*list, list->items, false);
  rebuild();
}

// Keeps items, presented and rows parallel: index i means the same call in all three. The items
// come by value because applyTexts() passes the list's own items; a reference would be emptied by
// the clear() below before it was read.
void CallLogsScreen::setItems(LogList& list, QList<CallLogModel> items, bool append) {
  if (!textsReady_) {
    // Described once the page knows its language (applyTexts).
    if (append) list.items.append(items);
    else list.items = std::move(items);
    return;
  }
  if (!append) {
    list.items.clear();
    list.presented.clear();
    list.rows.clear();
  }
  // Dropped even when appending. rebuild() only compares sizes, so after 20 entries were replaced
  // by 20 others, old texts left here would pass as current and the search would match the wrong
  // calls.
  list.searchTexts.clear();
  appendCallLogRows(std::move(items), services_.sip ? services_.sip->extension() : QString(), services_.callerNames, AppLocalizations::of(this),
                    list.items, list.presented, list.rows);
}

// Draws the active list from its state alone, so it can be called after any change. Spinner and
// error take the page only while there are no entries; a list that has some stays visible during a
// reload and after a failed one.
void CallLogsScreen::rebuild() {
  if (disposed_ || !textsReady_) return;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  LogList& list = active();
  if (list.loading && list.items.isEmpty()) {
    page_->setBody(HistoryPage::Body::spinner);
    return;
  }
  if (list.error && list.items.isEmpty()) {
    page_->setBody(HistoryPage::Body::error);
    return;
  }
  const QString query = normalizedQuery(page_->query());
  // Built only when a query needs it, then reused for each further query until setItems() clears
  // it.
  if (!query.isEmpty() && list.searchTexts.size() != list.items.size()) {
    list.searchTexts.clear();
    list.searchTexts.reserve(list.items.size());
    for (int i = 0; i < list.items.size(); ++i) {
      list.searchTexts.append(callLogSearchText(list.presented[i], list.items[i].startEpoch, l10n));
    }
  }
  // The count is passed separately because the search texts may still be unbuilt when the query is
  // empty.
  const QList<int> shown = matchingPositions(list.searchTexts, int(list.items.size()), query);
  if (shown.isEmpty()) {
    page_->setMessage(!query.isEmpty() ? l10n.searchNoResults()
                      : filter_ == CallLogFilter::missed ? l10n.callLogsMissedEmpty()
                                                           : l10n.callLogsNoCalls());
    page_->setBody(HistoryPage::Body::message);
    return;
  }
  // Each reference is a section and an index in it: section 0 is list.rows, section 1 the tail.
  // With matches at 2 and 5 and a next page on its way, the order is {0,2}, {0,5}, {1,0}, the last
  // being the spinner.
  QList<HistoryRowRef> order;
  order.reserve(shown.size() + 1);
  for (int i : shown) order.append({0, i});
  QList<HistoryRow> tail;
  if (list.loadingMore) {
    HistoryRow spinner;
    spinner.kind = HistoryRow::Kind::spinner;
    spinner.key = QStringLiteral("spinner");
    tail.append(spinner);
    order.append({1, 0});
  }
  page_->list()->rowModel()->setRows({list.rows, tail}, std::move(order));
  page_->setBody(HistoryPage::Body::list);
}

// The button is checked even when the filter is unchanged, which keeps the tabs right for calls
// that do not come from a click.
void CallLogsScreen::select(CallLogFilter filter) {
  tabButton(filter)->setChecked(true);
  if (filter == filter_) return;
  filter_ = filter;
  LogList& list = active();
  // A list is fetched when it was never loaded or was marked stale while the other tab was shown.
  // The loading check avoids a second request for one already running.
  if (!list.loaded && !list.loading) {
    QCoro::connect(load(filter, false, true, false), this, [] {});
  }
  rebuild();
}

// Only the shown list is fetched now. The other one keeps its entries but loses its loaded mark,
// so select() fetches it when its tab is opened.
void CallLogsScreen::refreshActive(bool settleDelay) {
  listRef(filter_ == CallLogFilter::all ? CallLogFilter::missed : CallLogFilter::all).loaded = false;
  QCoro::connect(load(filter_, false, true, settleDelay), this, [] {});
}

// Fetches page one or the next page of one list. The filter is a parameter, not filter_, so the
// answer reaches the list it was asked for even if the user changes tabs meanwhile. After each
// wait, self must be tested before any member is touched, since the page may be gone.
QCoro::Task<void> CallLogsScreen::load(CallLogFilter filter, bool nextPage, bool refresh, bool settleDelay) {
  QPointer<CallLogsScreen> self(this);
  if (disposed_) co_return;
  if (settleDelay) {
    co_await historyDelayOn(services_.scheduler)(std::chrono::milliseconds(500));
    if (!self || self->disposed_) co_return;
  }
  LogList& list = listRef(filter);
  // Raising the generation makes a next page already on its way fail the comparison below, and its
  // loadingMore is ended here because that request will no longer do it.
  if (refresh) {
    list.loading = true;
    list.page = 1;
    list.error = false;
    list.loadingMore = false;
    ++list.generation;
  } else if (nextPage) {
    list.loadingMore = true;
  }
  rebuild();
  // list.page moves on only after success. If page 4 fails, list.page stays 3 and the next scroll
  // to the end asks for page 4 again.
  const int wanted = nextPage ? list.page + 1 : 1;
  const quint64 generation = list.generation;
  // A copy in the coroutine's own frame, so the request does not depend on the page staying alive.
  const CallLogsService service = service_;
  const std::optional<CallLogResponse> answer = co_await service.fetchCallLogs(wanted, list.type);
  if (!self || self->disposed_) co_return;
  LogList& after = listRef(filter);
  // The list started again from page one meanwhile: this next page no longer follows on. The
  // restart ended its "loading more"; a next page asked for since is another one's to end.
  if (nextPage && after.generation != generation) co_return;
  after.loading = false;
  after.loadingMore = false;
  if (!answer) {
    // The entries are left as they are; rebuild() shows the error only if there are none.
    after.error = true;
  } else if (nextPage) {
    setItems(after, answer->callLogs, true);
    after.page = wanted;
    after.total = answer->count;
    after.loaded = true;
  } else {
    restartFromPageOne(after, *answer);
  }
  rebuild();
  Q_EMIT loadFinished();
}

// Shared by load(), the quiet reload and the after-call poll. Pages beyond the first are
// discarded, so a list of three loaded pages shrinks to one and grows again on scrolling.
void CallLogsScreen::restartFromPageOne(LogList& list, const CallLogResponse& page) {
  // A next page still on its way belongs to the old list: it is dropped when it lands, and
  // paging starts again from here.
  ++list.generation;
  setItems(list, page.callLogs, false);
  list.total = page.count;
  list.page = 1;
  list.loaded = true;
  list.error = false;
  list.loading = false;
  list.loadingMore = false;
}

// Neither spinner nor error is shown: a failed fetch leaves the list untouched and emits nothing.
// The filter is fixed before the wait, so a tab change does not redirect the answer.
QCoro::Task<void> CallLogsScreen::reloadPageOneQuietly() {
  QPointer<CallLogsScreen> self(this);
  const CallLogFilter filter = filter_;
  listRef(filter == CallLogFilter::all ? CallLogFilter::missed : CallLogFilter::all).loaded = false;
  const CallLogsService service = service_;
  const std::optional<CallLogResponse> answer = co_await service.fetchCallLogs(1, listRef(filter).type);
  if (!self || self->disposed_ || !answer) co_return;
  restartFromPageOne(listRef(filter), *answer);
  rebuild();
  Q_EMIT loadFinished();
}

// The server's total decides when paging ends: with a total of 45, having 40 entries asks for
// another page and having 45 does not. A running load or next page blocks the request, so one page
// is not asked for twice.
void CallLogsScreen::onNearEnd() {
  LogList& list = active();
  if (list.loading || list.loadingMore || list.items.size() >= list.total) return;
  QCoro::connect(load(filter_, true, false, false), this, [] {});
}

// Starts a poll when a call is over, because its entry may reach the history later. Each such
// event raises pollGeneration_, which cancels the poll of the call before. The other list is
// marked stale, as the call may belong there too.
void CallLogsScreen::onCallEvent(const CallEvent& event) {
  if (event.status != CallStatus::ended && event.status != CallStatus::failed) return;
  const int generation = ++pollGeneration_;
  const CallLogFilter filter = filter_;
  listRef(filter == CallLogFilter::all ? CallLogFilter::missed : CallLogFilter::all).loaded = false;
  const LogList& list = listRef(filter);
  QPointer<CallLogsScreen> self(this);
  CallLogPoll poll;
  // The state before the call's entry arrives; the poll ends once a page differs from it in total
  // or newest start.
  poll.previousTotal = list.total;
  poll.previousNewestEpoch = newestEpochOf(list.items);
  poll.isCancelled = [self, generation] { return !self || self->disposed_ || self->pollGeneration_ != generation; };
  const CallLogsService service = service_;
  const int type = list.type;
  // Captures copies rather than the page, since the poll may still be suspended when the page is
  // destroyed.
  poll.fetch = [service, type] { return service.fetchCallLogs(1, type); };
  poll.apply = [self, filter](const CallLogResponse& page) {
    if (!self) return;
    self->restartFromPageOne(self->listRef(filter), page);
    self->rebuild();
    Q_EMIT self->loadFinished();
  };
  poll.delay = historyDelayOn(services_.scheduler);
  QCoro::connect(pollForNewCallLog(std::move(poll)), this, [](int) {});
}

// Rows without a number and a page without a SIP service ignore the tap.
void CallLogsScreen::callNumber(const QString& number) {
  if (number.isEmpty() || !services_.sip) return;
  services_.sip->makeCall(dialableNumber(number));
}

// Only one confirmation exists at a time; nothing is cleared until it finishes as accepted.
void CallLogsScreen::confirmClear() {
  if (dialog_) return;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  auto* content = new QWidget;
  auto* column = new QVBoxLayout(content);
  column->setContentsMargins(20, 20, 20, 20);
  column->setSpacing(12);
  auto* badge = new QLabel(content);
  badge->setFixedSize(44, 44);
  badge->setAlignment(Qt::AlignCenter);
  // The alpha is on a 0 to 255 scale, so 31 gives a tint of about 12 percent.
  badge->setStyleSheet(QStringLiteral("background: rgba(%1,%2,%3,31); border-radius: 12px;")
                           .arg(AppColors::missedRedOf().red())
                           .arg(AppColors::missedRedOf().green())
                           .arg(AppColors::missedRedOf().blue()));
  badge->setPixmap(appIcon(QStringLiteral("delete_sweep"), ColorRole::missedRed).pixmap(24, 24));
  column->addWidget(badge);
  column->addWidget(kitLabel(l10n.callLogsClearTitle(), 17, QFont::Bold, ColorRole::textPrimary, content));
  QLabel* message = kitLabel(l10n.callLogsClearMessage(), 13.5, QFont::Normal, ColorRole::textMuted, content);
  message->setWordWrap(true);
  column->addWidget(message);
  auto* buttons = new QHBoxLayout;
  dialogCancel_ = new QPushButton(l10n.commonCancel(), content);
  dialogCancel_->setObjectName(QStringLiteral("clearCancel"));
  dialogConfirm_ = new QPushButton(l10n.callLogsClearConfirm(), content);
  dialogConfirm_->setObjectName(QStringLiteral("clearConfirm"));
  dialogConfirm_->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: white; border-radius: 8px; padding: 8px; }")
                                    .arg(AppColors::missedRedOf().name()));
  buttons->addWidget(dialogCancel_, 1);
  buttons->addWidget(dialogConfirm_, 1);
  column->addLayout(buttons);
  dialog_ = new GlassDialog(window(), content, 380, std::nullopt, true);
  connect(dialogCancel_, &QPushButton::clicked, dialog_, &GlassModal::reject);
  connect(dialogConfirm_, &QPushButton::clicked, dialog_, &GlassModal::accept);
  // dialog_ is released first, so the confirmation can be opened again while the clearing request
  // is still running.
  connect(dialog_, &GlassModal::finished, this, [this](int result) {
    closeDialog();
    if (result == GlassModal::Accepted) QCoro::connect(clearLogs(), this, [] {});
  });
  dialog_->open();
}

// The member is emptied before hiding, so a repeated call returns early. Deletion is deferred
// because this also runs inside the dialog's own finished signal, where deleting the sender at
// once would be unsafe.
void CallLogsScreen::closeDialog() {
  if (!dialog_) return;
  GlassDialog* dialog = dialog_;
  dialog_ = nullptr;
  dialog->hide();
  dialog->deleteLater();
}

// The server is asked first and the lists are emptied only after it confirms. The request names no
// list type, so both lists are reset.
QCoro::Task<void> CallLogsScreen::clearLogs() {
  QPointer<CallLogsScreen> self(this);
  const CallLogsService service = service_;
  const bool ok = co_await service.clearCallLogs();
  if (!self || self->disposed_) co_return;
  if (!ok) {
    // Nothing was cleared: the list stays as it is and the user learns why.
    SnackBarHost* host = RootFrame::snackBarFor(this);
    if (host) host->show(AppLocalizations::of(this).callLogsClearFailed(), 4000);
    Q_EMIT clearFinished(false);
    co_return;
  }
  for (LogList* list : {&all_, &missed_}) {
    // A next page requested before the clearing would otherwise be appended to the emptied list.
    ++list->generation;
    setItems(*list, {}, false);
    list->total = 0;
    list->page = 1;
    list->loaded = false;
    list->loadingMore = false;
  }
  // Reports the clearing itself; the reload that follows announces its end through loadFinished.
  Q_EMIT clearFinished(true);
  co_await load(filter_, false, true, false);
}

}  // namespace tesmo
