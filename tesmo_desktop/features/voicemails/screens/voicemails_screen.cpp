/*
 * Shows the voicemail box as a searchable list that grows page by page, with an inline player.
 * Loading fills the items and counters, playing a message marks it read in them, and rebuild turns
 * these shared fields into the spinner, error, message or list body. Loading and playing are
 * coroutines that may outlast the screen, so after each wait they check that it still exists
 * before touching it. A generation number tells a late next page that the list was started afresh
 * meanwhile.
 */
#include "tesmo_desktop/features/voicemails/screens/voicemails_screen.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/desktop/app_refresh_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/telephony/sip_service.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/call_logs/services/call_log_refresh.h"
#include "tesmo_desktop/features/call_logs/utils/call_log_presentation.h"
#include "tesmo_desktop/features/call_logs/utils/history_search.h"
#include "tesmo_desktop/features/call_logs/widgets/history_page.h"
#include "tesmo_desktop/features/call_logs/widgets/history_rows.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/voicemails/services/voicemail_player_controller.h"

namespace tesmo {

// The brand pill with "<n> new".
QLabel* makeUnreadBadge(QWidget* parent) {
  auto* badge = kitLabel(QString(), 11, QFont::DemiBold, QColor(Qt::white), parent);
  badge->setObjectName(QStringLiteral("voicemailsUnreadBadge"));
  badge->setStyleSheet(QStringLiteral("background: %1; border-radius: 9px; padding: 1px 8px;").arg(AppColors::brand().name()));
  // It stays hidden until rebuild finds an unread count above zero.
  badge->hide();
  return badge;
}

// Wires a history list's voicemail player view to a controller.
void bindInlinePlayer(HistoryListView* list, VoicemailPlayerController* player) {
  // Only the user's actions travel along these connections; position, playing and mute state come
  // back to the view through setState in rebuild.
  VoicemailInlinePlayer* view = list->player();
  QObject::connect(view, &VoicemailInlinePlayer::playPause, player, &VoicemailPlayerController::togglePlayPause);
  QObject::connect(view, &VoicemailInlinePlayer::seekTo, player, &VoicemailPlayerController::seek);
  QObject::connect(view, &VoicemailInlinePlayer::toggleMute, player, &VoicemailPlayerController::toggleMute);
}

// Says that an arrived voicemail would not play.
void showPlaybackFailure(QWidget* widget) {
  SnackBarHost* host = RootFrame::snackBarFor(widget);
  // A widget without a snack bar host gets no message.
  if (host) host->show(AppLocalizations::of(widget).voicemailsPlaybackFailed(), 4000);
}

// The domain is read from the member services_, because the parameter has already been moved from.
// This relies on services_ being declared before service_ in the class. Without a SIP service the
// domain is empty.
VoicemailsScreen::VoicemailsScreen(HistoryServices services, bool embedded, QWidget* parent)
    : QWidget(parent), services_(std::move(services)), service_(services_.sip ? services_.sip->domain() : QString()) {
  setObjectName(QStringLiteral("voicemailsScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  page_ = new HistoryPage(embedded, this);
  column->addWidget(page_);
  // A language's longer title ends with "…" (and is the tooltip) in a narrow pane.
  header_ = kitElidingLabel(embedded ? 14 : 15, QFont::DemiBold, ColorRole::textPrimary, page_->header());
  badge_ = makeUnreadBadge(page_->header());
  page_->headerRow()->addWidget(header_);
  page_->headerRow()->addWidget(badge_, 0, Qt::AlignVCenter);
  page_->headerRow()->addStretch(1);
  page_->headerRow()->addWidget(page_->searchButton());

  player_ = new VoicemailPlayerController(services_.playback, service_, this);
  connect(player_, &VoicemailPlayerController::changed, this, &VoicemailsScreen::rebuild);
  connect(player_, &VoicemailPlayerController::playbackFailed, this, [this] { showPlaybackFailure(this); });
  bindInlinePlayer(page_->list(), player_);
  connect(page_, &HistoryPage::queryChanged, this, [this] { rebuild(); });
  connect(page_, &HistoryPage::retryRequested, this, [this] { QCoro::connect(load(false, true, false), this, [] {}); });
  connect(page_->list(), &HistoryListView::nearEnd, this, &VoicemailsScreen::onNearEnd);
  connect(page_->list(), &HistoryListView::rowTapped, this, [this](int r) {
    const HistoryRow* row = page_->list()->rowModel()->rowAt(r);
    // A row's position is not its place in items_, since a search leaves items out: if only items
    // 0 and 3 match, the second match still has to lead to item 3. The bounds keep a row without a
    // matching item from reading outside the list.
    if (row && row->sourceIndex >= 0 && row->sourceIndex < items_.size()) {
      QCoro::connect(toggleRow(items_[row->sourceIndex]), this, [] {});
    }
  });
  connect(page_->list(), &HistoryListView::callTapped, this, [this](int r) {
    const HistoryRow* row = page_->list()->rowModel()->rowAt(r);
    if (row && !row->number.isEmpty() && services_.sip) services_.sip->makeCall(dialableNumber(row->number));
  });
  if (services_.refresh) {
    connect(services_.refresh, &AppRefreshService::onRefresh, this, [this] { QCoro::connect(load(false, true, false), this, [] {}); });
  }
  followLanguage(this, [this](const AppLocalizations&) { applyTexts(); });
  // The coroutine runs at once up to its first wait, so the loading flag is already set when the
  // constructor returns.
  QCoro::connect(load(false, true, false), this, [] {});
}

VoicemailsScreen::~VoicemailsScreen() {
  // Set before the player is disposed, so that a change it signals on its way out makes rebuild
  // return at once.
  disposed_ = true;
  player_->dispose();
}

void VoicemailsScreen::applyTexts() {
  // Must precede the rebuild below, which does nothing until the texts are ready.
  textsReady_ = true;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  if (page_->titleLabel()) page_->titleLabel()->setText(l10n.voicemailsTitle());
  static_cast<ElidingLabel*>(header_)->setFullText(l10n.voicemailsTitleShort());
  page_->setErrorText(l10n.voicemailsLoadError());
  rebuild();
}

// The spinner and the error page appear only while there are no items. A refresh therefore keeps
// the old rows on screen, and a failed one leaves them there.
void VoicemailsScreen::rebuild() {
  if (disposed_ || !textsReady_) return;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  badge_->setVisible(unread_ > 0);
  if (unread_ > 0) badge_->setText(l10n.voicemailsNewBadge(int(unread_)));
  // A starting state with no duration; the loop below replaces it when the active message is among
  // the rows shown.
  page_->list()->player()->setState(player_->positionMs(), 0, player_->playing(), player_->muted());
  if (loading_ && items_.isEmpty()) {
    page_->setBody(HistoryPage::Body::spinner);
    return;
  }
  if (error_ && items_.isEmpty()) {
    page_->setBody(HistoryPage::Body::error);
    return;
  }
  const QString query = normalizedQuery(page_->query());
  // The search texts are built on the first query, not on each load, and share their indexes with
  // items_. A load empties them, so the sizes differ and they are built again.
  if (!query.isEmpty() && searchTexts_.size() != items_.size()) {
    searchTexts_.clear();
    for (const VoicemailModel& v : items_) searchTexts_.append(voicemailSearchText(v, l10n));
  }
  QList<HistoryRow> rows;
  for (int i = 0; i < items_.size(); ++i) {
    if (!query.isEmpty() && !searchTexts_[i].contains(query)) continue;
    const VoicemailModel& v = items_[i];
    if (player_->isActive(v.voicemailMessageUuid)) {
      page_->list()->player()->setState(player_->positionMs(), player_->durationMsFor(v), player_->playing(),
                                        player_->muted());
    }
    appendVoicemailRow(rows, voicemailRow(v, l10n, false, i), *player_, l10n);
  }
  if (rows.isEmpty()) {
    page_->setMessage(query.isEmpty() ? l10n.voicemailsNoVoicemails() : l10n.searchNoResults());
    page_->setBody(HistoryPage::Body::message);
    return;
  }
  // The row for a running next page comes last, and only below real rows, since an empty result
  // has already returned above.
  if (loadingMore_) {
    HistoryRow spinner;
    spinner.kind = HistoryRow::Kind::spinner;
    rows.append(spinner);
  }
  page_->list()->rowModel()->setRows(std::move(rows));
  page_->setBody(HistoryPage::Body::list);
}

// A refresh starts over at page one with the spinner flag set, a next page continues after the
// last one received, and with neither flag page one is fetched quietly. With pageNumber_ at 2 a
// next page asks for 3. The number advances only on success, so a failed page is asked for again.
QCoro::Task<void> VoicemailsScreen::load(bool nextPage, bool refresh, bool settleDelay) {
  // Turns null when the screen is destroyed, while this coroutine's own frame lives on.
  QPointer<VoicemailsScreen> self(this);
  if (disposed_) co_return;
  if (settleDelay) {
    co_await historyDelayOn(services_.scheduler)(std::chrono::milliseconds(500));
    if (!self || self->disposed_) co_return;
  }
  if (refresh) {
    loading_ = true;
    pageNumber_ = 1;
    error_ = false;
    // Outdates a next page still under way. The count is copied further down, after this step, so
    // a refresh does not outdate itself.
    ++generation_;
  } else if (nextPage) {
    loadingMore_ = true;
  }
  rebuild();
  const int wanted = nextPage ? pageNumber_ + 1 : 1;
  const quint64 generation = generation_;
  // A copy in the coroutine's frame stays valid through the wait even if the screen goes.
  const VoicemailsService service = service_;
  const std::optional<VoicemailResponse> answer = co_await service.fetchVoicemails(wanted);
  if (!self || self->disposed_) co_return;
  // The list started again from page one meanwhile: this next page no longer follows on.
  if (nextPage && !refresh && generation != generation_) co_return;
  loading_ = false;
  loadingMore_ = false;
  if (!answer) {
    error_ = true;
  } else {
    if (refresh || !nextPage) {
      // A quiet load of page one did not count up when it began, so this is what outdates a next
      // page requested before the list was replaced.
      ++generation_;
      items_ = answer->content;
      pageNumber_ = 1;
    } else {
      items_.append(answer->content);
      pageNumber_ = wanted;
    }
    // Needed even when the number of items is unchanged, because comparing sizes would then miss
    // the new content.
    searchTexts_.clear();
    total_ = answer->count;
    unread_ = answer->unreadCount;
  }
  rebuild();
  Q_EMIT loadFinished();
}

void VoicemailsScreen::onNearEnd() {
  // Reaching the end can be signalled repeatedly; load sets loadingMore_ before its first wait, so
  // a second request stops here. With 120 in the box, 50 loaded items ask for more and 120 do not.
  if (loading_ || loadingMore_ || items_.size() >= total_) return;
  QCoro::connect(load(true, false, false), this, [] {});
}

// The message is taken by value because a load may replace items_ during the wait, and a reference
// into the list would then dangle.
QCoro::Task<void> VoicemailsScreen::toggleRow(VoicemailModel voicemail) {
  QPointer<VoicemailsScreen> self(this);
  QPointer<VoicemailPlayerController> player = player_;
  const bool playing = co_await player->toggle(voicemail);
  if (!self || self->disposed_) co_return;
  if (playing) {
    for (VoicemailModel& v : items_) {
      // Searched by its identifier after the wait, since positions may have changed; a message no
      // longer in the list changes nothing.
      if (v.voicemailMessageUuid != voicemail.voicemailMessageUuid) continue;
      if (v.isUnread()) {
        v = v.copyAsRead(QDateTime::currentSecsSinceEpoch());
        // Only the first play of an unread message lowers the count, from 3 to 2 for instance, and
        // never below zero. The next successful load replaces it with the delivered count.
        unread_ = std::max<qint64>(0, unread_ - 1);
      }
      break;
    }
    rebuild();
  }
  // Sent whether or not playback began, as long as the screen still exists.
  Q_EMIT toggleFinished(playing);
}

}  // namespace tesmo
