/*
 * Shows the host's controls over a meeting and sends the changes to the service. Signals from the
 * room, capture and whiteboard states lead to refresh(), which updates the top of the panel and
 * rebuilds the policy rows when a signature of what they show has changed. A click starts a
 * coroutine that sets a busy flag, refreshes so that the controls are disabled, waits for the
 * service, and refreshes again. The panel or the room can disappear during a wait, so the
 * coroutines hold both through guarded pointers and test them before going on.
 */
#include "tesmo_meet/src/room/panels/meet_host_control.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <qcoro/qcorosignal.h>

#include "tesmo_meet/src/room/state/meet_room_roster.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/room/state/meet_room_whiteboard.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

// The policy rows are written in English once; they are shown in the language of the moment.
QString shown(const QString& english) { return english.isEmpty() ? english : meetText(english.toUtf8().constData()); }

constexpr char kConflictToast[] = "Someone else changed these settings. Showing the current ones.";
constexpr char kUnreachable[] = "Could not reach the meeting service.";

// The two passing states have the same text for recording and transcription, so callers supply
// just the active and idle words. A status not listed here reads as idle.
QString captureLabel(const QString& status, const QString& active, const QString& idle) {
  if (status == QLatin1String("starting")) return meetText("Starting\u2026");
  if (status == QLatin1String("stopping")) return meetText("Stopping\u2026");
  if (status == QLatin1String("active")) return active;
  return idle;
}

// The language dialog before transcription starts.
QCoro::Task<std::optional<QString>> askLanguage(QPointer<QWidget> parent, QString preselected) {
  // The dialog is a child of the panel and can be destroyed with it during the wait below, hence
  // the guarded pointer.
  QPointer<QDialog> dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("meetTranscriptionLanguage"));
  dialog->setWindowTitle(meetText("Start transcription"));
  dialog->setModal(true);
  dialog->setFixedWidth(360);
  auto* column = new QVBoxLayout(dialog);
  column->addWidget(meetPlainLabel(meetText("Start transcription"), dialog, 16, true));
  column->addWidget(meetPlainLabel(meetText("Everyone in the meeting sees the live transcript."), dialog, 13));
  column->addWidget(meetPlainLabel(meetText("Spoken language"), dialog, 12));
  auto* languages = new QComboBox(dialog);
  for (const MeetTranscriptionLanguage& l : meetTranscriptionLanguages()) languages->addItem(l.label, l.code);
  const int at = languages->findData(preselected);
  // findData() gives -1 for a code that is not in the list; the first language is then chosen.
  languages->setCurrentIndex(at >= 0 ? at : 0);
  column->addWidget(languages);
  auto* buttons = new QDialogButtonBox(dialog);
  buttons->addButton(meetText("Cancel"), QDialogButtonBox::RejectRole);
  buttons->addButton(meetText("Start"), QDialogButtonBox::AcceptRole);
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  column->addWidget(buttons);
  dialog->open();
  // open() does not block, so the coroutine waits here for the result code while the rest of the
  // room goes on working.
  const int result = co_await qCoro(dialog.data(), &QDialog::finished);
  std::optional<QString> code;
  // The combo box belongs to the dialog, so it may be read only while the dialog exists. Cancel
  // and Escape leave the code empty, which the caller takes as "do not start".
  if (dialog && result == QDialog::Accepted) code = languages->currentData().toString();
  // The coroutine can resume from inside the dialog's own signal, so the deletion is left to the
  // event loop.
  if (dialog) dialog->deleteLater();
  co_return code;
}

}  // namespace

MeetHostControlPanel::MeetHostControlPanel(MeetRoomState* state, MeetRoomRoster* roster, QWidget* parent)
    : QWidget(parent), state_(state), roster_(roster) {
  setObjectName(QStringLiteral("meetHostControlPanel"));
  QPointer<QWidget> self(this);
  // toggleTranscription() asks through this member and not through askLanguage() directly. The
  // weak pointer keeps the stored function from using a panel that is gone.
  chooseLanguage_ = [self](QString preselected) { return askLanguage(self, preselected); };
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  auto* header = new QHBoxLayout();
  QLabel* title = meetPlainLabel(QString(), this, 16, true);
  header->addWidget(title, 1);
  busyMark_ = meetPlainLabel(QStringLiteral("\u23f3"), this, 14);
  busyMark_->setObjectName(QStringLiteral("meetHostControlBusy"));
  busyMark_->hide();
  header->addWidget(busyMark_);
  auto* back = new QToolButton(this);
  back->setText(QStringLiteral("\U0001F465"));
  back->setObjectName(QStringLiteral("meetHostControlParticipants"));
  back->setAutoRaise(true);
  connect(back, &QToolButton::clicked, this, &MeetHostControlPanel::participantsRequested);
  header->addWidget(back);
  auto* close = new QToolButton(this);
  close->setText(QStringLiteral("\u2715"));
  close->setAutoRaise(true);
  connect(close, &QToolButton::clicked, this, &MeetHostControlPanel::closeRequested);
  header->addWidget(close);
  column->addLayout(header);
  QLabel* scope = meetPlainLabel(QString(), this, 12);
  column->addWidget(scope);
  // The four widgets are created without these words and get them only in this callback; the
  // summary and the capture buttons get theirs in refresh().
  followMeetTexts(this, [title, back, close, scope] {
    title->setText(meetText("Host Control"));
    back->setToolTip(meetText("Switch to Participants"));
    close->setToolTip(meetText("Close Host Control"));
    scope->setText(meetText("Applies to everyone in this meeting."));
  });
  summary_ = meetPlainLabel(QString(), this, 12);
  summary_->setObjectName(QStringLiteral("meetHostControlSummary"));
  column->addWidget(summary_);

  // The host's capture toggles.
  auto* capture = new QHBoxLayout();
  record_ = new QPushButton(this);
  record_->setObjectName(QStringLiteral("meetRecordButton"));
  // A clicked handler cannot wait, so the coroutine is started detached, with the panel as its
  // context.
  connect(record_, &QPushButton::clicked, this, [this] { meetDetach(toggleRecording(), this); });
  transcribe_ = new QPushButton(this);
  transcribe_->setObjectName(QStringLiteral("meetTranscribeButton"));
  connect(transcribe_, &QPushButton::clicked, this, [this] { meetDetach(toggleTranscription(), this); });
  capture->addWidget(record_);
  capture->addWidget(transcribe_);
  column->addLayout(capture);

  auto* scroll = new QScrollArea(this);
  scroll->setWidgetResizable(true);
  scroll->setFrameShape(QFrame::NoFrame);
  rows_ = new QWidget(scroll);
  rowsLayout_ = new QVBoxLayout(rows_);
  rowsLayout_->setContentsMargins(0, 0, 0, 0);
  // rows_ and its layout stay for the panel's whole life; rebuildRows() replaces just what is
  // inside them.
  scroll->setWidget(rows_);
  column->addWidget(scroll, 1);

  // Without a state nothing is connected and refresh() returns at once, leaving the panel without
  // rows.
  if (state_) {
    connect(state_, &MeetRoomState::changed, this, &MeetHostControlPanel::refresh);
    if (state_->capture()) connect(state_->capture(), &MeetCaptureController::changed, this, &MeetHostControlPanel::refresh);
    if (state_->whiteboard())
      connect(state_->whiteboard(), &MeetWhiteboardController::changed, this, &MeetHostControlPanel::refresh);
  }
  refresh();
}

// While this pointer is null, setWhiteboardLocked() returns without sending anything.
void MeetHostControlPanel::setWhiteboard(MeetRoomWhiteboard* whiteboard) { whiteboard_ = whiteboard; }

// A co-host qualifies here whatever the policy's cohostsMayManageMedia says, so the whiteboard row
// can appear for a co-host who gets none of the general policy rows.
bool MeetHostControlPanel::canManageWhiteboardPolicy() const {
  return state_ && state_->params().features.whiteboard && (state_->isHost() || state_->isCoHost());
}

// One of the three rights is enough, because each has rows of its own; someone who may merely
// admit guests still gets the join sound row.
bool MeetHostControlPanel::canOpenHostControl() const {
  return state_ && (state_->canManagePolicy() || canManageWhiteboardPolicy() || state_->waitingRoomAuthority());
}

// Used both to show the button and to guard toggleRecording(), so losing the host role also stops
// a click that comes late. Co-hosts do not qualify.
bool MeetHostControlPanel::canControlRecording() const {
  return state_ && state_->isHost() && state_->params().features.meetingRecording;
}

bool MeetHostControlPanel::canControlTranscription() const {
  return state_ && state_->isHost() && state_->params().features.meetingTranscription;
}

QString MeetHostControlPanel::recordingLabel() const {
  if (!state_ || !state_->capture()) return meetText("Record");
  return captureLabel(state_->capture()->state().recordingStatus, meetText("Recording"), meetText("Record"));
}

QString MeetHostControlPanel::transcriptionLabel() const {
  if (!state_ || !state_->capture()) return meetText("Transcribe");
  return captureLabel(state_->capture()->state().transcriptionStatus, meetText("Transcribing"),
                      meetText("Transcribe"));
}

// Restrictions in force are named first and replace the general description: locked cameras and a
// locked whiteboard give "cameras locked · whiteboard locked". With nothing restricted, the text
// tells which settings the user can manage here.
QString MeetHostControlPanel::summary() const {
  if (!state_) return {};
  const bool policy = state_->canManagePolicy();
  const bool board = canManageWhiteboardPolicy();
  const MeetMediaPolicy& p = state_->policy();
  QStringList parts;
  if (policy && p.cameraLocked) parts << meetText("cameras locked");
  if (policy && p.microphoneLocked) parts << meetText("microphones locked");
  if (policy && p.hideParticipantNames != MeetNameVisibility::off) parts << meetText("names hidden");
  if (board && state_->whiteboard() && state_->whiteboard()->locked()) parts << meetText("whiteboard locked");
  if (!parts.isEmpty()) return parts.join(QStringLiteral(" \u00b7 "));
  if (!policy) return meetText("Who can edit the whiteboard");
  if (board) return meetText("Locks, requests, name privacy and the whiteboard");
  return meetText("Locks, requests and name privacy");
}

// Joins what the rows depend on into one string, so that refresh() can tell whether they need
// rebuilding. For a host at policy version 7, with nothing busy, no waiting room authority and the
// board unlocked, it begins "7|0|0|1|0|1|0|0". A new row that depends on anything else must add it
// here, or it will show an old value. With a state the string is never empty, so clearing
// shownSignature_ forces a rebuild.
QString MeetHostControlPanel::signature() const {
  if (!state_) return {};
  const MeetMediaPolicy& p = state_->policy();
  QStringList parts;
  parts << QString::number(p.version) << QString::number(policyBusy_) << QString::number(whiteboardLockBusy_)
        << QString::number(state_->isHost()) << QString::number(state_->isCoHost())
        << QString::number(state_->canManagePolicy()) << QString::number(state_->waitingRoomAuthority().has_value())
        << QString::number(state_->whiteboard() && state_->whiteboard()->locked());
  // A JSON document holds an array or an object at its top, so each value is wrapped in an array:
  // true becomes "[true]".
  for (const MeetPolicyField& f : kMeetPolicyFields())
    parts << QString::fromUtf8(QJsonDocument(QJsonArray{f.read(p)}).toJson(QJsonDocument::Compact));
  return parts.join(QLatin1Char('|'));
}

// The parts above the rows are set on each call, which is cheap. The rows are left alone while
// their signature is the same, so an unrelated change in the room does not close a list the user
// has open.
void MeetHostControlPanel::refresh() {
  if (!state_) return;
  busyMark_->setVisible(policyBusy_ || whiteboardLockBusy_);
  summary_->setText(summary());
  record_->setVisible(canControlRecording());
  record_->setText(recordingLabel());
  record_->setEnabled(!recordingBusy_);
  transcribe_->setVisible(canControlTranscription());
  transcribe_->setText(transcriptionLabel());
  transcribe_->setEnabled(!transcriptionBusy_);
  const QString next = signature();
  if (next == shownSignature_) return;
  shownSignature_ = next;
  rebuildRows();
}

void MeetHostControlPanel::rebuildRows() {
  while (QLayoutItem* item = rowsLayout_->takeAt(0)) {
    if (QWidget* w = item->widget()) {
      // A rebuild can be started by a signal of one of these very rows: choosing an entry sets the
      // busy flag and refreshes before the signal returns. The widget is therefore hidden now, so
      // that it does not lie under the new rows, and deleted later.
      w->hide();
      w->deleteLater();
    }
    // takeAt() hands the item over to the caller, so it is freed here, separately from its widget.
    delete item;
  }
  rowKeys_.clear();
  MeetRoomState* state = state_;
  const MeetRoomFeatures& features = state->params().features;
  const bool host = state->isHost();
  // The general rows need the privacy feature and either the host, or a co-host whom the current
  // policy lets manage media. The whiteboard and join sound rows have conditions of their own
  // below.
  const bool policyRows =
      features.hostPrivacyControls && (host || (state->isCoHost() && state->policy().cohostsMayManageMedia));
  // Answers whether a feature is on in this room; names other than chat and whiteboard count as
  // on.
  const QList<MeetPolicyField> fields = meetPolicyFieldsFor([&](const QString& feature) {
    if (feature == QLatin1String("chat")) return features.chat;
    if (feature == QLatin1String("whiteboard")) return features.whiteboard;
    return true;
  });
  QPointer<MeetHostControlPanel> self(this);
  // Captures by reference, so it must not outlive this call. What its combo box needs later is
  // copied into the handler.
  auto choiceRow = [&](const MeetPolicyField& f, const QJsonValue& value, bool disabled, const QString& note,
                       std::function<void(QJsonValue)> onChange) {
    auto* box = new QWidget(rows_);
    auto* col = new QVBoxLayout(box);
    col->setContentsMargins(0, 6, 0, 6);
    col->addWidget(meetPlainLabel(shown(f.label), box, 13, true));
    auto* combo = new QComboBox(box);
    combo->setObjectName(QStringLiteral("meet_policy_") + f.key);
    // Counts of 3 and more for the join sound are put into one translatable pattern, so 3 reads "3
    // times"; smaller counts keep the label of their choice.
    for (const MeetPolicyChoice& c : f.choices)
      combo->addItem(f.key == QLatin1String("joinRequestSoundRepeats") && c.value.toInt() >= 3 ? meetText("%1 times", c.value.toInt())
                                                                                                : shown(c.label),
                     c.value.toVariant());
    // The entry is found by its value, not by its position. A value that matches no choice leaves
    // the first entry selected.
    for (int i = 0; i < f.choices.size(); ++i)
      if (f.choices[i].value == value) combo->setCurrentIndex(i);
    combo->setEnabled(!disabled);
    const QList<MeetPolicyChoice> choices = f.choices;
    // activated comes from a choice by the user and not from setCurrentIndex(), so filling the row
    // sends nothing to the service.
    connect(combo, qOverload<int>(&QComboBox::activated), this, [choices, onChange](int index) {
      if (index >= 0 && index < choices.size()) onChange(choices[index].value);
    });
    col->addWidget(combo);
    if (!note.isEmpty()) {
      QLabel* help = meetPlainLabel(shown(note), box, 12);
      help->setObjectName(QStringLiteral("meetPolicyNote"));
      col->addWidget(help);
    }
    rowsLayout_->addWidget(box);
    rowKeys_ << f.key;
  };
  for (const MeetPolicyField& f : fields) {
    // The lock is read from the whiteboard's own state and changed through setWhiteboardLocked(),
    // so this row does not depend on the policy version or on policyBusy_.
    if (f.key == QLatin1String("whiteboardLocked")) {
      if (!canManageWhiteboardPolicy()) continue;
      // The line sets the whiteboard off from the general rows, so it is left out when there are
      // none.
      if (policyRows) {
        auto* line = new QFrame(rows_);
        line->setFrameShape(QFrame::HLine);
        line->setFixedHeight(24);
        rowsLayout_->addWidget(line);
      }
      const bool locked = state->whiteboard() && state->whiteboard()->locked();
      choiceRow(f, QJsonValue(locked), whiteboardLockBusy_, f.help.value_or(QString()), [self](QJsonValue v) {
        if (self) meetDetach(self->setWhiteboardLocked(v.toBool()), self.data());
      });
      continue;
    }
    // Everyone who can admit guests sees this row, but it can be changed only with the right to
    // manage the policy. Others get it disabled, with a note that the host sets it.
    if (f.key == QLatin1String("joinRequestSoundRepeats")) {
      if (!state->waitingRoomAuthority()) continue;
      const bool may = state->canManagePolicy();
      choiceRow(f, f.read(state->policy()), policyBusy_ || !may,
                may ? f.help.value_or(QString()) : meetText("The host sets this for everyone who can admit guests."),
                [self, key = f.key](QJsonValue v) {
                  if (self) meetDetach(self->setPolicyField(key, v), self.data());
                });
      continue;
    }
    // A co-host who may manage media still does not see the fields reserved for the host.
    if (!policyRows || (f.hostOnly && !host)) continue;
    if (f.control == MeetPolicyControl::choice) {
      choiceRow(f, f.read(state->policy()), policyBusy_, f.help.value_or(QString()), [self, key = f.key](QJsonValue v) {
        if (self) meetDetach(self->setPolicyField(key, v), self.data());
      });
      continue;
    }
    auto* toggle = new QCheckBox(shown(f.label), rows_);
    toggle->setObjectName(QStringLiteral("meet_policy_") + f.key);
    toggle->setChecked(f.read(state->policy()).toBool());
    toggle->setEnabled(!policyBusy_);
    // clicked is not emitted by setChecked(), so showing the held value starts no change. Switches
    // go through changeField(), which may ask first; the choice rows call setPolicyField()
    // directly.
    connect(toggle, &QCheckBox::clicked, this, [self, f](bool on) {
      if (self) meetDetach(self->changeField(f, QJsonValue(on)), self.data());
    });
    rowsLayout_->addWidget(toggle);
    rowKeys_ << f.key;
  }
  rowsLayout_->addStretch(1);
  // A child created while its parent is already on screen starts hidden, so the new rows are shown
  // here. The stretch at the end has no widget and is passed over.
  for (int i = 0; i < rowsLayout_->count(); ++i)
    if (QWidget* w = rowsLayout_->itemAt(i)->widget()) w->show();
}

// Asks the user first when this value needs it, then leaves the sending to setPolicyField(). Field
// and value are taken by copy because the row they came from may be rebuilt during the wait.
QCoro::Task<void> MeetHostControlPanel::changeField(MeetPolicyField field, QJsonValue value) {
  QPointer<MeetHostControlPanel> self(this);
  if (field.needsConfirmation(value)) {
    if (!roster_) co_return;
    const bool yes = co_await roster_->confirm()(field.confirmTitle ? shown(*field.confirmTitle) : meetText("Apply to all participants?"),
                                                 shown(field.confirmMessage.value_or(QString())), meetText("Apply"));
    if (!self) co_return;
    // The checkbox has already flipped itself on the click while the policy, and so the signature,
    // is unchanged. Without clearing the signature, refresh() would keep the row in its wrong
    // position.
    if (!yes) {
      // The switch shows the held policy again.
      shownSignature_.clear();
      refresh();
      co_return;
    }
  }
  co_await setPolicyField(field.key, value);
}

QCoro::Task<void> MeetHostControlPanel::setPolicyField(QString key, QJsonValue value) {
  QPointer<MeetHostControlPanel> self(this);
  QPointer<MeetRoomState> state = state_;
  // One policy change runs at a time. The right is tested again because it may have been lost
  // since the row was built, for instance while the confirmation was open.
  if (!state || policyBusy_ || !state->canManagePolicy()) co_return;
  const auto auth = state->participantAuth();
  if (!auth) co_return;
  policyBusy_ = true;
  refresh();
  // Only the changed field is sent, together with the version it was based on, so that the service
  // can answer 409 when someone else changed the policy in between.
  const auto answer = co_await state->params().api.updateRoomPolicy(*auth, state->meetingId(), QJsonObject{{key, value}},
                                                                    state->policy().version);
  if (!state || state->disposed()) co_return;
  if (answer.ok()) {
    state->adoptPolicy(answer->policy);
    co_await state->loadPolicy();
  } else if (answer.failure() && answer.failure()->statusCode == 409) {
    // The current policy is loaded before the toast, because the toast says that the current
    // settings are being shown. The load is another wait, so the state is tested again after it.
    co_await state->loadPolicy();
    if (state && !state->disposed()) state->toast(meetText(kConflictToast));
  } else {
    state->toast(answer.failure() ? answer.failure()->message : MeetFailure::kInvalidResponseMessage);
  }
  // Tested this late on purpose: the room's state takes over the answer even when the panel was
  // closed meanwhile. From here on members are used.
  if (!self) co_return;
  policyBusy_ = false;
  // Makes refresh() rebuild the rows from the policy now held, so a refused change goes back to
  // the value in force.
  shownSignature_.clear();
  refresh();
}

// Does nothing when the board is already as asked, so choosing the current entry again sends no
// request. The result of the action is not read here; the rebuilt row shows whatever the
// whiteboard state then says.
QCoro::Task<void> MeetHostControlPanel::setWhiteboardLocked(bool locked) {
  QPointer<MeetHostControlPanel> self(this);
  if (whiteboardLockBusy_ || !state_ || !state_->whiteboard() || locked == state_->whiteboard()->locked() || !whiteboard_)
    co_return;
  whiteboardLockBusy_ = true;
  refresh();
  co_await whiteboard_->action(MeetWhiteboardAction::lock, locked);
  if (!self) co_return;
  whiteboardLockBusy_ = false;
  shownSignature_.clear();
  refresh();
}

QCoro::Task<void> MeetHostControlPanel::toggleRecording() {
  if (!canControlRecording() || recordingBusy_ || !state_->capture()) co_return;
  // What the user saw when pressing decides the meaning of the press. If recording was off and
  // someone else starts it before the request gets through, the chooser below finds a different
  // state and returns nothing, so the press does not stop the other person's recording.
  const bool observed = state_->capture()->state().recordingActive();
  QPointer<MeetRoomState> state = state_;
  co_await runCapture(&recordingBusy_, [state, observed]() -> std::optional<MeetCaptureAction> {
    if (!state || !state->capture()) return std::nullopt;
    if (state->capture()->state().recordingActive() != observed) return std::nullopt;
    return observed ? MeetCaptureAction::recordingStop : MeetCaptureAction::recordingStart;
  }, std::nullopt);
}

QCoro::Task<void> MeetHostControlPanel::toggleTranscription() {
  QPointer<MeetHostControlPanel> self(this);
  if (!canControlTranscription() || transcriptionBusy_ || !state_->capture()) co_return;
  const MeetCaptureState now = state_->capture()->state();
  const bool observed = now.transcriptionActive();
  std::optional<QString> language;
  if (!observed) {
    // Falls back to "auto" when the meeting's current language is not among those offered.
    // Stopping needs no language, so the question is asked only before a start.
    QString preselected = QStringLiteral("auto");
    for (const MeetTranscriptionLanguage& l : meetTranscriptionLanguages())
      if (l.code == now.transcriptionLanguage) preselected = l.code;
    language = co_await chooseLanguage_(preselected);
    // The panel is tested before state_, which is a member and must not be read once the panel is
    // gone.
    if (!language || !self || !state_) co_return;
  }
  QPointer<MeetRoomState> state = state_;
  // The dialog may have been open for a while, so the chooser compares the state with the one seen
  // before it and gives up if transcription was switched meanwhile.
  co_await runCapture(&transcriptionBusy_, [state, observed]() -> std::optional<MeetCaptureAction> {
    if (!state || !state->capture()) return std::nullopt;
    if (state->capture()->state().transcriptionActive() != observed) return std::nullopt;
    return observed ? MeetCaptureAction::transcriptionStop : MeetCaptureAction::transcriptionStart;
  }, language);
}

// Sends one capture action and tries once more after a version conflict. The busy flag is passed
// by pointer so that recording and transcription can share this code and still block only their
// own button. It points into the panel.
QCoro::Task<void> MeetHostControlPanel::runCapture(bool* busy, std::function<std::optional<MeetCaptureAction>()> choose,
                                                   std::optional<QString> language) {
  QPointer<MeetHostControlPanel> self(this);
  QPointer<MeetRoomState> state = state_;
  *busy = true;
  refresh();
  // Two requests at most. If version 4 is refused with 409, the state is reloaded, say to version
  // 5, and the second request carries 5; a second 409 is reported like other failures.
  for (int attempt = 0;; ++attempt) {
    // Asked again on each round, since the reload may have shown that the action is no longer
    // wanted. The loop then ends quietly and the flag is cleared below.
    const std::optional<MeetCaptureAction> action = choose();
    if (!action || !state || !state->capture()) break;
    // Each attempt has an identifier of its own and reads the version afresh. The language goes
    // along only when transcription is being started.
    const auto answer = co_await state->params().api.captureAction(
        state->meetingId(), *action, MeetRoomState::uuid(), state->capture()->state().version,
        *action == MeetCaptureAction::transcriptionStart ? language : std::nullopt);
    if (!state || state->disposed()) co_return;
    if (answer.ok()) {
      state->capture()->applyState(*answer);
      break;
    }
    const MeetFailure* failure = answer.failure();
    if (failure && failure->statusCode == 409 && attempt == 0) {
      co_await state->reloadCapture();
      if (!state || state->disposed()) co_return;
      continue;
    }
    // A failure without a status code, or an answer with no failure record, is reported as the
    // service being out of reach; otherwise the service's own message is shown.
    state->toast(failure ? (failure->statusCode ? failure->message : meetText(kUnreachable)) : meetText(kUnreachable));
    // After a failure the real state is fetched, so the button's label does not rest on an
    // outdated one.
    co_await state->reloadCapture();
    break;
  }
  // The flag lives in the panel, so writing through the pointer is allowed only while the panel
  // exists.
  if (!self) co_return;
  *busy = false;
  refresh();
}

}  // namespace tesmo::meet
