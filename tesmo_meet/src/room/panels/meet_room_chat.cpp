/*
 * Joins the chat panel to the room: the panel's callbacks become calls on the room state's chat
 * sync, on the attachment delegate or on the link opener, and failures come back as toasts. The
 * panel is built on the first toggle() and afterwards only shown and hidden, with the chat model
 * told each time whether it is visible. Callbacks and coroutines hold a QPointer to this object
 * and test it again after each wait, because the room can close while a request, a dialog or a
 * transfer is pending.
 */
#include "tesmo_meet/src/room/panels/meet_room_chat.h"

#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include "tesmo_meet/src/core/meet_waker.h"

#include "tesmo_meet/src/core/meet_file_drop_host.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/views/meet_inline_video.h"
#include <QDir>
#include <QFile>
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/views/meet_chat_links.h"
#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/views/meet_dialog_fit.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {

// No panel is built yet. Opening links and picking files are stored as functions, so they can be
// exchanged without touching the code that calls them.
MeetRoomChat::MeetRoomChat(MeetRoomState* state, QWidget* host)
    : QObject(host), state_(state), host_(host), openLink_([](const QUrl& link) { QDesktopServices::openUrl(link); }) {
  // Above the room's controls.
  files_ = new MeetChatFileSaver([this] { return room(); }, 128, this);
  // Turns the comma-separated extensions into a dialog filter: ".PDF, .png" becomes "*.pdf *.png".
  pickFile_ = [this](const QString& accept) -> std::optional<QString> {
    QStringList patterns;
    for (const QString& extension : accept.split(QLatin1Char(','), Qt::SkipEmptyParts))
      patterns << QLatin1Char('*') + extension.trimmed().toLower();
    const QString path = QFileDialog::getOpenFileName(host_, meetText("Attach a secure file"), QString(),
                                                      meetText("Files (%1)").arg(patterns.join(QLatin1Char(' '))));
    // An empty path means the dialog was cancelled, which callers see as no choice.
    if (path.isEmpty()) return std::nullopt;
    return path;
  };
}

// The saver is also a child and would go in the QObject destructor, but its callback calls room(),
// so it is deleted while this object is still whole.
MeetRoomChat::~MeetRoomChat() {
  // A download still on its way stops with the room; its partial file goes.
  delete files_;
  // The chat model belongs to the room state, so it is told the panel is gone only while that
  // state exists and is not disposed.
  if (state_ && state_->chat() && !state_->disposed()) state_->chat()->setVisible(false);
}

bool MeetRoomChat::linkAllowed(const QUrl& link) { return meetChatLinkAllowed(link); }

// isHidden() reports only an explicit hide, so the panel still counts as open while its window is
// minimised.
bool MeetRoomChat::isOpen() const { return panel_ && !panel_->isHidden(); }

bool MeetRoomChat::canModerate() const { return state_ && (state_->isHost() || state_->isCoHost()); }

// A chat lock stops ordinary participants, while the host and co-hosts can still write.
bool MeetRoomChat::canChat() const { return state_ && (!state_->policy().chatLocked || canModerate()); }

// Does nothing once the panel exists, so the signals are connected only once. Without a state or a
// host no panel is made, and toggle() checks for that.
void MeetRoomChat::ensurePanel() {
  if (panel_ || !state_ || !host_) return;
  MeetChatPanelInputs in;
  QPointer<MeetRoomChat> self(this);
  MeetRoomState* state = state_;
  in.selfId = state->selfParticipantId();
  in.selfName = state->params().displayName;
  in.canChat = canChat();
  in.canModerate = canModerate();
  in.avatarPalette = &state->avatarPalette();
  // Falls back to the name that came with the message once the room is gone.
  in.nameFor = [self](const QString& id, const QString& given) {
    return self && self->state_ ? self->state_->participantNameFor(id, given) : given;
  };
  in.onSend = [self](const QString& text, std::optional<QString> replyTo, const QStringList& ids) {
    if (self && self->state_) self->report(self->state_->chatSync()->send(text, ids, replyTo));
  };
  in.onRetry = [self](const MeetChatOutgoing& entry) {
    if (self && self->state_) self->report(self->state_->chatSync()->retry(entry.clientMessageId));
  };
  in.onDiscard = [self](const MeetChatOutgoing& entry) {
    if (self && self->state_) self->state_->chat()->discard(entry.clientMessageId);
  };
  in.onEdit = [self](const MeetChatMessage& message, const QString& text) {
    if (self) self->edit(message, text);
  };
  in.onDelete = [self](const MeetChatMessage& message) {
    if (self) self->remove(message);
  };
  // The coroutine receives the QPointer instead of running on this object, so it can notice that
  // the chat was destroyed.
  in.onLoadOlder = [self]() { return loadOlder(self); };
  in.onOpenLink = [self](const QUrl& link) {
    if (self) meetDetach(self->confirmAndOpen(link), self.data());
  };
  const auto client = state->params().client;
  // Attaching, cancelling an upload and taking in files are offered only when the feature is on
  // and the client has a delegate; otherwise these callbacks stay unset.
  if (state->params().features.chatAttachments && client && client->attachmentDelegate()) {
    in.onPickAttachment = [self](std::function<void(std::optional<double>)> progress) {
      return pickAndUpload(self, std::move(progress));
    };
    in.onCancelUpload = [self] {
      if (self && self->upload_) self->upload_->cancel();
    };
    in.onUploadFile = [self](MeetIncomingFile file, std::function<void(std::optional<double>)> progress) {
      return uploadIncoming(self, std::move(file), std::move(progress));
    };
  }
  in.emojiTray = meetEmojiTrayHook();
  in.onOpenAttachment = [self](const MeetChatAttachment& attachment) {
    if (self) self->openAttachment(attachment);
  };
  in.onCancelAttachment = [self](const MeetChatAttachment& attachment) {
    if (self) meetDetach(withdraw(self, attachment), self.data());
  };
  in.onClose = [self] {
    if (self) self->close();
  };
  panel_ = new MeetChatPanel(state->chat(), std::move(in), host_);
  if (panel_->acceptsFiles()) {
    // Dropped and pasted files reach the panel through the attachment delegate, while it is open.
    TesmoMeetAttachmentDelegate* delegate = client->attachmentDelegate();
    QPointer<MeetChatPanel> panel(panel_);
    // Transfers that arrive while the panel is hidden are ignored, so a drop elsewhere does not
    // attach a file to a closed chat.
    connect(delegate, &TesmoMeetAttachmentDelegate::fileTransfers, panel_, [panel](const MeetFileTransfer& transfer) {
      if (panel && !panel->isHidden()) panel->acceptTransfer(transfer);
    });
    connect(delegate, &TesmoMeetAttachmentDelegate::draggingChanged, panel_, &MeetChatPanel::setDragging);
    // A page that takes drops everywhere (the Meet page) already covers the panel.
    if (!MeetFileDropHost::covers(panel_)) new MeetFileDropHost(panel_, delegate, pasteFolder());
  }
  // Starts hidden, so isOpen() stays false until toggle() shows it.
  panel_->hide();
  if (host_->layout()) host_->layout()->addWidget(panel_);
  // A changed role or chat lock reaches the existing panel through this connection.
  connect(state, &MeetRoomState::changed, this, &MeetRoomChat::refresh);
}

void MeetRoomChat::toggle() {
  if (isOpen()) {
    close();
    return;
  }
  ensurePanel();
  if (!panel_) return;
  // Measures the room only when no valid size is held yet; docking is then decided from that size
  // before the panel is shown.
  if (QWidget* over = room(); over && !roomSize_.isValid()) roomSize_ = over->size();
  docked_ = docks(roomSize_);
  panel_->show();
  place();
  state_->chat()->setVisible(true);
  panel_->composer()->setFocus();
  Q_EMIT openChanged(true);
}

// Returns early when nothing is open, so openChanged(false) is emitted only for a real close.
void MeetRoomChat::close() {
  if (!panel_ || panel_->isHidden()) return;
  panel_->hide();
  place();
  if (state_) state_->chat()->setVisible(false);
  Q_EMIT openChanged(false);
}

// Without a panel there is nothing to update, as ensurePanel() reads the current rights when it
// builds one.
void MeetRoomChat::refresh() {
  if (panel_) panel_->setRights(canChat(), canModerate());
}

// Shared by sending, retrying, editing and deleting. A task that ends with a message has it shown
// as a toast; one that ends with none stays silent.
void MeetRoomChat::report(QCoro::Task<std::optional<QString>> task) {
  QPointer<MeetRoomChat> self(this);
  QCoro::connect(std::move(task), this, [self](std::optional<QString> message) {
    if (self && self->state_ && message) self->state_->toast(*message);
  });
}

// Both texts are compared trimmed, so editing "Hi" to " Hi " sends nothing. Clearing the text does
// not delete the message; it is ignored too.
void MeetRoomChat::edit(const MeetChatMessage& message, const QString& text) {
  // A text the message already has is not sent again (it would only raise the version).
  if (!state_ || text.trimmed().isEmpty() || text.trimmed() == message.body.trimmed()) return;
  report(state_->chatSync()->edit(message, text.trimmed()));
}

void MeetRoomChat::remove(const MeetChatMessage& message) {
  if (state_) report(state_->chatSync()->remove(message));
}

QCoro::Task<void> MeetRoomChat::loadOlder(QPointer<MeetRoomChat> self) {
  if (!self || !self->state_) co_return;
  const std::optional<QString> failure = co_await self->state_->chatSync()->loadOlder();
  if (self && self->state_ && failure) self->state_->toast(*failure);
}

// Gives no attachment when the picker is cancelled, a precondition fails or the room closes.
// Upload errors are toasted here, so the caller need not report them.
QCoro::Task<std::optional<MeetChatAttachment>> MeetRoomChat::pickAndUpload(
    QPointer<MeetRoomChat> self, std::function<void(std::optional<double>)> progress) {
  if (!self || !self->state_) co_return std::nullopt;
  const std::optional<MeetHostAuth> auth = self->state_->participantAuth();
  // The shared pointer keeps the client alive across both awaits, even if the room state goes
  // away.
  const std::shared_ptr<TesmoMeetClient> client = self->state_->params().client;
  const QString meetingId = self->state_->meetingId();
  if (!auth || !client || !client->attachmentDelegate()) co_return std::nullopt;
  const std::optional<QString> path = self->pickFile_(kMeetChatAccept);
  // The file dialog runs its own event loop, so the room may have closed before a path comes back.
  if (!path || !self || !self->state_) co_return std::nullopt;
  const MeetAttachmentUploadRequest request = co_await client->attachmentUploadRequest(meetingId, meetGuestTokenOf(*auth));
  if (!self || !self->state_ || !client->attachmentDelegate()) co_return std::nullopt;
  // Kept in upload_ as well, which is how the panel's cancel callback reaches the running
  // transfer.
  auto cancel = std::make_shared<MeetTransferCancel>();
  self->upload_ = cancel;
  const MeetUploadOutcome outcome =
      co_await meetUploadAttachment(client->attachmentDelegate()->network(), *path, QString(), request,
                                    client->config().baseUri(), std::move(progress), cancel);
  if (!self || !self->state_) co_return std::nullopt;
  // Cleared only if it is still this transfer's token; a later upload may have put its own there,
  // and that one must stay cancellable.
  if (self->upload_ == cancel) self->upload_.reset();
  if (outcome.error) self->state_->toast(*outcome.error);
  co_return outcome.attachment;
}

// Created on first use and kept, so later calls return the same folder. If creation failed, this
// and later calls return an empty string without trying again. QTemporaryDir removes the folder
// when it is destroyed.
QString MeetRoomChat::pasteFolder() {
  if (!pasteFolder_) {
    pasteFolder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tesmo-meet-paste-XXXXXX"));
    if (!pasteFolder_->isValid()) return {};
    // Only the owner may list, write or enter the folder, since pasted content can be private.
    QFile::setPermissions(pasteFolder_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return pasteFolder_->isValid() ? pasteFolder_->path() : QString();
}

// Takes dropped and pasted files through the same steps as pickAndUpload(), but passes on the name
// the file came with.
QCoro::Task<std::optional<MeetChatAttachment>> MeetRoomChat::uploadIncoming(
    QPointer<MeetRoomChat> self, MeetIncomingFile file, std::function<void(std::optional<double>)> progress) {
  if (!self || !self->state_) co_return std::nullopt;
  const std::optional<MeetHostAuth> auth = self->state_->participantAuth();
  const std::shared_ptr<TesmoMeetClient> client = self->state_->params().client;
  const QString meetingId = self->state_->meetingId();
  if (!auth || !client || !client->attachmentDelegate()) co_return std::nullopt;
  const QString path = file.handle.toString();
  // Folders and handles that give no path are refused before an upload request is asked for.
  if (file.isDirectory || path.isEmpty()) {
    self->state_->toast(meetText(kMeetUploadUnreadable));
    co_return std::nullopt;
  }
  const MeetAttachmentUploadRequest request = co_await client->attachmentUploadRequest(meetingId, meetGuestTokenOf(*auth));
  if (!self || !self->state_ || !client->attachmentDelegate()) co_return std::nullopt;
  auto cancel = std::make_shared<MeetTransferCancel>();
  self->upload_ = cancel;
  const MeetUploadOutcome outcome =
      co_await meetUploadAttachment(client->attachmentDelegate()->network(), path, file.name, request,
                                    client->config().baseUri(), std::move(progress), cancel);
  if (!self || !self->state_) co_return std::nullopt;
  // As with a picked file, a newer upload's token is left alone.
  if (self->upload_ == cancel) self->upload_.reset();
  if (outcome.error) self->state_->toast(*outcome.error);
  co_return outcome.attachment;
}

// The attachment is taken by value because the caller's reference may be gone before the coroutine
// finishes. Success shows nothing; a failure is toasted.
QCoro::Task<void> MeetRoomChat::withdraw(QPointer<MeetRoomChat> self, MeetChatAttachment attachment) {
  if (!self || !self->state_) co_return;
  const std::optional<MeetHostAuth> auth = self->state_->participantAuth();
  if (!auth) co_return;
  const MeetApiService api = self->state_->params().api;
  const auto answer = co_await api.cancelChatAttachment(*auth, self->state_->meetingId(), attachment.id);
  if (!self || !self->state_) co_return;
  if (const MeetFailure* failure = answer.failure()) self->state_->toast(failure->message);
}

QCoro::Task<bool> MeetRoomChat::confirm(QString name, QString title, QString text, QString confirmLabel,
                                        QString confirmName) {
  co_return co_await meetAskInDialog(room(), std::move(name), std::move(title), std::move(text), std::move(confirmLabel),
                                     std::move(confirmName));
}

// Opens a link only after the user agrees. The link is a copy, so it stays valid while the dialog
// waits.
QCoro::Task<void> MeetRoomChat::confirmAndOpen(QUrl link) {
  QPointer<MeetRoomChat> self(this);
  if (!host_ || !state_) co_return;
  QString refused;
  // The answer comes back in two ways: a text in refused explains why the link is not opened, and
  // the result says whether the user agreed. The text is checked first, so a refused link never
  // reaches openLink_.
  const bool confirmed = co_await meetConfirmChatLink(room(), link, &refused);
  if (!self) co_return;
  if (!refused.isEmpty()) {
    if (self->state_) self->state_->toast(refused);
    co_return;
  }
  // Declining is a normal choice and ends without a toast.
  if (!confirmed) co_return;
  self->openLink_(link);
}

}  // namespace tesmo::meet
