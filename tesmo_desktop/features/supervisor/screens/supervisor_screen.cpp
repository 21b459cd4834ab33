/*
 * Draws the supervisor's wallboard and turns a press on a row's button into a confirmed request.
 * Data runs one way: the service's changed signal, a tab switch, a language or a theme change
 * calls rebuild, which copies the service's calls and session into the model and picks the table
 * or the empty page. A press comes back from the delegate as a call key and an action, goes
 * through a dialog and reaches the service, whose next changed signal starts the pulse. A timer
 * moves the talk clocks between rebuilds, and runs only from showEvent to hideEvent.
 */
#include "tesmo_desktop/features/supervisor/screens/supervisor_screen.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_gap.h"

#include <QDateTime>
#include <QLabel>
#include <QListView>
#include <QPainter>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "platform/log.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/theme/system_appearance.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"
#include "tesmo_desktop/features/supervisor/models/queue_call_model.h"
#include "tesmo_desktop/features/supervisor/services/supervisor_service.h"
#include "tesmo_desktop/features/supervisor/widgets/call_board_delegate.h"
#include "tesmo_desktop/features/supervisor/widgets/segmented_switch.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("SupervisorScreen"));
constexpr int kPulseMs = 700;
constexpr int kSnackMs = 4000;
const QColor kConfirmColor = QColor::fromRgba(0xFF359DD9);

// The column titles above the rows, on the same columns as the rows.
class ColumnHeader : public QWidget {
 public:
  explicit ColumnHeader(QWidget* parent) : QWidget(parent) { setFixedHeight(36); }
  void setTitles(const QStringList& titles) {
    titles_ = titles;
    update();
  }
  void setWithActions(bool on) {
    withActions_ = on;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    QFont f = font();
    f.setPointSizeF(f.pointSizeF() * 0.85);
    f.setWeight(QFont::DemiBold);
    f.setLetterSpacing(QFont::AbsoluteSpacing, 0.6);
    p.setFont(f);
    p.setPen(AppColors::textMutedOf());
    // The boxes come from the same width and action flag as the rows should use, so rebuild sets
    // the flag on the header and the delegate together.
    const CallBoardColumns c = CallBoardColumns::of(rect(), withActions_);
    const QList<QRect> boxes{c.queue, c.caller, c.agent, c.status, c.action};
    // Until applyTexts has run there are no titles, and the loop draws nothing.
    for (int i = 0; i < titles_.size() && i < boxes.size(); ++i) {
      if (i == 4 && !withActions_) break;
      p.drawText(boxes[i], Qt::AlignLeft | Qt::AlignVCenter, titles_[i]);
    }
    p.setPen(QPen(AppColors::dividerOf(), 1));
    // At the fixed height of 36 the line lies at y = 35.5, the middle of the last pixel row, so
    // the 1 px pen stays inside the widget.
    p.drawLine(QPointF(CallBoardDelegate::kPadding, height() - 0.5),
               QPointF(width() - CallBoardDelegate::kPadding, height() - 0.5));
  }

 private:
  QStringList titles_;
  bool withActions_ = true;
};

// Without a colour the text takes the theme's muted one. The palette is filled once, here, so the
// button keeps the colours of the moment it was made.
QPushButton* dialogButton(const QString& text, const QString& name, std::optional<QColor> color) {
  auto* b = new QPushButton(text);
  b->setObjectName(name);
  b->setFlat(true);
  b->setCursor(Qt::PointingHandCursor);
  QFont f = b->font();
  f.setWeight(QFont::DemiBold);
  b->setFont(f);
  QPalette pal = b->palette();
  pal.setColor(QPalette::ButtonText, color ? *color : AppColors::textMutedOf());
  b->setPalette(pal);
  b->setMinimumHeight(36);
  return b;
}

}  // namespace

SupervisorScreen::SupervisorScreen(SupervisorService* service, bool inSheet, QWidget* parent)
    : QWidget(parent), service_(service), clock_([] { return QDateTime::currentSecsSinceEpoch(); }) {
  setObjectName(QStringLiteral("supervisorScreen"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, inSheet ? 8 : 32, 0, 0);
  column->setSpacing(0);
  if (!inSheet) titleBarGap::follow(this, 32, 12);

  auto* header = new QVBoxLayout;
  header->setContentsMargins(24, 0, 24, 12);
  header->setSpacing(2);
  title_ = kitLabel(QString(), 20, QFont::DemiBold, ColorRole::textPrimary, this);
  title_->setObjectName(QStringLiteral("pageTitle"));
  subtitle_ = kitLabel(QString(), 13, QFont::Normal, ColorRole::textMuted, this);
  subtitle_->setObjectName(QStringLiteral("supervisorSubtitle"));
  header->addWidget(title_);
  header->addWidget(subtitle_);
  header->addSpacing(14);
  // Two empty options give the switch its two tabs, in the order of the Tab enum; applyTexts puts
  // the words in once the language is known.
  tabs_ = new SegmentedSwitch({QString(), QString()}, this);
  tabs_->setObjectName(QStringLiteral("supervisorTabs"));
  tabs_->setMaximumWidth(380);
  header->addWidget(tabs_, 0, Qt::AlignLeft);
  column->addLayout(header);

  body_ = new QStackedWidget(this);
  auto* table = new QWidget(body_);
  auto* tableColumn = new QVBoxLayout(table);
  tableColumn->setContentsMargins(0, 0, 0, 0);
  tableColumn->setSpacing(0);
  tableHeader_ = new ColumnHeader(table);
  tableColumn->addWidget(tableHeader_);
  list_ = new QListView(table);
  list_->setObjectName(QStringLiteral("supervisorCallList"));
  list_->setFrameShape(QFrame::NoFrame);
  // Lets the view take one row's size for all of them, so the delegate must give every row the
  // same height.
  list_->setUniformItemSizes(true);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setFocusPolicy(Qt::NoFocus);
  // Brings the view mouse moves while no button is held; without it the pointer would be noticed
  // only during a press.
  list_->setMouseTracking(true);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
  list_->setAutoFillBackground(false);
  list_->viewport()->setAutoFillBackground(false);
  list_->setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
  model_ = new QueueCallModel(this);
  delegate_ = new CallBoardDelegate(this);
  list_->setItemDelegate(delegate_);
  list_->setModel(model_);
  tableColumn->addWidget(list_, 1);
  body_->addWidget(table);

  auto* empty = new QWidget(body_);
  empty->setObjectName(QStringLiteral("supervisorEmpty"));
  auto* emptyColumn = new QVBoxLayout(empty);
  emptyColumn->setContentsMargins(24, 24, 24, 24);
  // One part of the free height goes above the block and two parts below: with 300 px to spare,
  // 100 above and 200 below.
  emptyColumn->addStretch(1);
  emptyIcon_ = new QLabel(empty);
  emptyIcon_->setAlignment(Qt::AlignCenter);
  emptyColumn->addWidget(emptyIcon_);
  emptyColumn->addSpacing(14);
  emptyTitle_ = kitLabel(QString(), 16, QFont::DemiBold, ColorRole::textPrimary, empty);
  emptyTitle_->setObjectName(QStringLiteral("supervisorEmptyTitle"));
  emptyTitle_->setAlignment(Qt::AlignCenter);
  emptyTitle_->setWordWrap(true);  // a language's longer title takes a second line in a narrow window
  emptyColumn->addWidget(emptyTitle_);
  emptyColumn->addSpacing(4);
  emptyText_ = kitLabel(QString(), 13, QFont::Normal, ColorRole::textMuted, empty);
  emptyText_->setObjectName(QStringLiteral("supervisorEmptyText"));
  emptyText_->setAlignment(Qt::AlignCenter);
  emptyText_->setWordWrap(true);
  emptyColumn->addWidget(emptyText_);
  emptyColumn->addStretch(2);
  body_->addWidget(empty);
  column->addWidget(body_, 1);

  // The active request's pulse: 700 ms up and 700 ms down, without end.
  pulse_ = new QVariantAnimation(this);
  pulse_->setStartValue(0.0);
  // The peak sits halfway through the 1400 ms: 0.5 at 350 ms, 1.0 at 700 ms, 0.5 again at 1050 ms.
  // Start and end are both 0.0, so the loop joins without a jump.
  pulse_->setKeyValueAt(0.5, 1.0);
  pulse_->setEndValue(0.0);
  pulse_->setDuration(2 * kPulseMs);
  pulse_->setLoopCount(-1);
  connect(pulse_, &QVariantAnimation::valueChanged, list_->viewport(), [this] { list_->viewport()->update(); });
  // The delegate gets a function, not a number, so that it can read the value of the moment when
  // it paints.
  delegate_->setPulse([this] { return pulseValue(); });
  connect(delegate_, &CallBoardDelegate::actionClicked, this, &SupervisorScreen::requestActionFor);

  timer_ = new QTimer(this);
  timer_->setInterval(1000);
  connect(timer_, &QTimer::timeout, this, &SupervisorScreen::tick);
  connect(tabs_, &SegmentedSwitch::currentChanged, this, [this] { rebuild(); });
  // Without a service the screen still works and shows the empty page.
  if (service_) connect(service_, &SupervisorService::changed, this, &SupervisorScreen::rebuild);
  followLanguage(this, [this](const AppLocalizations& l) {
    l10n_ = &l;
    // The texts go in before the rebuild, which fills the empty page from l10n_ and skips it while
    // that is null.
    applyTexts();
    rebuild();
  });
  // The empty page's icon is a finished pixmap in the old theme's colour, so it has to be made
  // again.
  onThemeApplied(this, [this] { rebuild(); });
  rebuild();
}

SupervisorScreen::~SupervisorScreen() {
  // Closing the screen ends no session; an open confirmation goes with it, sending nothing.
  if (confirm_) confirm_->deleteLater();
}

int SupervisorScreen::currentTab() const { return tabs_->currentIndex(); }
void SupervisorScreen::setCurrentTab(int tab) { tabs_->setCurrentIndex(tab); }

void SupervisorScreen::applyTexts() {
  if (!l10n_) return;
  const AppLocalizations& l = *l10n_;
  title_->setText(l.navManager());
  subtitle_->setText(l.supervisorSubtitle());
  tabs_->setOptions({l.supervisorTabQueueCalls(), l.supervisorTabAbandoned()});
  // The member is a plain QWidget because ColumnHeader is known only in this source file; the
  // constructor puts nothing else into it, which makes the cast valid.
  static_cast<ColumnHeader*>(tableHeader_)
      ->setTitles({l.supervisorColumnQueue(), l.supervisorColumnCaller(), l.supervisorColumnAgent(),
                   l.supervisorColumnStatus(), l.supervisorColumnAction()});
  delegate_->setTexts(l.supervisorAgentWaiting(), l.supervisorStatusRinging(), l.supervisorStatusAbandoned());
  delegate_->setTooltips({l.supervisorBargeTooltip(), l.supervisorWhisperTooltip(), l.supervisorObserveTooltip()});
}

// Refreshes the whole screen from the service and the current tab. It keeps nothing from the
// previous run but the model's rows and the pulse's phase, so it can be called at any time and
// repeatedly.
void SupervisorScreen::rebuild() {
  const bool live = currentTab() == queueCalls;
  const QList<QueueCall> calls =
      service_ ? (live ? service_->activeCalls() : service_->abandonedCalls()) : QList<QueueCall>();
  QStringList labels;
  labels.reserve(calls.size());
  // The service needs no check here: without one the list is empty and the body never runs.
  for (const QueueCall& c : calls) labels.append(service_->agentDisplayName(c.servingAgent));
  const auto session = service_ ? service_->activeSession() : std::nullopt;
  delegate_->setWithActions(live);
  static_cast<ColumnHeader*>(tableHeader_)->setWithActions(live);
  model_->setRows(calls, labels, session ? session->action : QString(), session ? session->callKey : QString());
  model_->setNow(clock_());

  // Before the language is known the page keeps its empty labels; the language callback rebuilds
  // and fills them.
  if (calls.isEmpty() && l10n_) {
    const AppLocalizations& l = *l10n_;
    emptyIcon_->setPixmap(appIcon(live ? QStringLiteral("support_agent_rounded") : QStringLiteral("call_missed_rounded"),
                                  ColorRole::textMuted)
                              .pixmap(48, 48));
    emptyTitle_->setText(live ? l.supervisorEmptyActiveTitle() : l.supervisorEmptyAbandonedTitle());
    emptyText_->setText(live ? l.supervisorEmptyActiveBody() : l.supervisorEmptyAbandonedBody());
  }
  // The page numbers follow the order of addWidget in the constructor: 0 is the table, 1 the empty
  // page.
  body_->setCurrentIndex(calls.isEmpty() ? 1 : 0);
  // A button pulses while the session it stands for shows on a live, answered call here.
  bool shown = false;
  if (live && session) {
    // The session alone is not enough: if a new board shows its call without an answer time, the
    // session may last but the pulse stops. On the abandoned tab it stops as well.
    for (const QueueCall& c : calls) shown = shown || (c.callKey() == session->callKey && c.isAnswered());
  }
  updatePulse(shown);
  // The pulse and the action column are not model roles, so no model signal announces a change in
  // them.
  list_->viewport()->update();
}

void SupervisorScreen::updatePulse(bool active) {
  if (!active) {
    pulse_->stop();
    // stop() keeps the time reached; this takes the value back to 0.0.
    pulse_->setCurrentTime(0);
    return;
  }
  if (SystemAppearance::instance().reducedMotion()) return;  // drawn lit, without motion
  // rebuild comes here on each change of the service, so a pulse already running goes on from its
  // present phase.
  if (pulse_->state() != QAbstractAnimation::Running) pulse_->start();
}

bool SupervisorScreen::isPulsing() const {
  const auto session = service_ ? service_->activeSession() : std::nullopt;
  if (!session || currentTab() != queueCalls) return false;
  return pulse_->state() == QAbstractAnimation::Running || SystemAppearance::instance().reducedMotion();
}

// One value for the whole list: a steady 1.0 under reduced motion, where the animation is not
// started, and 0.0 while it stands still.
double SupervisorScreen::pulseValue() const {
  if (SystemAppearance::instance().reducedMotion()) return 1.0;
  return pulse_->state() == QAbstractAnimation::Running ? pulse_->currentValue().toDouble() : 0.0;
}

// Moves only the model's time; rows, session and pulse stay as they are. A call answered at 1000
// shows 65 seconds when the clock gives 1065.
void SupervisorScreen::tick() { model_->setNow(clock_()); }

// The function must be callable, since it is used at once; calling an empty std::function throws.
// The immediate tick saves waiting up to a second for the new time.
void SupervisorScreen::setClock(std::function<qint64()> clock) {
  clock_ = std::move(clock);
  tick();
}

void SupervisorScreen::requestAction(int row, const QString& action) {
  if (row < 0 || row >= model_->rowCount()) return;
  // The row becomes a key straight away, because the next board may put another call on that row.
  requestActionFor(model_->callAt(row).callKey(), action);
}

// Looks the call up afresh in the service, asks the user, and sends only from the dialog's
// finished handler. An unknown action, or a call that has gone or is not answered, opens nothing.
void SupervisorScreen::requestActionFor(const QString& callKey, const QString& action) {
  if (!window() || !service_) return;
  const int button = int(CallBoardDelegate::actions().indexOf(action));
  if (button < 0) return;
  // The call as it is now, at the press: the request is for it and nothing else.
  const std::optional<QueueCall> chosen = service_->callWithKey(callKey);
  if (!chosen || !chosen->isAnswered()) return;
  const AppLocalizations& l = AppLocalizations::of(this);
  // button indexes both arrays, so they must keep the order of CallBoardDelegate::actions() and
  // hold an entry for each of its actions.
  const QString titles[3] = {l.supervisorBargeTitle(), l.supervisorWhisperTitle(), l.supervisorObserveTitle()};
  const QString texts[3] = {l.supervisorBargeText(), l.supervisorWhisperText(), l.supervisorObserveText()};
  const QString which = l.supervisorConfirmAgent(service_->agentDisplayName(chosen->servingAgent)) + QStringLiteral(" · ") +
                        l.supervisorConfirmCaller(chosen->callerDisplay());
  // At most one confirmation counts: the earlier one ends as rejected, and its handler then sends
  // nothing.
  if (confirm_) confirm_->reject();
  auto* cancel = dialogButton(l.commonCancel(), QStringLiteral("supervisorCancel"), std::nullopt);
  auto* confirm = dialogButton(l.supervisorConfirm(), QStringLiteral("supervisorConfirm"), kConfirmColor);
  // Which call: the agent and the caller, then what the request does.
  auto* body = new QWidget;
  auto* bodyColumn = new QVBoxLayout(body);
  bodyColumn->setContentsMargins(0, 0, 0, 0);
  bodyColumn->setSpacing(6);
  QLabel* callLine = kitLabel(which, 14, QFont::DemiBold, ColorRole::textPrimary, body);
  callLine->setObjectName(QStringLiteral("supervisorConfirmCall"));
  callLine->setWordWrap(true);
  QLabel* textLine = kitLabel(texts[button], 14, QFont::Normal, ColorRole::textMuted, body);
  textLine->setWordWrap(true);
  bodyColumn->addWidget(callLine);
  bodyColumn->addWidget(textLine);
  auto* dialog = new GlassAlertDialog(window(), titles[button], body, {cancel, confirm}, 420);
  dialog->setObjectName(QStringLiteral("supervisorConfirmDialog"));
  confirm_ = dialog;
  connect(cancel, &QPushButton::clicked, dialog, &GlassModal::reject);
  connect(confirm, &QPushButton::clicked, dialog, &GlassModal::accept);
  QPointer<SupervisorScreen> self(this);
  // The call is captured by value, as the user saw it. If the dialog names agent 101 and a new
  // board gives the call to 102 before Confirm, the service compares the two and answers
  // callChanged.
  connect(dialog, &GlassModal::finished, this, [self, dialog, action, call = *chosen](int result) {
    // Deferred, because the dialog is still emitting the signal that runs this handler.
    dialog->deleteLater();
    // If a newer dialog has already taken confirm_, the late end of this one must not clear it.
    if (self && self->confirm_ == dialog) self->confirm_ = nullptr;
    // The service is held by a QPointer and may have gone while the dialog was open.
    if (!self || result != GlassModal::Accepted || !self->service_) return;
    const SupervisorRequest outcome = self->service_->supervisorAction(action, call);
    // By now the service has recorded the session and emitted changed, so rebuild has already
    // dealt with the pulse.
    if (outcome == SupervisorRequest::sent) return;
    // Nothing went out: say why instead of pulsing.
    const AppLocalizations& l10n = AppLocalizations::of(self);
    // Only a changed call has its own text; an unknown extension, a channel that is down and an
    // unknown action share the other.
    const QString text = outcome == SupervisorRequest::callChanged ? l10n.supervisorCallChanged() : l10n.supervisorNotSent();
    SnackBarHost* host = self->window() ? self->window()->findChild<SnackBarHost*>() : nullptr;
    if (host) host->show(text, kSnackMs);
    else log(QStringLiteral("no place for the message: ") + text);
  });
  dialog->open();
}

void SupervisorScreen::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The timer stood still while hidden and first fires a second from now, so the clocks are
  // brought up to date here. The rebuild below also restarts a pulse that hideEvent stopped.
  tick();
  timer_->start();
  rebuild();
}

void SupervisorScreen::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // Only the ticking ends here: changes of the service still rebuild the rows while the screen is
  // hidden.
  timer_->stop();
  pulse_->stop();
}

}  // namespace tesmo
