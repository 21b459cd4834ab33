// Saving bytes the meeting made (an exported whiteboard) where the user picks.
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>

#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

void TesmoMeetAttachmentDelegate::saveBytes(QByteArray bytes, QString suggestedName, QWidget* parent,
                                            std::function<void()> failed) {
  auto* dialog = new QFileDialog(parent, meetText("Save"), suggestedName);
  dialog->setObjectName(QStringLiteral("meetSaveDialog"));
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setAcceptMode(QFileDialog::AcceptSave);
  dialog->setFileMode(QFileDialog::AnyFile);
  dialog->selectFile(suggestedName);
  const QString extension = QFileInfo(suggestedName).suffix();
  if (!extension.isEmpty()) {
    dialog->setNameFilter(QStringLiteral("*.") + extension);
    dialog->setDefaultSuffix(extension);
  }
  // Cancelling writes nothing; a picked place gets the bytes, flushed.
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [bytes, failed](const QString& path) {
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
                         file.commit();
    if (!written && failed) failed();
  });
  dialog->open();
}

}  // namespace tesmo::meet
