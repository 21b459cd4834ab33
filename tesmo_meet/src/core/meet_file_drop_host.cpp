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

#include "platform/log.h"
#include "tesmo_meet/src/core/meet_attachment_transfer.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"

namespace tesmo::meet {

MeetFileDropHost::MeetFileDropHost(QWidget* target, TesmoMeetAttachmentDelegate* delegate, QString pasteFolder)
    : QObject(target), target_(target), delegate_(delegate), pasteFolder_(std::move(pasteFolder)) {
  target->setAcceptDrops(true);
  watch(target);
}

MeetFileDropHost::~MeetFileDropHost() {
  if (delegate_) delegate_->setDragging(false);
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
  if (!delegate_) return;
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
    if (auto staged = describeBytes(png, pasteFolder_)) files << *staged;
  }
  if (!files.isEmpty()) delegate_->reportTransfer({MeetFileTransferKind::paste, files});
}

bool MeetFileDropHost::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::ChildAdded: {
      // Widgets made later (banners, dialogs' owners) are watched too.
      auto* child = static_cast<QChildEvent*>(event)->child();
      if (child->isWidgetType()) watch(static_cast<QWidget*>(child));
      break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(event);
      if (!drag->mimeData() || !drag->mimeData()->hasUrls()) break;
      drag->acceptProposedAction();
      if (delegate_) delegate_->setDragging(true);
      return true;
    }
    case QEvent::DragLeave:
      if (watched == target_ && delegate_) delegate_->setDragging(false);
      break;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      if (!drop->mimeData() || !drop->mimeData()->hasUrls()) break;
      drop->acceptProposedAction();
      if (!delegate_) return true;
      delegate_->setDragging(false);
      QList<MeetIncomingFile> files;
      for (const QUrl& url : drop->mimeData()->urls())
        if (url.isLocalFile()) files << describe(url.toLocalFile());
      if (!files.isEmpty()) delegate_->reportTransfer({MeetFileTransferKind::drop, files});
      return true;
    }
    case QEvent::KeyPress: {
      auto* key = static_cast<QKeyEvent*>(event);
      // Seen by every watched widget on the way up: handled once, where it arrives first.
      if (key->key() == Qt::Key_V && (key->modifiers() & Qt::ControlModifier) && watched == QApplication::focusWidget())
        readClipboard();
      break;
    }
    default:
      break;
  }
  return false;
}

}  // namespace tesmo::meet
