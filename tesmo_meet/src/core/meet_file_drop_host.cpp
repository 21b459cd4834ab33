#include "tesmo_meet/src/core/meet_file_drop_host.h"

#include <QBuffer>
#include <QChildEvent>
#include <QClipboard>
#include <QDateTime>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMimeData>
#include <QSaveFile>
#include <QTimer>

#include "platform/log.h"
#include "tesmo_meet/src/core/meet_attachment_transfer.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"

namespace tesmo::meet {

namespace {

// Whether a drag or drop is one for the host: addresses of files, at least one of them local,
// or anything with addresses while a chat listens (a chat says why it cannot take the rest).
// Addresses alone with nobody listening stay with the widget under the pointer (a web link
// dropped into a text field).
bool takesDrag(const QMimeData* data, const TesmoMeetAttachmentDelegate* delegate) {
  if (!data || !data->hasUrls()) return false;
  if (delegate && delegate->watchingTransfers()) return true;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) return true;
  return false;
}

}  // namespace

MeetFileDropHost::MeetFileDropHost(QWidget* target, TesmoMeetAttachmentDelegate* delegate, QString pasteFolder)
    : QObject(target), target_(target), delegate_(delegate), pasteFolder_(std::move(pasteFolder)) {
  target->setAcceptDrops(true);
  watch(target);
}

MeetFileDropHost::~MeetFileDropHost() {
  if (delegate_) delegate_->setDragging(false);
}

bool MeetFileDropHost::covers(const QWidget* widget) {
  for (const QWidget* w = widget ? widget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (w->findChild<MeetFileDropHost*>(QString(), Qt::FindDirectChildrenOnly)) return true;
  return false;
}

void MeetFileDropHost::setEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  if (enabled) return;
  ++dragGeneration_;
  QPointer<TesmoMeetAttachmentDelegate> delegate(delegate_);
  QTimer::singleShot(0, this, [delegate] {
    if (delegate) delegate->setDragging(false);
  });
}

void MeetFileDropHost::dragLeft() {
  const quint64 generation = ++dragGeneration_;
  // Not called once the host is gone.
  QTimer::singleShot(0, this, [this, generation] {
    if (dragGeneration_ == generation && delegate_) delegate_->setDragging(false);
  });
}

QString MeetFileDropHost::pasteFolder() {
  if (!pasteFolder_.isEmpty()) return pasteFolder_;
  if (!ownFolder_) {
    ownFolder_ = std::make_unique<QTemporaryDir>(QDir::tempPath() + QStringLiteral("/tesmo-meet-paste-XXXXXX"));
    if (ownFolder_->isValid())
      QFile::setPermissions(ownFolder_->path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  }
  return ownFolder_->isValid() ? ownFolder_->path() : QString();
}

void MeetFileDropHost::watch(QWidget* widget) {
  widget->installEventFilter(this);
  for (QWidget* child : widget->findChildren<QWidget*>()) child->installEventFilter(this);
}

MeetIncomingFile MeetFileDropHost::describe(const QString& path, const QString& mime) {
  const QFileInfo info(path);
  MeetIncomingFile file;
  file.isDirectory = info.isDir();
  file.size = file.isDirectory ? 0 : std::max<qint64>(0, info.size());
  const QString type = mime.isEmpty() ? meetMimeForName(info.fileName()) : mime;
  file.name = meetIncomingFileName(type, info.fileName());
  if (!file.isDirectory) file.handle = info.absoluteFilePath();
  return file;
}

MeetIncomingFile MeetFileDropHost::describeUrl(const QUrl& url) {
  if (url.isLocalFile()) return describe(url.toLocalFile());
  MeetIncomingFile file;
  file.name = meetIncomingFileName(QString(), url.fileName());
  return file;
}

std::optional<MeetIncomingFile> MeetFileDropHost::describeBytes(const QByteArray& bytes, const QString& folder) {
  const QString name = meetIncomingFileName(QStringLiteral("image/png"), QString());
  const QString path = folder + QStringLiteral("/tesmo-meet-paste-") +
                       QString::number(QDateTime::currentMSecsSinceEpoch() * 1000) + QLatin1Char('-') + name;
  QSaveFile out(path);
  if (folder.isEmpty() || !out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
    platform::logLine(QStringLiteral("Meet"), QStringLiteral("Meet: could not stage a pasted file: ") + out.errorString());
    return std::nullopt;
  }
  QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
  MeetIncomingFile file;
  file.name = name;
  file.size = bytes.size();
  file.handle = path;
  return file;
}

void MeetFileDropHost::readClipboard() {
  // Nothing that listens, nothing read: a paste on a page without a chat leaves the clipboard be.
  if (!delegate_ || !delegate_->watchingTransfers()) return;
  const QMimeData* data = QApplication::clipboard()->mimeData();
  if (!data) return;
  QList<MeetIncomingFile> files;
  for (const QUrl& url : data->urls())
    if (url.isLocalFile()) files << describe(url.toLocalFile());
  if (files.isEmpty() && data->hasImage()) {
    const QImage image = qvariant_cast<QImage>(data->imageData());
    if (image.isNull()) return;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG")) return;
    if (auto staged = describeBytes(png, pasteFolder())) files << *staged;
  }
  if (!files.isEmpty()) delegate_->reportTransfer({MeetFileTransferKind::paste, files});
}

bool MeetFileDropHost::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded: {
      // Widgets made later (rooms, panels, banners) are watched too.
      auto* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) watch(static_cast<QWidget*>(child));
      break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (!enabled_ || !takesDrag(drag->mimeData(), delegate_)) break;
      drag->acceptProposedAction();
      ++dragGeneration_;
      if (delegate_) delegate_->setDragging(true);
      return true;
    }
    case QEvent::DragLeave:
      // Moving from one watched widget to another leaves one and enters the next in the same
      // turn; only leaving them all ends the drag.
      if (delegate_ && delegate_->dragging()) dragLeft();
      break;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!enabled_ || !takesDrag(drop->mimeData(), delegate_)) break;
      drop->acceptProposedAction();
      ++dragGeneration_;
      if (!delegate_) return true;
      delegate_->setDragging(false);
      QList<MeetIncomingFile> files;
      for (const QUrl& url : drop->mimeData()->urls()) files << describeUrl(url);
      if (!files.isEmpty()) delegate_->reportTransfer({MeetFileTransferKind::drop, files});
      return true;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Seen by every watched widget on the way up: handled once, where it arrives first.
      if (enabled_ && key->key() == Qt::Key_V && (key->modifiers() & Qt::ControlModifier) &&
          watched == QApplication::focusWidget())
        readClipboard();
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace tesmo::meet
