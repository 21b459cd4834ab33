/*
 * Keeps the dragging flag and passes transfers on to listeners, both behind the one disposed_
 * flag: once dispose() has set it, changes and reports are dropped and the HTTP client is let go.
 */
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"

#include <QMetaMethod>
#include <QNetworkReply>

namespace tesmo::meet {

TesmoMeetAttachmentDelegate::TesmoMeetAttachmentDelegate() : network_(new QNetworkAccessManager(this)) {
  network_->setRedirectPolicy(QNetworkRequest::NoLessSafeRedirectPolicy);
  network_->setCookieJar(nullptr);
}

TesmoMeetAttachmentDelegate::~TesmoMeetAttachmentDelegate() = default;

QCoro::Task<void> TesmoMeetAttachmentDelegate::dispose() {
  if (disposed_) co_return;
  disposed_ = true;
  // Closing the streams: nobody hears from this delegate again.
  disconnect(this, &TesmoMeetAttachmentDelegate::fileTransfers, nullptr, nullptr);
  disconnect(this, &TesmoMeetAttachmentDelegate::draggingChanged, nullptr, nullptr);
  if (network_) {
    // abort() emits finished at once, so handlers of running requests execute here, with disposed_
    // already true and network_ not yet cleared.
    for (QNetworkReply* reply : network_->findChildren<QNetworkReply*>()) reply->abort();
    network_->deleteLater();
    network_ = nullptr;
  }
  co_return;
}

void TesmoMeetAttachmentDelegate::setDragging(bool value) {
  if (disposed_ || dragging_ == value) return;
  dragging_ = value;
  Q_EMIT draggingChanged(value);
}

void TesmoMeetAttachmentDelegate::reportTransfer(const MeetFileTransfer& transfer) {
  if (disposed_) return;
  Q_EMIT fileTransfers(transfer);
}

// Looks at the live connections instead of keeping a count, so a receiver that disconnects or is
// destroyed drops out by itself.
bool TesmoMeetAttachmentDelegate::watchingTransfers() const {
  return !disposed_ && isSignalConnected(QMetaMethod::fromSignal(&TesmoMeetAttachmentDelegate::fileTransfers));
}

}  // namespace tesmo::meet
