/*
 * Downloads one chat attachment to a place the user picks. save is a coroutine that fetches the
 * link, asks for the target, then transfers the file while a strip shows its progress. downloads_
 * pairs each strip with the handle that cancels its transfer; the destructor, the layout in place
 * and the clean-up after a transfer work from that list. Since the saver and the delegate may go
 * away during a wait, save holds both through guarded pointers and looks at them again afterwards.
 */
#include "tesmo_meet/src/views/meet_chat_file_save.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/views/meet_chat_links.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

namespace {
constexpr char kOpenFailed[] = "Could not open the attachment.";
}  // namespace

MeetChatFileSaver::MeetChatFileSaver(std::function<QWidget*()> over, int footRoom, QObject* parent)
    : QObject(parent), over_(std::move(over)), footRoom_(footRoom) {}

// Strips are children of the host widget, not of the saver, so they are deleted here or they would
// stay on screen. Deleting a strip that went with its host is harmless, as its guarded pointer is
// null.
MeetChatFileSaver::~MeetChatFileSaver() {
  for (const auto& [strip, cancel] : std::as_const(downloads_)) {
    if (cancel) cancel->cancel();
    delete strip.data();
  }
}

QCoro::Task<bool> MeetChatFileSaver::confirm(QWidget* parent, MeetChatAttachment attachment) {
  co_return co_await meetAskInDialog(parent, QStringLiteral("meetChatAttachmentDialog"), meetText("Download attachment?"),
                                     meetSafeFileName(attachment.name) + QStringLiteral("\n\n") +
                                         meetText("Save this scanned file to your device?"),
                                     meetText("Download"), QStringLiteral("meetChatAttachmentConfirm"));
}

QCoro::Task<std::optional<QString>> MeetChatFileSaver::save(QPointer<MeetChatFileSaver> self, MeetApiService api,
                                                            MeetHostAuth auth, QString meetingId,
                                                            MeetChatAttachment attachment,
                                                            QPointer<TesmoMeetAttachmentDelegate> delegate) {
  if (!self || !delegate) co_return std::nullopt;
  const auto link = co_await api.chatAttachmentLink(auth, meetingId, attachment.id, false);
  if (!self) co_return std::nullopt;
  // The result's value is read only after a failure has been ruled out; an empty link counts as a
  // failure too.
  if (const MeetFailure* failure = link.failure()) co_return failure->message;
  if (!link.ok() || link.value().isEmpty()) co_return meetText(kOpenFailed);
  // The suggested name is only a base name: a name from the server picks no folder.
  const QString suggested = meetSafeFileName(attachment.name);
  std::optional<QString> target;
  if (self->pickSave_) {
    target = self->pickSave_(suggested);
  } else {
    const QString extension = QFileInfo(suggested).suffix();
    const QString path = QFileDialog::getSaveFileName(self->over_ ? self->over_() : nullptr, meetText("Save"), suggested,
                                                      extension.isEmpty() ? QString() : QStringLiteral("*.") + extension);
    if (!path.isEmpty()) target = path;
  }
  // The system dialog runs its own event loop, so the saver and the delegate may have gone while
  // it was open. A cancelled dialog ends here as none, which shows no error.
  if (!target || !self) co_return std::nullopt;
  if (!delegate || !delegate->network()) co_return meetText(kMeetDownloadFailed);
  // Written where the user chose as it comes, with a strip that shows how far it is and stops it.
  auto cancel = std::make_shared<MeetTransferCancel>();
  // Null when there is no host widget: the download then runs without a strip.
  QPointer<QWidget> strip = self->addStrip(suggested, cancel);
  QPointer<QProgressBar> bar = strip ? strip->findChild<QProgressBar*>() : nullptr;
  const std::optional<QString> failure =
      co_await meetSaveDownload(delegate->network(), link.value(), *target,
                                [bar](std::optional<double> fraction) {
                                  if (!bar) return;
                                  if (!fraction) {
                                    // A range of 0 to 0 makes the bar run without a fill level.
                                    bar->setRange(0, 0);
                                    return;
                                  }
                                  bar->setRange(0, 1000);
                                  bar->setValue(int(std::lround(*fraction * 1000)));
                                },
                                cancel);
  if (!self) co_return std::nullopt;
  // Found by the cancel handle, not by the strip, whose pointer is null once the host widget is
  // destroyed. Removed before place, so the remaining strips close the gap.
  self->downloads_.removeIf([&cancel](const auto& d) { return d.second == cancel; });
  delete strip.data();
  self->place();
  co_return failure;
}

QList<QWidget*> MeetChatFileSaver::strips() const {
  QList<QWidget*> out;
  for (const auto& d : downloads_)
    if (d.first) out << d.first.data();
  return out;
}

QWidget* MeetChatFileSaver::addStrip(const QString& name, std::shared_ptr<MeetTransferCancel> cancel) {
  QWidget* over = over_ ? over_() : nullptr;
  if (!over) return nullptr;
  auto* strip = new QFrame(over);
  strip->setObjectName(QStringLiteral("meetChatDownload"));
  strip->setAutoFillBackground(true);
  strip->setFrameShape(QFrame::StyledPanel);
  auto* row = new QHBoxLayout(strip);
  row->setContentsMargins(12, 6, 8, 6);
  QLabel* label = meetPlainLabel(name, strip, 13);
  label->setObjectName(QStringLiteral("meetChatDownloadName"));
  label->setWordWrap(false);
  label->setMaximumWidth(220);
  row->addWidget(label, 1);
  auto* bar = new QProgressBar(strip);
  bar->setObjectName(QStringLiteral("meetChatDownloadProgress"));
  bar->setTextVisible(false);
  bar->setFixedSize(120, 6);
  bar->setRange(0, 0);
  row->addWidget(bar);
  auto* stop = new QPushButton(meetText("Cancel"), strip);
  stop->setObjectName(QStringLiteral("meetChatDownloadCancel"));
  connect(stop, &QPushButton::clicked, strip, [cancel] { cancel->cancel(); });
  row->addWidget(stop);
  downloads_.append({strip, std::move(cancel)});
  place();
  strip->show();
  return strip;
}

void MeetChatFileSaver::place() {
  QWidget* over = over_ ? over_() : nullptr;
  if (!over) return;
  // Over the host's foot, the newest lowest.
  int bottom = over->height() - footRoom_;
  // With a host 600 high, a foot of 80 and strips 40 high, the newest sits at y 480 and the one
  // before it at 432, 8 pixels apart.
  for (qsizetype i = downloads_.size() - 1; i >= 0; --i) {
    QWidget* strip = downloads_.at(i).first;
    if (!strip) continue;
    strip->adjustSize();
    // The host's limit wins over the least width of 320: a host 300 wide gives 268.
    const int width = std::min(over->width() - 32, std::max(320, strip->sizeHint().width()));
    strip->setGeometry((over->width() - width) / 2, bottom - strip->sizeHint().height(), width, strip->sizeHint().height());
    strip->raise();
    bottom -= strip->sizeHint().height() + 8;
  }
}

}  // namespace tesmo::meet
