#pragma once
// Turns what the user drops on a meeting widget, or pastes into it with Ctrl+V, into the
// attachment delegate's transfers: dragging files over it sets the delegate's dragging flag, a
// drop reports the dropped files, and the paste chord reports the clipboard's files or its
// image. A pasted image is written into the given private folder first. The key is never
// consumed, so a text field still pastes its text.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "tesmo_meet/src/rules/meet_file_review.h"

namespace tesmo::meet {

class TesmoMeetAttachmentDelegate;

class MeetFileDropHost : public QObject {
  Q_OBJECT
 public:
  // Watches target and the widgets inside it; pasted images go into pasteFolder.
  MeetFileDropHost(QWidget* target, TesmoMeetAttachmentDelegate* delegate, QString pasteFolder);
  ~MeetFileDropHost() override;

  // A local file or folder as an incoming file (MIME type from its name unless given).
  static MeetIncomingFile describe(const QString& path, const QString& mime = {});
  // Writes pasted image bytes as "pasted.png" under folder; none when that fails.
  static std::optional<MeetIncomingFile> describeBytes(const QByteArray& bytes, const QString& folder);
  // Reads the clipboard and reports its files, or its image, as a paste.
  void readClipboard();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QWidget* widget);

  QPointer<QWidget> target_;
  QPointer<TesmoMeetAttachmentDelegate> delegate_;
  QString pasteFolder_;
};

}  // namespace tesmo::meet
