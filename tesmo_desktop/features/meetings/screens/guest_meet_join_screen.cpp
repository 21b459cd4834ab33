/*
 * Takes a guest from a pasted link or code to a running meeting. continueJoin() resolves the two
 * fields into target_, join() fetches a client and its capabilities for that host, and
 * buildPanel() creates the meetings home on them, which calls back into this page to open the
 * waiting room or the room. The body shows one of four stages, and setStage() moves between them.
 * Each accepted Continue, and each return to the form, raises joinGeneration_, so an answer to an
 * earlier attempt is dropped when it arrives. The page can be destroyed while a coroutine waits,
 * so code after a wait checks a QPointer before it touches members.
 */
#include "tesmo_desktop/features/meetings/screens/guest_meet_join_screen.h"

#include <QClipboard>
#include <QDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QStackedLayout>
#include <QStackedWidget>
#include <QVBoxLayout>

#include "platform/log.h"
#include "platform/preferences.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/meet/meet_service.h"
#include "tesmo_desktop/core/widgets/navigator.h"
#include "tesmo_desktop/core/widgets/root_frame.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"
#include "tesmo_desktop/features/meetings/screens/meet_page_wait.h"
#include "tesmo_desktop/features/meetings/screens/meet_waiting_route.h"
#include "tesmo_desktop/features/shell/widgets/title_bar_gap.h"
#include "tesmo_meet/src/home/meet_home_state.h"
#include "tesmo_meet/src/home/meet_home_view.h"
#include "tesmo_meet/src/livekit/livekit_lobby_media.h"
#include "tesmo_meet/src/home/meet_home_lobby.h"
#include "tesmo_meet/src/home/meet_home_lobby_view.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_plain_label.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("GuestMeetJoin"));

// The height of the title bar's strip over the top of the window.
constexpr int kTitleBarGap = 32;

// The visible caption is a separate label that the caller adds above the field, so the same text
// also becomes the accessible name. The hint is a placeholder and shows only while the field is
// empty.
QLineEdit* entryField(QWidget* parent, const QString& name, const QString& label, const QString& hint) {
  auto* field = new QLineEdit(parent);
  field->setObjectName(name);
  field->setPlaceholderText(hint);
  field->setAccessibleName(label);
  field->setMinimumHeight(44);
  return field;
}

}  // namespace

// The navigator is handed over as the parent: the constructor looks up its translations through
// it, and leave() looks for it again through parentWidget(). For a link on the tenant's own server
// the constructor has already begun joining by the time the page is pushed.
GuestMeetJoinScreen* pushGuestMeetJoin(MeetService* meet, const QString& serverHost, const QString& meetingLink) {
  Navigator* navigator = RootFrame::navigator();
  if (!navigator) return nullptr;
  auto* screen = new GuestMeetJoinScreen(meet, serverHost, meetingLink, navigator);
  navigator->push(screen);
  return screen;
}

// Decides from the link and the saved sip_domain alone; the host typed in the form plays no part.
// A link that gives no target, or an empty sip_domain, answers false, and the page then waits for
// Continue.
bool GuestMeetJoinScreen::isOwnServer(const QString& meetingLink) {
  const auto resolution = meet::resolveMeetJoinTarget(meetingLink);
  const QString tenant = platform::Preferences::instance().getString(QStringLiteral("sip_domain")).trimmed();
  return resolution.target && !tenant.isEmpty() && MeetService::isTenantMeetOrigin(tenant, resolution.target->host);
}

// Builds the pages of all stages up front and looks at the link at the very end, when the widgets
// that continueJoin() and setStage() touch exist.
GuestMeetJoinScreen::GuestMeetJoinScreen(MeetService* meet, QString serverHost, QString meetingLink, QWidget* parent)
    : QWidget(parent), meet_(meet) {
  setObjectName(QStringLiteral("guestMeetJoinScreen"));
  const AppLocalizations& l10n = AppLocalizations::of(parent ? static_cast<QObject*>(parent) : this);
  if (meet_) meet_->installBackgroundBackend();

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // The title bar's buttons lie over the window's top: the header starts below them (under a
  // banner, right below it).
  titleBarGap::follow(this, kTitleBarGap, 0);

  // Header: back, title, and the target's host once there is one.
  auto* header = new QHBoxLayout;
  header->setContentsMargins(12, 8, 12, 8);
  back_ = new QPushButton(QStringLiteral("←"), this);
  back_->setObjectName(QStringLiteral("meetGuestBack"));
  back_->setToolTip(l10n.meetGuestBackTooltip());
  back_->setAccessibleName(l10n.meetGuestBackTooltip());
  back_->setFlat(true);
  // leave() is a coroutine, so QCoro::connect runs it with this page as context; the empty
  // callback means nothing here waits for its end.
  connect(back_, &QPushButton::clicked, this, [this] { QCoro::connect(leave(), this, [] {}); });
  header->addWidget(back_);
  title_ = meet::meetPlainLabel(l10n.meetGuestTitle(), this, 15, true);
  title_->setObjectName(QStringLiteral("meetGuestTitle"));
  title_->setWordWrap(false);
  header->addWidget(title_);
  headerHost_ = meet::meetPlainLabel(QString(), this, 12);
  headerHost_->setObjectName(QStringLiteral("meetGuestHeaderHost"));
  headerHost_->setContentsMargins(16, 0, 0, 0);
  header->addWidget(headerHost_, 1);
  outer->addLayout(header);

  QWidget* bodyHost = new QWidget(this);
  body_ = new QStackedLayout(bodyHost);
  outer->addWidget(bodyHost, 1);

  // The entry form: centred, at most 420 wide.
  auto* scroll = new QScrollArea(bodyHost);
  // Lets entry_ grow with the viewport, which the stretches around the form need in order to
  // centre it. When the window is too small for the form, the area scrolls instead.
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  entry_ = new QWidget(scroll);
  entry_->setObjectName(QStringLiteral("meetGuestEntry"));
  scroll->setWidget(entry_);
  {
    auto* rows = new QVBoxLayout(entry_);
    rows->addStretch(1);
    auto* centre = new QHBoxLayout;
    rows->addLayout(centre);
    rows->addStretch(1);
    auto* form = new QWidget(entry_);
    // The form has stretch 10 between two stretches of 1, so it takes about ten twelfths of the
    // width until this cap holds. At 480 wide it gets about 400; from about 504 on it stays at 420
    // and the sides take the rest.
    form->setMaximumWidth(420);
    centre->addStretch(1);
    centre->addWidget(form, 10);
    centre->addStretch(1);
    auto* column = new QVBoxLayout(form);
    column->setSpacing(0);
    column->addWidget(meet::meetPlainLabel(l10n.meetGuestTitle(), form, 20, true));
    column->addSpacing(8);
    column->addWidget(meet::meetPlainLabel(l10n.meetGuestSubtitle(), form, 13));
    column->addSpacing(24);
    column->addWidget(meet::meetPlainLabel(l10n.meetGuestLinkLabel(), form, 12));
    linkField_ = entryField(form, QStringLiteral("meetGuestLinkField"), l10n.meetGuestLinkLabel(), l10n.meetGuestLinkHint());
    linkField_->setText(meetingLink);
    column->addWidget(linkField_);
    hostBox_ = new QWidget(form);
    {
      auto* box = new QVBoxLayout(hostBox_);
      box->setContentsMargins(0, 16, 0, 0);
      box->setSpacing(0);
      box->addWidget(meet::meetPlainLabel(l10n.loginHostLabel(), hostBox_, 12));
      hostField_ = entryField(hostBox_, QStringLiteral("meetGuestHostField"), l10n.loginHostLabel(), l10n.loginHostHint());
      hostField_->setText(serverHost.trimmed());
      box->addWidget(hostField_);
      box->addSpacing(8);
      box->addWidget(meet::meetPlainLabel(l10n.meetGuestHostHelp(), hostBox_, 12));
    }
    // The box appears when continueJoin() reports a missing or unusable host, and nothing hides it
    // again afterwards, so a host the user has typed stays in view.
    hostBox_->hide();
    column->addWidget(hostBox_);
    problemRow_ = new QWidget(form);
    {
      auto* row = new QHBoxLayout(problemRow_);
      row->setContentsMargins(0, 16, 0, 0);
      problemText_ = meet::meetPlainLabel(QString(), problemRow_, 13);
      problemText_->setObjectName(QStringLiteral("meetGuestProblem"));
      problemText_->setStyleSheet(QStringLiteral("color: #e5484d;"));
      row->addWidget(problemText_, 1);
    }
    problemRow_->hide();
    column->addWidget(problemRow_);
    // Which server a link leads to, before anything is sent there.
    originNotice_ = meet::meetPlainLabel(QString(), form, 13);
    originNotice_->setObjectName(QStringLiteral("meetGuestOriginNotice"));
    originNotice_->setContentsMargins(0, 16, 0, 0);
    originNotice_->hide();
    column->addWidget(originNotice_);
    column->addSpacing(24);
    continue_ = new QPushButton(l10n.meetGuestContinueButton(), form);
    continue_->setObjectName(QStringLiteral("meetGuestContinue"));
    continue_->setFixedHeight(48);
    continue_->setStyleSheet(QStringLiteral(
        "QPushButton { background-color: #1a73e8; color: white; font-weight: bold; border-radius: 10px; font-size: 15px; }"));
    connect(continue_, &QPushButton::clicked, this, &GuestMeetJoinScreen::continueJoin);
    column->addWidget(continue_);
    for (QLineEdit* field : {linkField_, hostField_})
      connect(field, &QLineEdit::returnPressed, this, &GuestMeetJoinScreen::continueJoin);
  }
  // The first page added has index 0, which is Stage::entry. Joining, unreachable and panel follow
  // as 1, 2 and 3; setStage() uses the enum value as the index, so both orders must stay the same.
  body_->addWidget(scroll);

  joining_ = meet::meetPlainLabel(QStringLiteral("…"), bodyHost, 18);
  joining_->setObjectName(QStringLiteral("meetGuestJoining"));
  // joining_ is declared as a plain QWidget, so the label has to be cast back to set its
  // alignment.
  static_cast<QLabel*>(joining_)->setAlignment(Qt::AlignCenter);
  body_->addWidget(joining_);

  unreachable_ = new QWidget(bodyHost);
  unreachable_->setObjectName(QStringLiteral("meetGuestUnreachable"));
  {
    auto* column = new QVBoxLayout(unreachable_);
    column->addStretch(1);
    auto* heading = meet::meetPlainLabel(l10n.meetGuestUnreachableTitle(), unreachable_, 18, true);
    heading->setAlignment(Qt::AlignCenter);
    column->addWidget(heading);
    unreachableBody_ = meet::meetPlainLabel(QString(), unreachable_, 14);
    unreachableBody_->setObjectName(QStringLiteral("meetGuestUnreachableBody"));
    unreachableBody_->setAlignment(Qt::AlignCenter);
    column->addWidget(unreachableBody_);
    auto* edit = new QPushButton(l10n.meetGuestEditTargetButton(), unreachable_);
    edit->setObjectName(QStringLiteral("meetGuestEditTarget"));
    edit->setFixedHeight(48);
    connect(edit, &QPushButton::clicked, this, &GuestMeetJoinScreen::editTarget);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(edit);
    row->addStretch(1);
    column->addLayout(row);
    column->addStretch(1);
  }
  body_->addWidget(unreachable_);

  // The meetings for the guest: the home first, the waiting room and the room over it.
  panel_ = new QStackedWidget(bodyHost);
  panel_->setObjectName(QStringLiteral("meetGuestPanel"));
  // The theme wrapper is the body's fourth page, while panel_ inside it stays the stack that the
  // home and the pages over it are added to.
  body_->addWidget(meet::MeetTheme::wrap(panel_, meet::MeetThemeMode::dark, bodyHost));

  linkField_->setFocus();
  // A blank link leaves the form as it is. A link without a usable target gets no notice here
  // either; its problem text appears once the user presses Continue. continueJoin() can run from
  // here because stage_ still has its initial value, entry.
  if (!meetingLink.trimmed().isEmpty()) {
    if (isOwnServer(meetingLink)) {
      // An invite of the user's own server goes straight to joining.
      continueJoin();
    } else if (const auto resolution = meet::resolveMeetJoinTarget(meetingLink); resolution.target) {
      // Another server is contacted only once the user presses Continue.
      originNotice_->setText(l10n.meetGuestOtherServerNotice(resolution.target->host));
      originNotice_->show();
    }
  }
}

// clearPanel() comes first because the home was given this page as its host and has to be disposed
// while the page is still whole. disposeGuest() then finishes in the context of the service, since
// this page can no longer serve as one.
GuestMeetJoinScreen::~GuestMeetJoinScreen() {
  clearPanel();
  // The per-join client goes with the page; the room closes its own connection.
  if (meet_) QCoro::connect(meet_->disposeGuest(), meet_.data(), [] {});
}

// With fewer than two pages there is at most the home, so the answer is null. With more, the
// current page counts unless it is the home itself.
QWidget* GuestMeetJoinScreen::topPage() const {
  if (!panel_ || panel_->count() < 2) return nullptr;
  return panel_->currentWidget() == homeView_ ? nullptr : panel_->currentWidget();
}

// Callers change target_ first, because the title and the host are read from it here. The
// unreachable stage keeps the target, so its host stays in the header, while editTarget() resets
// it and gets the plain title back. stageChanged() comes last, when the new page is already
// showing, and is also emitted when the stage stays the same, as after a failed Continue.
void GuestMeetJoinScreen::setStage(Stage stage) {
  stage_ = stage;
  const AppLocalizations& l10n = AppLocalizations::of(this);
  title_->setText(target_ ? l10n.meetGuestJoiningTitle() : l10n.meetGuestTitle());
  headerHost_->setText(target_ ? target_->host : QString());
  body_->setCurrentIndex(int(stage));
  Q_EMIT stageChanged();
}

// Brings the problem row in line with problem_, and hides it when there is none. The switch has no
// default, so a new enum value would show an empty message until it gets a text of its own.
void GuestMeetJoinScreen::showProblem() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  if (!problem_) {
    problemRow_->hide();
    return;
  }
  QString text;
  switch (*problem_) {
    case meet::MeetJoinProblem::emptyInput: text = l10n.meetGuestErrorEmptyLink(); break;
    case meet::MeetJoinProblem::unreadableInput: text = l10n.meetGuestErrorUnreadableLink(); break;
    case meet::MeetJoinProblem::missingHost: text = l10n.meetGuestErrorMissingHost(); break;
    case meet::MeetJoinProblem::unusableHost: text = l10n.meetGuestErrorUnusableHost(); break;
  }
  problemText_->setText(text);
  problemRow_->show();
}

void GuestMeetJoinScreen::continueJoin() {
  // A second click or Return while a join is under way ends here, so one attempt cannot start
  // another.
  if (stage_ != Stage::entry) return;
  // The host field counts even while hidden: the login form's host serves a bare code.
  const auto resolution = meet::resolveMeetJoinTarget(linkField_->text(), hostField_->text());
  // problem_ and target_ are both replaced on each attempt, so a message from the last try goes
  // away once the input resolves.
  problem_ = resolution.problem;
  // These two problems can be solved in the host field, so it is revealed and focused. For the
  // others the link itself is at fault and the form stays as it is.
  if (problem_ == meet::MeetJoinProblem::missingHost || problem_ == meet::MeetJoinProblem::unusableHost) {
    hostShown_ = true;
    hostBox_->show();
    hostField_->setFocus();
  }
  showProblem();
  target_ = resolution.target;
  // The number is taken even when there is no target. join() receives a copy of it and compares
  // that copy with the member after each wait.
  const quint64 generation = ++joinGeneration_;
  if (!target_) {
    setStage(Stage::entry);
    return;
  }
  originNotice_->hide();
  setStage(Stage::joining);
  QCoro::connect(join(generation, *target_), this, [] {});
}

// Waits twice, first for the client and then for its capabilities, and checks the page and the
// generation after both. The target is taken by value because editTarget() can reset target_ while
// this is suspended.
QCoro::Task<void> GuestMeetJoinScreen::join(quint64 generation, meet::MeetJoinTarget target) {
  QPointer<GuestMeetJoinScreen> self(this);
  QPointer<MeetService> meet(meet_);
  if (!meet) co_return;
  std::optional<MeetJoinSetup> setup;
  // An exception counts as no setup, so it ends on the same unreachable page as an answer without
  // a client.
  try {
    setup = co_await meet->joinSession(target.host);
  } catch (...) {
    setup.reset();
  }
  // Only the newest Continue's answer counts.
  if (!self || generation != joinGeneration_) co_return;
  if (!setup || !setup->client) {
    unreachableBody_->setText(AppLocalizations::of(this).meetGuestUnreachableBody(target.host));
    setStage(Stage::unreachable);
    co_return;
  }
  // This copy of the shared pointer keeps the client alive during the wait; client_ is not set
  // until buildPanel() runs.
  auto client = setup->client;
  const auto capabilities = co_await client->capabilities();
  if (!self || generation != joinGeneration_) co_return;
  // ok() is tested first because the capabilities exist only in a successful answer. A failed
  // request and an incompatible server look the same to the guest; the log line tells them apart.
  if (!capabilities.ok() || !capabilities->isCompatibleV1()) {
    log(QStringLiteral("no meetings at %1: %2").arg(target.host, capabilities.ok() ? QStringLiteral("not offered") : capabilities.errorText()));
    unreachableBody_->setText(AppLocalizations::of(this).meetGuestUnreachableBody(target.host));
    setStage(Stage::unreachable);
    co_return;
  }
  // Kept for openRoom() and openWaitingRoom(), which run later. The panel is filled before
  // setStage() brings it to the front, so the guest does not see an empty stack.
  capabilities_ = capabilities.value();
  buildPanel(*setup, capabilities->features);
  setStage(Stage::panel);
}

void GuestMeetJoinScreen::buildPanel(const MeetJoinSetup& setup, const QSet<QString>& features) {
  clearPanel();
  // Has to follow clearPanel(), which resets client_.
  client_ = setup.client;
  meet::MeetHomeConfig config;
  config.backend = std::make_shared<meet::MeetApiHomeBackend>(meet::MeetApiService::forClient(client_));
  config.identity = setup.identity;
  config.client = client_;
  // A guest reviews the lobby and presses join: the code is filled in, nothing runs at once.
  config.launchRequest.kind = meet::MeetLaunchKind::join;
  // target_ is still the one this setup was made for: continueJoin() and editTarget() are what
  // change it, and both raise the generation that join() has just checked.
  config.launchRequest.link = target_ ? target_->meetingId : QString();
  config.launchRequest.meetType = QStringLiteral("instant");
  config.launchRequest.autoRun = false;
  // Signed in on this server: the user's own running meeting is entered as its host (through
  // this lobby); everyone else's is asked to join.
  if (setup.identity && setup.identity->isComplete()) {
    // Copied by value because setup belongs to join() and may be gone when the home calls this
    // function.
    const QString displayName = setup.identity->displayName;
    config.ownMeetingAuth = [displayName]() -> QCoro::Task<std::optional<meet::MeetHostAuth>> {
      co_return std::optional<meet::MeetHostAuth>(meet::MeetBearerHostAuth{displayName});
    };
  }
  for (const QString& feature : features) config.features.insert(feature);
  // The state gets this page as its MeetHomeHost, the interface whose openRoom(),
  // openWaitingRoom() and toast() are implemented below. The config is moved in, so its fields
  // must be set before this line.
  auto* state = new meet::MeetHomeState(std::move(config), this, {}, this);
  home_ = state;
  homeView_ = new meet::MeetHomeView(state, panel_);
  panel_->addWidget(homeView_);
  panel_->setCurrentWidget(homeView_);
  // The guest's own preview, devices and background, as the Meetings tab has them, on the
  // meeting service's devices and join preferences.
  lobby_ = new meet::MeetHomeLobby(state, meetServiceLobbyConfig(meet_), this);
  // The device section starts closed here (the Meetings tab opens it).
  homeView_->setPreviewColumn(new meet::MeetHomeLobbyView(lobby_, false));
  // Started last, so that the view and the lobby are already attached to whatever the state does
  // first.
  state->start();
}

// Null without a home view, and also when its preview column is some other kind of widget.
meet::MeetHomeLobbyView* GuestMeetJoinScreen::lobbyView() const {
  return homeView_ ? qobject_cast<meet::MeetHomeLobbyView*>(homeView_->previewColumn()) : nullptr;
}

// Takes the panel down in reverse order of use: the lobby, which was built on the home state, then
// the state, then the pages. The state is deleted after the pages because the home view was built
// on it. Pointers are checked first, so calling this on an empty panel is harmless, as happens
// before the first build.
void GuestMeetJoinScreen::clearPanel() {
  if (lobby_) {
    lobby_->dispose();
    lobby_->deleteLater();
  }
  lobby_ = nullptr;
  if (home_) home_->dispose();
  // removeWidget() does not delete a page, hence the deleteLater(). The next page moves up to
  // index 0, so the loop ends when the stack is empty. Freeing a room's page this way also ends
  // the wait in openRoom().
  while (panel_ && panel_->count() > 0) {
    QWidget* page = panel_->widget(0);
    panel_->removeWidget(page);
    page->deleteLater();
  }
  if (home_) home_->deleteLater();
  home_ = nullptr;
  homeView_ = nullptr;
  client_.reset();
  setInMeeting(false);
}

// Raising the number makes a join under way give up at its next check. If Continue took 1, this
// makes it 2, and the join holding 1 returns without touching the page; the next Continue takes 3.
void GuestMeetJoinScreen::editTarget() {
  ++joinGeneration_;
  clearPanel();
  target_.reset();
  setStage(Stage::entry);
}

void GuestMeetJoinScreen::setInMeeting(bool on) { inMeeting_ = on; }

void GuestMeetJoinScreen::keyPressEvent(QKeyEvent* event) {
  // The back key leaves the page the same way as the back button (asking first in a meeting).
  if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
    QCoro::connect(leave(), this, [] {});
    return;
  }
  QWidget::keyPressEvent(event);
}

// leaving_ is true while the question is open, so pressing back again does not open a second
// dialog. Outside a meeting the page closes without asking.
QCoro::Task<void> GuestMeetJoinScreen::leave() {
  if (leaving_) co_return;
  QPointer<GuestMeetJoinScreen> self(this);
  if (inMeeting_) {
    leaving_ = true;
    const bool confirmed = co_await confirmLeave();
    if (!self) co_return;
    leaving_ = false;
    if (!confirmed) co_return;
  }
  // Popping works while this page is on top. If it is not, or pop() returns false, the page takes
  // itself off the navigator and deletes itself; without a navigator it just deletes itself.
  auto* navigator = qobject_cast<Navigator*>(parentWidget());
  if (navigator && navigator->top() == this && navigator->pop()) co_return;
  if (navigator) navigator->removeWidget(this);
  deleteLater();
}

QCoro::Task<bool> GuestMeetJoinScreen::confirmLeave() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  // The dialog is a child of this page and can be destroyed with it during the wait, so it is held
  // by a QPointer and tested again before its result is read.
  QPointer<QDialog> dialog(new QDialog(this));
  dialog->setObjectName(QStringLiteral("meetGuestLeaveDialog"));
  dialog->setWindowTitle(l10n.meetGuestLeaveTitle());
  dialog->setModal(true);
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(meet::meetPlainLabel(l10n.meetGuestLeaveTitle(), dialog, 16, true));
  column->addWidget(meet::meetPlainLabel(l10n.meetGuestLeaveBody(), dialog, 14));
  auto* row = new QHBoxLayout;
  row->addStretch(1);
  auto* cancel = new QPushButton(l10n.commonCancel(), dialog);
  cancel->setObjectName(QStringLiteral("meetGuestLeaveCancel"));
  auto* confirm = new QPushButton(l10n.meetGuestLeaveConfirm(), dialog);
  confirm->setObjectName(QStringLiteral("meetGuestLeaveConfirm"));
  confirm->setStyleSheet(QStringLiteral("QPushButton { color: #e5484d; }"));
  row->addWidget(cancel);
  row->addWidget(confirm);
  column->addLayout(row);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  // open() returns at once, unlike exec(), so the coroutine waits for the finished signal without
  // a nested event loop.
  dialog->open();
  co_await meetSignalOrGone(dialog, &QDialog::finished);
  // Dismissing the dialog answers no.
  const bool confirmed = dialog && dialog->result() == QDialog::Accepted;
  if (dialog) dialog->deleteLater();
  co_return confirmed;
}

QCoro::Task<void> GuestMeetJoinScreen::openRoom(meet::MeetHomeRoomRequest request) {
  // Only the user's own running meeting opens here as its host (the home never starts one).
  QPointer<GuestMeetJoinScreen> self(this);
  if (!meet_ || !client_) co_return;
  auto* screen = new meet::MeetRoomScreen(
      meet_->createRoom(meetHostRoomOpening(client_, request, lobby_.data(), panel_, capabilities_)));
  // What goes on the stack is the theme wrapper around the screen. The QPointer turns null if
  // clearPanel() frees the wrapper while the room is open.
  QPointer<QWidget> route(meet::MeetTheme::wrap(screen));
  route->setObjectName(QStringLiteral("meetRoomRoute"));
  panel_->addWidget(route);
  panel_->setCurrentWidget(route);
  // In the room leaving asks first.
  setInMeeting(true);
  co_await meetSignalOrGone(QPointer<meet::MeetRoomScreen>(screen), &meet::MeetRoomScreen::closeRequested);
  if (!self) co_return;
  setInMeeting(false);
  // A null route has already left the stack, so there is nothing to take down here.
  if (!route) co_return;
  panel_->removeWidget(route);
  route->hide();
  route->deleteLater();
  if (homeView_) panel_->setCurrentWidget(homeView_);
}

// Gathers what the waiting route needs from this page and lets runMeetWaitingRoute() work on
// panel_. The lobby's choices are read at this moment; without a lobby the route keeps its default
// preferences and effect.
QCoro::Task<void> GuestMeetJoinScreen::openWaitingRoom(meet::MeetHomeWaitingRequest request) {
  QPointer<GuestMeetJoinScreen> self(this);
  MeetWaitingRoute route;
  route.navigator = panel_;
  route.home = homeView_.data();
  route.meet = meet_;
  route.client = client_;
  route.capabilities = capabilities_;
  if (lobby_) {
    route.preferences = lobby_->currentPreferences();
    route.backgroundEffect = lobby_->joinBackgroundEffect();
  }
  // In the room (or on the way in) leaving asks first.
  setInMeeting(true);
  co_await runMeetWaitingRoute(std::move(route), std::move(request));
  if (self) setInMeeting(false);
}

// The text is kept in lastToast_ even when no snack bar host is found to show it.
void GuestMeetJoinScreen::toast(const QString& text) {
  lastToast_ = text;
  if (SnackBarHost* host = RootFrame::snackBarFor(this)) host->show(text, 4000, true);
}

// setText() reports no result, so the text is read back and compared. False therefore also covers
// a clipboard that something else changed in between.
QCoro::Task<bool> GuestMeetJoinScreen::writeClipboard(QString text) {
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (!clipboard) co_return false;
  clipboard->setText(text);
  co_return clipboard->text() == text;
}

QCoro::Task<std::optional<bool>> GuestMeetJoinScreen::confirmEnd(QString, QString) {
  // Only hosts end meetings for everyone.
  co_return std::nullopt;
}

}  // namespace tesmo
