// Saving bytes the meeting made (an exported whiteboard) where the user picks.
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>

#include "tesmo_meet/src/core/meet_waker.h"
#include "tesmo_meet/src/core/tesmo_meet_attachment_delegate.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

namespace {

// The save question: the suggested name, the choice limited to its extension; deleted on close.
QFileDialog* saveDialog(const QString& suggestedName, QWidget* parent) {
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
  return dialog;
}

}  // namespace

void TesmoMeetAttachmentDelegate::saveBytes(QByteArray bytes, QString suggestedName, QWidget* parent,
                                            std::function<void()> failed) {
  QFileDialog* dialog = saveDialog(suggestedName, parent);
  // Cancelling writes nothing; a picked place gets the bytes, flushed.
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [bytes, failed](const QString& path) {
    QSaveFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size() && file.flush() &&
                         file.commit();
    if (!written && failed) failed();
  });
  dialog->open();
}

QCoro::Task<std::optional<QString>> TesmoMeetAttachmentDelegate::askWhereToSave(QString suggestedName, QWidget* parent) {
  QPointer<QFileDialog> dialog = saveDialog(suggestedName, parent);
  auto chosen = std::make_shared<std::optional<QString>>();
  QObject::connect(dialog, &QFileDialog::fileSelected, dialog, [chosen](const QString& path) {
    if (!path.isEmpty()) *chosen = path;
  });
  dialog->open();
  co_await meetNextSignal(dialog.data(), &QDialog::finished);
  co_return *chosen;
}

}  // namespace tesmo::meet
