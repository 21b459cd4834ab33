#pragma once
// What the agent does with a file in a conversation: download it to a file they pick (with
// progress, a size cap, https only) and open links with the desktop's handler (https links
// without user info only). The full-window image preview with zoom and pan offers the
// download as well.
#include <QFile>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QSaveFile>
#include <QUrl>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/widgets/glass_dialog.h"
#include "tesmo_desktop/features/chat/models/chat_attachment.h"

class QNetworkReply;
class QLabel;
class QToolButton;

namespace tesmo {

// One download of an attachment to a path: the local bytes when the message has them, else a
// GET of its link (https only). The body is written as it arrives
// into a temporary file that replaces the target only when everything arrived.
class ChatAttachmentDownload : public QObject {
  Q_OBJECT
 public:
  static constexpr qint64 kMaxBytes = 100LL * 1024 * 1024;

  ChatAttachmentDownload(ChatAttachment attachment, QString path, QObject* parent = nullptr);
  ~ChatAttachmentDownload() override;

  void start();
  void cancel();
  const ChatAttachment& attachment() const { return attachment_; }
  const QString& path() const { return path_; }
  bool isFinished() const { return done_; }
  qint64 received() const { return received_; }
  qint64 total() const { return total_; }

  // Failure texts ("HTTP 404", the no-data text and the size-cap text are set by the caller's
  // language through these).
  std::function<QString()> noDataText = [] { return QStringLiteral("Attachment has no downloadable file data."); };
  std::function<QString()> tooLargeText = [] { return QStringLiteral("The file is larger than the 100 MB download limit."); };

 Q_SIGNALS:
  void progress(qint64 received, qint64 total);
  // ok, and the failure's text when not ok (empty when cancelled).
  void finished(bool ok, const QString& error);

 private:
  QCoro::Task<void> run();
  void drain();
  void complete();
  void fail(const QString& error);

  ChatAttachment attachment_;
  QString path_;
  std::unique_ptr<QSaveFile> file_;
  std::shared_ptr<QNetworkReply> reply_;
  qint64 received_ = 0;
  qint64 total_ = -1;
  bool done_ = false;
};

// Hands a link to the desktop's default handler when it is an https link without user info;
// answers whether it did.
bool openChatLink(const QUrl& url);
// Tests put their own opener in place of the desktop's.
void setChatLinkOpener(std::function<bool(const QUrl&)> opener);

// The full-window preview of an image attachment: the image fitted with 24 px around it,
// zoom (wheel, 0.5 to 5 times) and pan (drag), the name, Download and Close.
class ChatImagePreview : public GlassModal {
  Q_OBJECT
 public:
  ChatImagePreview(QWidget* window, ChatAttachment attachment);
  const ChatAttachment& attachment() const { return attachment_; }
  double zoom() const { return zoom_; }
  void setZoom(double zoom);
  bool hasImage() const { return !image_.isNull(); }
  bool isFailed() const { return failed_; }

 Q_SIGNALS:
  void downloadRequested(const tesmo::ChatAttachment& attachment);

 protected:
  void placeContent(const QRect& area) override;
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;

 private:
  QCoro::Task<void> load();
  ChatAttachment attachment_;
  QPixmap image_;
  bool failed_ = false;
  double zoom_ = 1.0;
  QPointF pan_;
  QPointF dragFrom_;
  QWidget* bar_ = nullptr;
  QLabel* name_ = nullptr;
};

}  // namespace tesmo
