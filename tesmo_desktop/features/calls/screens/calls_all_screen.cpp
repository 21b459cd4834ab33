/*
 * Shows call logs and voicemails as one timeline inside a HistoryPage. Fetched pages go into logs_
 * and voicemails_, setLogs prepares the call-log rows, and rebuild merges, filters and displays
 * both lists. Data arrives through a full refresh, the next page on scrolling, a quiet reload on
 * call activity and a poll after a call ends. Generation counters make next-page answers for a
 * replaced list drop out, and the coroutines check that the screen still exists after waiting.
 * Nothing is drawn until applyTexts has run once.
 */
#include "tesmo_desktop/features/calls/screens/calls_all_screen.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/realtime/socket_service.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/blf/services/blf_service.h"
#include "tesmo_desktop/features/call_logs/services/call_log_refresh.h"
#include "tesmo_desktop/features/call_logs/utils/history_search.h"
#include "tesmo_desktop/features/call_logs/widgets/history_page.h"
#include "tesmo_desktop/features/call/services/caller_names.h"
#include "tesmo_desktop/features/call_logs/widgets/history_rows.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/voicemails/services/voicemail_player_controller.h"

namespace tesmo {

void bindInlinePlayer(HistoryListView* list, VoicemailPlayerController* player);
void showPlaybackFailure(QWidget* widget);

// The two fetch services read services_ and not the parameter, which has been moved from by then;
// services_ must therefore be declared before them in the class. Without a SIP service they get an
// empty host.
CallsAllScreen::CallsAllScreen(HistoryServices services, QWidget* parent)
    : QWidget(parent),
      services_(std::move(services)),
      logsService_(services_.sip ? services_.sip->domain() : QString()),
      vmService_(services_.sip ? services_.sip->domain() : QString()) {
  setObjectName(QStringLiteral("callsAllScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  page_ = new HistoryPage(true, this);
  column->addWidget(page_);
  caption_ = kitElidingLabel(12.5, QFont::Normal, ColorRole::textMuted, page_->header());
  caption_->setObjectName(QStringLiteral("callsAllCaption"));
  page_->headerRow()->addWidget(caption_, 1);
  page_->headerRow()->addWidget(page_->searchButton());

  player_ = new VoicemailPlayerController(services_.playback, vmService_, this);
  connect(player_, &VoicemailPlayerController::changed, this, &CallsAllScreen::rebuild);
  connect(player_, &VoicemailPlayerController::playbackFailed, this, [this] { showPlaybackFailure(this); });
  bindInlinePlayer(page_->list(), player_);
  connect(page_, &HistoryPage::queryChanged, this, [this] { rebuild(); });
  connect(page_, &HistoryPage::retryRequested, this, [this] { QCoro::connect(refreshAll(false), this, [] {}); });
  connect(page_->list(), &HistoryListView::nearEnd, this, &CallsAllScreen::loadMore);
  connect(page_->list(), &HistoryListView::rowTapped, this, [this](int r) {
    const HistoryRow* row = page_->list()->rowModel()->rowAt(r);
    // The row reflects the last rebuild, so its sourceIndex is checked against the current list.
    // Taps on call-log rows and on the player's slot have another kind and do nothing here.
    if (row && row->kind == HistoryRow::Kind::voicemail && row->sourceIndex < voicemails_.items.size()) {
      QCoro::connect(toggleVoicemail(voicemails_.items[row->sourceIndex]), this, [] {});
    }
  });
  connect(page_->list(), &HistoryListView::callTapped, this, [this](int r) {
    const HistoryRow* row = page_->list()->rowModel()->rowAt(r);
    if (row && !row->number.isEmpty() && services_.sip) services_.sip->makeCall(dialableNumber(row->number));
  });
  if (services_.refresh) {
    connect(services_.refresh, &AppRefreshService::onRefresh, this, [this] { QCoro::connect(refreshAll(false), this, [] {}); });
  }
  if (services_.sip) connect(services_.sip, &CallEventSource::callEvent, this, &CallsAllScreen::onCallEvent);
  refresher_ = new CallActivityRefresher([this] { return isShown(); },
                                         [this] { QCoro::connect(reloadLogsPageOneQuietly(), this, [] {}); },
                                         services_.scheduler, this);
  if (services_.socket) connect(services_.socket, &SocketService::ownCallActivity, refresher_, &CallActivityRefresher::ping);
  followLanguage(this, [this](const AppLocalizations&) { applyTexts(); });
  // Colleague names come from the directory, which may arrive after the first page.
  if (services_.blf) connect(services_.blf, &BlfService::changed, this, [this] {
    // Running applyTexts again describes the call logs anew and so picks up the names. Before the
    // first run there are no described rows to renew.
    if (textsReady_) applyTexts();
  });
  QCoro::connect(refreshAll(false), this, [] {});
  if (services_.sip) QCoro::connect(services_.sip->markCallLogsAsRead(), this, [] {});
}

CallsAllScreen::~CallsAllScreen() {
  // Set first, so that a changed signal from the player during its dispose finds rebuild already
  // switched off.
  disposed_ = true;
  // Makes a poll that is still running see itself as cancelled.
  ++pollGeneration_;
  refresher_->dispose();
  player_->dispose();
}

// Without an isActive callback the screen counts as shown until it is destroyed.
bool CallsAllScreen::isShown() const { return !disposed_ && (!services_.isActive || services_.isActive()); }

void CallsAllScreen::applyTexts() {
  textsReady_ = true;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  caption_->setFullText(l10n.callsAllCaption());
  page_->setErrorText(l10n.callLogsLoadError());
  // setLogs takes its list by value, so the entries survive when it clears logs_.items. All rows
  // are then described again in the current language.
  setLogs(logs_.items, false);
  rebuild();
}

void CallsAllScreen::setLogs(QList<CallLogModel> items, bool append) {
  if (!textsReady_) {
    // Described once the page knows its language (applyTexts).
    if (append) logs_.items.append(items);
    else logs_.items = std::move(items);
    return;
  }
  if (!append) {
    // logs_.items, presented_ and logRows_ share one index and must be cleared and filled
    // together; rebuild uses an index into one to read the others.
    logs_.items.clear();
    presented_.clear();
    logRows_.clear();
  }
  // rebuild remakes the search texts only when their number differs from the entries. Replacing 50
  // entries by 50 others would pass that check, so the old texts must go here.
  logSearch_.clear();
  appendCallLogRows(std::move(items), services_.sip ? services_.sip->extension() : QString(), services_.callerNames, AppLocalizations::of(this),
                    logs_.items, presented_, logRows_);
}

// Chooses the body from the present state and, for the list, builds the order of rows anew. It can
// be called at any time: until the texts are ready, or once the screen is being destroyed, it does
// nothing.
void CallsAllScreen::rebuild() {
  if (disposed_ || !textsReady_) return;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  const bool empty = logs_.items.isEmpty() && voicemails_.items.isEmpty();
  // The spinner page appears only when there is nothing to show; during a reload the loaded rows
  // stay visible.
  if (empty && (logs_.loading || voicemails_.loading)) {
    page_->setBody(HistoryPage::Body::spinner);
    return;
  }
  // One failed source is not enough for the error page; both must have failed with nothing loaded.
  if (empty && logs_.error && voicemails_.error) {
    page_->setBody(HistoryPage::Body::error);
    return;
  }
  const QString query = normalizedQuery(page_->query());
  if (!query.isEmpty()) {
    // Search texts are made on the first search after a change, so no work is spent on them while
    // the query is empty.
    if (logSearch_.size() != logs_.items.size()) {
      logSearch_.clear();
      for (int i = 0; i < logs_.items.size(); ++i) logSearch_.append(callLogSearchText(presented_[i], logs_.items[i].startEpoch, l10n));
    }
    if (vmSearch_.size() != voicemails_.items.size()) {
      vmSearch_.clear();
      for (const VoicemailModel& v : voicemails_.items) vmSearch_.append(voicemailSearchText(v, l10n));
    }
  }
  // Call-log rows come from the prepared list; voicemail rows carry the player's state and
  // are made here (a voicemail box is small).
  QList<HistoryRow> vmRows;
  // Each reference is a pair of list number and row index: 0 means logRows_ and 1 means vmRows,
  // matching the order in which setRows receives them.
  QList<HistoryRowRef> order;
  for (const CallTimelineItem& item : mergeCallTimeline(logs_.items, voicemails_.items)) {
    if (item.isLog()) {
      if (!query.isEmpty() && !logSearch_[item.index].contains(query)) continue;
      order.append({0, item.index});
    } else {
      if (!query.isEmpty() && !vmSearch_[item.index].contains(query)) continue;
      const VoicemailModel& v = voicemails_.items[item.index];
      if (player_->isActive(v.voicemailMessageUuid)) {
        // The list has one inline player widget, so the open voicemail's position and play state
        // are handed to it here and not through its row.
        page_->list()->player()->setState(player_->positionMs(), player_->durationMsFor(v), player_->playing(),
                                          player_->muted());
      }
      // appendVoicemailRow adds one row, or two for the open voicemail. With four rows present, an
      // open voicemail yields the references {1, 4} and {1, 5}, which keeps the player right under
      // its row.
      const int first = int(vmRows.size());
      appendVoicemailRow(vmRows, voicemailRow(v, l10n, true, item.index), *player_, l10n);
      for (int i = first; i < vmRows.size(); ++i) order.append({1, i});
    }
  }
  if (order.isEmpty()) {
    page_->setMessage(query.isEmpty() ? l10n.callsAllEmpty() : l10n.searchNoResults());
    page_->setBody(HistoryPage::Body::message);
    return;
  }
  if (loadingMore_) {
    HistoryRow spinner;
    spinner.kind = HistoryRow::Kind::spinner;
    // Refers to the index the spinner row gets on the next line, so the reference must be made
    // before the append.
    order.append({1, int(vmRows.size())});
    vmRows.append(spinner);
  }
  page_->list()->rowModel()->setRows({logRows_, vmRows}, std::move(order));
  page_->setBody(HistoryPage::Body::list);
}

QCoro::Task<void> CallsAllScreen::refreshAll(bool settleDelay) {
  QPointer<CallsAllScreen> self(this);
  if (settleDelay) {
    co_await historyDelayOn(services_.scheduler)(std::chrono::milliseconds(500));
    // The screen may be destroyed during the delay, and self must be tested before any member is
    // read.
    if (!self || self->disposed_) co_return;
  }
  if (disposed_) co_return;
  for (auto* flags : {&logs_.loading, &voicemails_.loading}) *flags = true;
  logs_.error = voicemails_.error = false;
  logs_.page = voicemails_.page = 1;
  // New generations make a next page that is still on its way be discarded when it arrives. The
  // loading flags keep loadMore from asking for another until both answers are in.
  ++logs_.generation;
  ++voicemails_.generation;
  rebuild();
  // Local copies live in the coroutine's frame, so the fetches do not depend on the screen's
  // members while they run.
  const CallLogsService logsService = logsService_;
  const VoicemailsService vmService = vmService_;
  // Both first pages are asked for at once; the page applies the two answers together.
  QCoro::Task<std::optional<CallLogResponse>> logsTask = logsService.fetchCallLogs(1, 1);
  QCoro::Task<std::optional<VoicemailResponse>> vmTask = vmService.fetchVoicemails(1);
  // QCoro tasks start when they are called, so both requests are already under way here and the
  // waits only collect the answers in turn.
  const std::optional<CallLogResponse> logs = co_await std::move(logsTask);
  const std::optional<VoicemailResponse> vms = co_await std::move(vmTask);
  if (!self || self->disposed_) co_return;
  logs_.loading = voicemails_.loading = false;
  if (logs) {
    ++logs_.generation;
    setLogs(logs->callLogs, false);
    logs_.total = logs->count;
  } else {
    // A failed fetch keeps the entries loaded before; the flag matters to rebuild only when both
    // lists are empty.
    logs_.error = true;
  }
  if (vms) {
    ++voicemails_.generation;
    voicemails_.items = vms->content;
    voicemails_.total = vms->count;
    vmSearch_.clear();
  } else {
    voicemails_.error = true;
  }
  rebuild();
  Q_EMIT loadFinished();
}

void CallsAllScreen::loadMore() {
  // nearEnd can fire again while a page is loading; this allows one next page at a time and none
  // during a full refresh.
  if (loadingMore_ || logs_.loading || voicemails_.loading) return;
  CallTimelinePaging paging;
  paging.logsLoaded = int(logs_.items.size());
  paging.logsTotal = logs_.total;
  paging.voicemailsLoaded = int(voicemails_.items.size());
  paging.voicemailsTotal = voicemails_.total;
  // The last loaded entry marks how far back each source reaches, which nextTimelineSource
  // compares.
  paging.lastLogTime = logs_.items.isEmpty() ? 0 : logs_.items.last().startEpoch;
  paging.lastVoicemailTime = voicemails_.items.isEmpty() ? 0 : voicemails_.items.last().createdEpoch;
  const std::optional<CallTimelineSource> source = nextTimelineSource(paging);
  if (!source) return;
  QCoro::connect(loadMoreFrom(*source), this, [] {});
}

QCoro::Task<void> CallsAllScreen::loadMoreFrom(CallTimelineSource source) {
  QPointer<CallsAllScreen> self(this);
  loadingMore_ = true;
  // Shows the spinner row at the end of the list while the page is fetched.
  rebuild();
  // A list that starts again from page one meanwhile drops the next page asked for before.
  if (source == CallTimelineSource::callLogs) {
    // logs_.page moves on only after a successful answer, so a failed page is asked for again on
    // the next scroll to the end.
    const int wanted = logs_.page + 1;
    const quint64 generation = logs_.generation;
    const CallLogsService service = logsService_;
    const std::optional<CallLogResponse> answer = co_await service.fetchCallLogs(wanted, 1);
    if (!self || self->disposed_) co_return;
    // Cleared even if the answer failed or is dropped below; otherwise loadMore would stay
    // blocked.
    loadingMore_ = false;
    if (answer && generation == logs_.generation) {
      setLogs(answer->callLogs, true);
      logs_.page = wanted;
      logs_.total = answer->count;
    }
  } else {
    const int wanted = voicemails_.page + 1;
    const quint64 generation = voicemails_.generation;
    const VoicemailsService service = vmService_;
    const std::optional<VoicemailResponse> answer = co_await service.fetchVoicemails(wanted);
    if (!self || self->disposed_) co_return;
    loadingMore_ = false;
    if (answer && generation == voicemails_.generation) {
      voicemails_.items.append(answer->content);
      voicemails_.page = wanted;
      voicemails_.total = answer->count;
      // Voicemail search texts are rebuilt as a whole at the next search.
      vmSearch_.clear();
    }
  }
  rebuild();
  Q_EMIT loadFinished();
}

// Sets no loading flag and shows no spinner, and a failed fetch leaves the list and its error
// state untouched.
QCoro::Task<void> CallsAllScreen::reloadLogsPageOneQuietly() {
  QPointer<CallsAllScreen> self(this);
  const CallLogsService service = logsService_;
  const std::optional<CallLogResponse> answer = co_await service.fetchCallLogs(1, 1);
  if (!self || self->disposed_ || !answer) co_return;
  // The list shrinks back to page one, so a later page requested before this point no longer fits
  // and must be dropped.
  ++logs_.generation;
  setLogs(answer->callLogs, false);
  logs_.page = 1;
  logs_.total = answer->count;
  logs_.error = false;
  rebuild();
  Q_EMIT loadFinished();
}

void CallsAllScreen::onCallEvent(const CallEvent& event) {
  if (event.status != CallStatus::ended && event.status != CallStatus::failed) return;
  // Each ended or failed call takes a new number, which cancels the poll started for the call
  // before it.
  const int generation = ++pollGeneration_;
  QPointer<CallsAllScreen> self(this);
  CallLogPoll poll;
  // Taken before the first fetch: the total and newest time known now are what the poll has to
  // tell a new entry from.
  poll.previousTotal = logs_.total;
  poll.previousNewestEpoch = newestEpochOf(logs_.items);
  poll.isCancelled = [self, generation] { return !self || self->disposed_ || self->pollGeneration_ != generation; };
  const CallLogsService service = logsService_;
  // The service is captured by value, so fetching does not reach into the screen, which may be
  // gone by then.
  poll.fetch = [service] { return service.fetchCallLogs(1, 1); };
  poll.apply = [self](const CallLogResponse& page) {
    if (!self) return;
    ++self->logs_.generation;
    self->setLogs(page.callLogs, false);
    self->logs_.page = 1;
    self->logs_.total = page.count;
    self->logs_.error = false;
    self->rebuild();
    Q_EMIT self->loadFinished();
  };
  poll.delay = historyDelayOn(services_.scheduler);
  QCoro::connect(pollForNewCallLog(std::move(poll)), this, [](int) {});
}

// The voicemail is taken by value because voicemails_.items may be replaced while the player is
// being awaited.
QCoro::Task<void> CallsAllScreen::toggleVoicemail(VoicemailModel voicemail) {
  QPointer<CallsAllScreen> self(this);
  QPointer<VoicemailPlayerController> player = player_;
  const bool playing = co_await player->toggle(voicemail);
  if (!self || self->disposed_) co_return;
  if (playing) {
    for (VoicemailModel& v : voicemails_.items) {
      // Searched by uuid, since the entry may have moved or vanished from the list during the
      // wait.
      if (v.voicemailMessageUuid != voicemail.voicemailMessageUuid) continue;
      // Marks the local copy as read, so the row loses its unread state at the rebuild without a
      // new fetch; one already read keeps its data.
      if (v.isUnread()) v = v.copyAsRead(QDateTime::currentSecsSinceEpoch());
      break;
    }
    rebuild();
  }
  Q_EMIT toggleFinished(playing);
}

}  // namespace tesmo
