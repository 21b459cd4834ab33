// Opening a chat attachment: the user confirms, then the control plane converts it for the private
// preview (asked for again every 2 s, for about two minutes at most) or the file is downloaded
// where the user chooses. The preview dialog fills a narrow room and is 900 x 680 otherwise.
#include <QDialog>
#include <QVBoxLayout>
#include <qcoro/qcorotimer.h>

#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/meet_room_screen.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/views/meet_file_preview.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {

namespace {
constexpr char kOpenFailed[] = "Could not open the attachment.";
constexpr char kNotPrepared[] = "This file could not be prepared for preview.";
// The count is checked before each wait, starting at 0, so the loop gives up on the answer seen at
// polls = 60. That is after 60 waits of 2 s, 120 s plus the time the requests took.
constexpr int kPreviewPolls = 60;
constexpr auto kPreviewPollEvery = std::chrono::seconds(2);
constexpr int kNarrowRoom = 600;
}  // namespace

// Climbs from the host through its parents to the room screen, so that dialogs and the sheet cover
// the whole room and not only the dock. Outside such a screen the host itself serves; the result
// is null once the host is gone.
QWidget* MeetRoomChat::room() const {
  for (QWidget* w = host_; w; w = w->parentWidget())
    if (qobject_cast<MeetRoomScreen*>(w)) return w;
  return host_;
}

// The QPointer made from this lets the detached coroutine notice that the chat was destroyed while
// it waited.
void MeetRoomChat::openAttachment(const MeetChatAttachment& attachment) {
  meetDetach(open(this, attachment), this);
}

// Static, with its arguments held by value: the coroutine can outlive both the chat object and the
// caller's reference to the attachment, so self is tested again after a wait.
QCoro::Task<void> MeetRoomChat::open(QPointer<MeetRoomChat> self, MeetChatAttachment attachment) {
  if (!self || !self->state_ || self->state_->disposed()) co_return;
  const auto client = self->state_->params().client;
  if (!self->state_->participantAuth() || !client || !client->attachmentDelegate()) co_return;
  // A zip archive takes the download path even where the room has previews switched on.
  const bool previewing = self->state_->params().features.chatAttachmentPreview &&
                          attachment.mime != QLatin1String("application/zip");
  const QString name = meetSafeFileName(attachment.name);
  const bool confirmed =
      previewing ? co_await self->confirm(
                       QStringLiteral("meetChatAttachmentDialog"), meetText("Preview attachment?"),
                       name + QStringLiteral("\n") + meetText("%1 bytes").arg(attachment.bytes) + QStringLiteral("\n\n") +
                           meetText("The file will be shown privately inside this meeting only after you confirm."),
                       meetText("Preview"), QStringLiteral("meetChatAttachmentConfirm"))
                 : co_await MeetChatFileSaver::confirm(self->room(), attachment);
  // The question can stay open longer than the room lives. Only self is tested here, because
  // preview() and download() check the state again themselves.
  if (!confirmed || !self) co_return;
  if (previewing) co_await preview(self, attachment);
  else co_await download(self, attachment);
}

// Also reached straight from the preview dialog, without open() before it, so it repeats the
// checks on the room, the client and its delegate.
QCoro::Task<void> MeetRoomChat::download(QPointer<MeetRoomChat> self, MeetChatAttachment attachment) {
  if (!self || !self->state_ || self->state_->disposed()) co_return;
  const std::optional<MeetHostAuth> auth = self->state_->participantAuth();
  const auto client = self->state_->params().client;
  if (!auth || !client || !client->attachmentDelegate()) co_return;
  const std::optional<QString> failure =
      co_await MeetChatFileSaver::save(self->files_, self->state_->params().api, *auth, self->state_->meetingId(),
                                       attachment, client->attachmentDelegate());
  // Without a failure nothing is said here. With one, the toast needs a room that still exists
  // after the save.
  if (self && self->state_ && !self->state_->disposed() && failure) self->state_->toast(*failure);
}

// What the requests need (auth, service, meeting id, config) is copied before the first wait.
// After a wait the state is touched only once it has been checked again.
QCoro::Task<void> MeetRoomChat::preview(QPointer<MeetRoomChat> self, MeetChatAttachment attachment) {
  if (!self || !self->state_ || self->state_->disposed()) co_return;
  const std::optional<MeetHostAuth> auth = self->state_->participantAuth();
  if (!auth) co_return;
  const MeetApiService api = self->state_->params().api;
  const QString meetingId = self->state_->meetingId();
  const auto config = self->state_->params().client->config();
  // Links are resolved against the service's public address; any that are not safe are dropped.
  const auto usable = [&api, &config](const MeetFileAsset& asset) {
    return asset.resolved(api.publicMeetBaseUri()).keepingSafeLinks(config);
  };
  // The first request asks for the conversion; the ones in the loop only ask how far it has come,
  // and their answers replace this one.
  auto answer = co_await api.prepareAttachmentPreview(*auth, meetingId, attachment.id);
  for (int polls = 0;; ++polls) {
    if (!self || !self->state_ || self->state_->disposed()) co_return;  // the room went away: no message
    if (const MeetFailure* failure = answer.failure()) {
      self->state_->toast(failure->message);
      co_return;
    }
    // An answer can lack a value without carrying a failure message; the general text covers that
    // case.
    if (!answer.ok()) {
      self->state_->toast(meetText(kOpenFailed));
      co_return;
    }
    const MeetFileAsset asset = usable(answer.value());
    // Tested before the limit, so a file that becomes ready on the very last poll is still shown.
    if (asset.ready()) {
      self->showPreview(attachment, asset);
      co_return;
    }
    if (asset.failed() || polls >= kPreviewPolls) {
      self->state_->toast(meetText(kNotPrepared));
      co_return;
    }
    co_await QCoro::sleepFor(kPreviewPollEvery);
    // Checked after the wait as well, so that no request is sent for a room that closed during
    // those 2 s.
    if (!self || !self->state_ || self->state_->disposed()) co_return;
    answer = co_await api.attachmentPreview(*auth, meetingId, attachment.id);
  }
}

void MeetRoomChat::showPreview(const MeetChatAttachment& attachment, const MeetFileAsset& asset) {
  QWidget* parent = room();
  const auto client = state_ ? state_->params().client : nullptr;
  if (!parent || !client || !client->attachmentDelegate()) return;
  // The sender as this viewer may see them (names may be hidden in this room).
  QString sender = attachment.senderName.value_or(QString());
  // The first message that holds the attachment decides the name. If none does, the attachment's
  // own sender name stays, or an empty one.
  for (const MeetChatMessage& message : state_->chat()->messages()) {
    bool holds = false;
    for (const MeetChatAttachment& a : message.attachments) holds = holds || a.id == attachment.id;
    if (holds) {
      sender = state_->participantNameFor(message.participantId, attachment.senderName.value_or(message.senderName));
      break;
    }
  }
  auto* dialog = new QDialog(parent);
  dialog->setObjectName(QStringLiteral("meetFilePreviewDialog"));
  dialog->setWindowTitle(asset.name);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(dialog);
  column->setContentsMargins(0, 0, 0, 0);
  QPointer<MeetRoomChat> self(this);
  MeetFilePreviewInputs in;
  in.asset = asset;
  in.attachment = attachment;
  in.senderName = sender;
  in.network = client->attachmentDelegate()->network();
  // The dialog belongs to the room screen and open() returns at once, so the callback keeps a
  // guarded pointer to the chat and its own copy of the attachment.
  in.onDownload = [self, attachment] {
    if (self) meetDetach(download(self, attachment), self.data());
  };
  in.onClose = [dialog] { dialog->close(); };
  auto* view = new MeetFilePreview(std::move(in), dialog);
  column->addWidget(view);
  if (panel_) {
    QPalette palette = dialog->palette();
    palette.setColor(QPalette::Window, QColor::fromRgba(panel_->colors().surface));
    palette.setColor(QPalette::WindowText, QColor::fromRgba(panel_->colors().text));
    dialog->setPalette(palette);
    dialog->setAutoFillBackground(true);
  }
  // A dialog is a window of its own, so the room's corner is turned into screen coordinates. A
  // room 599 wide is covered exactly; one 600 wide gets the fixed size.
  if (parent->width() < kNarrowRoom) {
    dialog->setWindowFlag(Qt::FramelessWindowHint);
    dialog->setGeometry(QRect(parent->mapToGlobal(QPoint(0, 0)), parent->size()));
  } else {
    dialog->resize(900, 680);
  }
  dialog->setModal(true);
  dialog->open();
}

}  // namespace tesmo::meet
