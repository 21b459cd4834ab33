/*
 * Saves a chat attachment to disk, hands web links to the desktop and shows an image attachment
 * over the window. A download is driven by run(), which writes local bytes at once or awaits a
 * response whose body drain() then moves to the file chunk by chunk. complete() and fail() are its
 * two ends, and both test done_, so finished is emitted at most once per object. The preview loads
 * its image in a coroutine started by the constructor; zoom and pan just change where paintEvent()
 * places it.
 */
#include "tesmo_desktop/features/chat/widgets/chat_attachment_actions.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QNetworkReply>
#include <QPainter>
#include <QToolButton>
#include <QWheelEvent>

#include "platform/log.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/network/http_client.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/chat/widgets/chat_image_cache.h"
#include "tesmo_desktop/features/chat/widgets/chat_view_rules.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("ChatAttachments"));

// The function-local static is built on first use, and the returned reference lets
// setChatLinkOpener() replace it for later calls.
std::function<bool(const QUrl&)>& linkOpener() {
  static std::function<bool(const QUrl&)> opener = [](const QUrl& url) { return QDesktopServices::openUrl(url); };
  return opener;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// Download
// ---------------------------------------------------------------------------------------

ChatAttachmentDownload::ChatAttachmentDownload(ChatAttachment attachment, QString path, QObject* parent)
    : QObject(parent), attachment_(std::move(attachment)), path_(std::move(path)) {}

// abort() can emit finished at once, so the reply is disconnected first; otherwise its handler
// would run on an object being destroyed. After a normal end both pointers are null and nothing
// happens here.
ChatAttachmentDownload::~ChatAttachmentDownload() {
  if (reply_) {
    QObject::disconnect(reply_.get(), nullptr, this, nullptr);
    reply_->abort();
  }
  if (file_) file_->cancelWriting();
}

// The coroutine runs until its first co_await inside this call. Local bytes need no await, so
// finished can be emitted before start() returns; connect to the signals first.
void ChatAttachmentDownload::start() { QCoro::connect(run(), this, [] {}); }

void ChatAttachmentDownload::cancel() {
  if (done_) return;
  if (reply_) {
    QObject::disconnect(reply_.get(), nullptr, this, nullptr);
    reply_->abort();
  }
  // While the response is still awaited reply_ is null, so this call alone sets done_, and run()
  // stops when it resumes.
  fail(QString());
}

void ChatAttachmentDownload::fail(const QString& error) {
  if (done_) return;
  // Set before the signal, so a handler that calls cancel() returns at once instead of ending the
  // download twice.
  done_ = true;
  if (file_) file_->cancelWriting();
  file_.reset();
  reply_.reset();
  Q_EMIT finished(false, error);
}

QCoro::Task<void> ChatAttachmentDownload::run() {
  QPointer<ChatAttachmentDownload> self(this);
  file_ = std::make_unique<QSaveFile>(path_);
  if (attachment_.bytes) {
    // A file the agent picked (or one that arrived inline): written as it is.
    if (!file_->open(QIODevice::WriteOnly) || file_->write(*attachment_.bytes) != attachment_.bytes->size()) {
      fail(file_->errorString());
      co_return;
    }
    received_ = total_ = attachment_.bytes->size();
    Q_EMIT progress(received_, total_);
    complete();
    co_return;
  }
  if (!attachment_.url || attachment_.url->isEmpty()) {
    fail(noDataText());
    co_return;
  }
  const QUrl url(*attachment_.url);
  if (!isOpenableLink(url)) {
    fail(noDataText());
    co_return;
  }
  const StreamedResponse response = co_await HttpClient::sendStreamed(HttpClient::makeRequest(url));
  // The object may have been deleted during the await, so self is tested before the member done_
  // is read.
  if (!self || done_) co_return;
  if (response.failed()) {
    fail(response.error);
    co_return;
  }
  if (response.status < 200 || response.status > 299) {
    if (response.body) response.body->abort();
    fail(QStringLiteral("HTTP %1").arg(response.status));
    co_return;
  }
  const QVariant length = response.body->header(QNetworkRequest::ContentLengthHeader);
  // Without a Content-Length the total is -1, which passes the size check below; drain() then
  // enforces the cap on the bytes that really arrive.
  total_ = length.isValid() ? length.toLongLong() : -1;
  if (total_ > kMaxBytes) {
    response.body->abort();
    fail(tooLargeText());
    co_return;
  }
  // Opened after the status and announced size are accepted, so a refused response creates no
  // temporary file.
  if (!file_->open(QIODevice::WriteOnly)) {
    response.body->abort();
    fail(file_->errorString());
    co_return;
  }
  reply_ = response.body;
  Q_EMIT progress(0, total_);
  connect(reply_.get(), &QNetworkReply::readyRead, this, &ChatAttachmentDownload::drain);
  connect(reply_.get(), &QNetworkReply::finished, this, [this] {
    // Takes the bytes left since the last readyRead. This can itself fail the download, hence the
    // done_ test before the error is looked at.
    drain();
    if (done_) return;
    if (reply_->error() != QNetworkReply::NoError) {
      fail(reply_->errorString());
      return;
    }
    complete();
  });
  // Data or the end of the reply may have come before the signals were connected and would not be
  // announced again, so both are checked once by hand.
  drain();
  if (!done_ && reply_ && reply_->isFinished()) {
    if (reply_->error() != QNetworkReply::NoError) {
      fail(reply_->errorString());
    } else {
      complete();
    }
  }
}

void ChatAttachmentDownload::drain() {
  if (done_ || !reply_ || !file_) return;
  const QByteArray chunk = reply_->readAll();
  if (chunk.isEmpty()) return;
  received_ += chunk.size();
  if (received_ > kMaxBytes) {
    // Disconnected before abort(), whose finished signal would otherwise reach fail() first and
    // report the abort instead of the size limit.
    QObject::disconnect(reply_.get(), nullptr, this, nullptr);
    reply_->abort();
    fail(tooLargeText());
    return;
  }
  if (file_->write(chunk) != chunk.size()) {
    QObject::disconnect(reply_.get(), nullptr, this, nullptr);
    reply_->abort();
    fail(file_->errorString());
    return;
  }
  Q_EMIT progress(received_, total_);
}

void ChatAttachmentDownload::complete() {
  if (done_) return;
  // The commit puts the temporary file in place of the target. done_ is still false here, because
  // fail() would otherwise ignore a failed commit.
  if (!file_->commit()) {
    fail(file_->errorString());
    return;
  }
  done_ = true;
  file_.reset();
  if (reply_) QObject::disconnect(reply_.get(), nullptr, this, nullptr);
  reply_.reset();
  // With no announced length the last progress would read (5000, -1); this makes it (5000, 5000).
  if (total_ < 0) total_ = received_;
  Q_EMIT progress(received_, total_);
  Q_EMIT finished(true, QString());
}

// ---------------------------------------------------------------------------------------
// Links
// ---------------------------------------------------------------------------------------

bool openChatLink(const QUrl& url) {
  // Checked ahead of the opener, so a replacement set for tests receives the same filtered links
  // as the desktop.
  if (!isOpenableLink(url)) {
    log(QStringLiteral("a link that is not a web link was not opened"));
    return false;
  }
  return linkOpener()(url);
}

void setChatLinkOpener(std::function<bool(const QUrl&)> opener) {
  // An empty function restores the desktop's opener, since calling an empty std::function would
  // throw.
  linkOpener() = opener ? std::move(opener) : [](const QUrl& url) { return QDesktopServices::openUrl(url); };
}

// ---------------------------------------------------------------------------------------
// Image preview
// ---------------------------------------------------------------------------------------

namespace {
QToolButton* filledIconButton(const QString& icon, const QString& name, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setIcon(appIcon(icon, QColor(Qt::white)));
  b->setIconSize(QSize(22, 22));
  b->setFixedSize(40, 40);
  b->setCursor(Qt::PointingHandCursor);
  b->setStyleSheet(QStringLiteral("QToolButton { background: rgba(255,255,255,40); border: none; border-radius: 20px; }"
                                  "QToolButton:hover { background: rgba(255,255,255,70); }"));
  return b;
}
}  // namespace

ChatImagePreview::ChatImagePreview(QWidget* window, ChatAttachment attachment)
    : GlassModal(window), attachment_(std::move(attachment)) {
  setObjectName(QStringLiteral("chatImagePreview"));
  setBarrier(QColor(0, 0, 0, 224));
  const AppLocalizations& l10n = AppLocalizations::of(window);
  bar_ = new QWidget(this);
  auto* row = new QHBoxLayout(bar_);
  row->setContentsMargins(0, 0, 0, 0);
  row->setSpacing(8);
  name_ = kitLabel(attachment_.name, 10.5, QFont::Bold, QColor(Qt::white), bar_);
  row->addWidget(name_, 1);
  auto* download = filledIconButton(QStringLiteral("download"), QStringLiteral("chatPreviewDownload"), bar_);
  download->setToolTip(l10n.chatDownload());
  auto* close = filledIconButton(QStringLiteral("close"), QStringLiteral("chatPreviewClose"), bar_);
  close->setToolTip(l10n.chatClose());
  row->addWidget(download);
  row->addWidget(close);
  connect(download, &QToolButton::clicked, this, [this] { Q_EMIT downloadRequested(attachment_); });
  connect(close, &QToolButton::clicked, this, [this] { reject(); });
  setCursor(Qt::OpenHandCursor);
  QCoro::connect(load(), this, [] {});
}

// Local bytes are decoded before the constructor returns; an https link is fetched first. A failed
// request or another scheme leaves bytes empty, and decode() still decides between image_ and
// failed_.
QCoro::Task<void> ChatImagePreview::load() {
  QPointer<ChatImagePreview> self(this);
  QByteArray bytes;
  if (attachment_.bytes) {
    bytes = *attachment_.bytes;
  } else if (attachment_.url && QUrl(*attachment_.url).scheme() == QLatin1String("https")) {
    const HttpResponse response = co_await HttpClient::send("GET", HttpClient::makeRequest(QUrl(*attachment_.url)), {}, 30000,
                                                            ChatImageCache::kMaxFetchBytes);
    if (!self) co_return;
    if (response.isSuccess()) bytes = response.body;
  }
  // The full view decodes at most 2560 px on its longer side.
  if (auto image = ChatImageCache::decode(bytes, QSize(2560, 2560))) {
    image_ = QPixmap::fromImage(*image);
  } else {
    failed_ = true;
  }
  update();
}

void ChatImagePreview::setZoom(double zoom) {
  zoom_ = std::clamp(zoom, 0.5, 5.0);
  // At fitted size or smaller the image returns to the centre, in line with mouseMoveEvent(),
  // which pans above 1.0 only.
  if (zoom_ <= 1.0) pan_ = {};
  update();
}

void ChatImagePreview::placeContent(const QRect& area) {
  bar_->setGeometry(area.left() + 16, area.top() + 16, area.width() - 32, 40);
  bar_->raise();
}

void ChatImagePreview::paintEvent(QPaintEvent* event) {
  GlassModal::paintEvent(event);
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF space = QRectF(rect()).adjusted(24, 72, -24, -24);
  if (image_.isNull()) {
    const QRectF box(space.center().x() - 24, space.center().y() - 24, 48, 48);
    if (failed_) {
      paintAppIcon(p, box, QStringLiteral("broken_image_outlined"), QColor(255, 255, 255, 178));
    } else {
      p.setPen(QPen(QColor(255, 255, 255, 200), 3, Qt::SolidLine, Qt::RoundCap));
      // Angles are in sixteenths of a degree: the arc starts at the top and runs 120 degrees
      // clockwise.
      p.drawArc(box.adjusted(8, 8, -8, -8), 90 * 16, -120 * 16);
    }
    return;
  }
  const QSizeF src = image_.size();
  // The cap of 1.0 keeps small images at their own size. A 2400x1000 image in a 1200x700 space
  // gets min(0.5, 0.7, 1.0) = 0.5 and shows at 1200x500; zoom 2 doubles that.
  const double fit = std::min({space.width() / src.width(), space.height() / src.height(), 1.0});
  const QSizeF shown = src * fit * zoom_;
  const QRectF target(space.center().x() - shown.width() / 2 + pan_.x(), space.center().y() - shown.height() / 2 + pan_.y(),
                      shown.width(), shown.height());
  p.drawPixmap(target, image_, QRectF(QPointF(), src));
}

void ChatImagePreview::wheelEvent(QWheelEvent* event) {
  // One wheel notch is 120 units. Two notches up multiply the zoom by 1.15 squared, about 1.32,
  // and two down undo it unless the clamp was hit.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) setZoom(zoom_ * std::pow(1.15, steps));
  event->accept();
}

void ChatImagePreview::mousePressEvent(QMouseEvent* event) {
  dragFrom_ = event->position();
  event->accept();
}

void ChatImagePreview::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  if (zoom_ > 1.0) {
    pan_ += event->position() - dragFrom_;
    update();
  }
  // Updated even when nothing is panned, so the image does not jump if the zoom passes 1.0 during
  // a drag.
  dragFrom_ = event->position();
}

}  // namespace tesmo
