#pragma once
// Turns what the user drops on a meeting widget, or pastes into it with Ctrl+V, into the
// attachment delegate's transfers: dragging files over it sets the delegate's dragging flag, a
// drop reports the dropped files, and the paste chord reports the clipboard's files or its
// image. A pasted image is written into a private folder first. The key is never consumed, so a
// text field still pastes its text. A host may be switched off (the page it covers is not the
// one shown): it then leaves drags, drops and keys alone.
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTemporaryDir>
#include <QUrl>
#include <QWidget>
#include <memory>
#include <optional>

#include "tesmo_meet/src/rules/meet_file_review.h"

namespace tesmo::meet {

class TesmoMeetAttachmentDelegate;

class MeetFileDropHost : public QObject {
  Q_OBJECT
 public:
  // Watches target and the widgets inside it; pasted images go into pasteFolder, or into a
  // private folder of the host's own (removed with it) when none is given.
  MeetFileDropHost(QWidget* target, TesmoMeetAttachmentDelegate* delegate, QString pasteFolder = {});
  ~MeetFileDropHost() override;

  // A local file or folder as an incoming file (MIME type from its name unless given).
  static MeetIncomingFile describe(const QString& path, const QString& mime = {});
  // A dropped address: a local file as describe() has it; anything else keeps its name but has
  // no file behind it, so the upload refuses it as unreadable and sends nothing.
  static MeetIncomingFile describeUrl(const QUrl& url);
  // Writes pasted image bytes as "pasted.png" under folder; none when that fails.
  static std::optional<MeetIncomingFile> describeBytes(const QByteArray& bytes, const QString& folder);
  // Whether a host watches a widget around this one (a page-wide host covers what is inside).
  static bool covers(const QWidget* widget);

  bool enabled() const { return enabled_; }
  // Switching it off ends a drag under way (the dragging flag goes false on the next turn).
  void setEnabled(bool enabled);
  // Reads the clipboard and reports its files, or its image, as a paste.
  void readClipboard();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void watch(QWidget* widget);
  QString pasteFolder();
  // Files leave the watched widgets: the flag goes false unless a drag comes back in this turn.
  void dragLeft();

  QPointer<QWidget> target_;
  QPointer<TesmoMeetAttachmentDelegate> delegate_;
  QString pasteFolder_;
  std::unique_ptr<QTemporaryDir> ownFolder_;
  bool enabled_ = true;
  quint64 dragGeneration_ = 0;
};

}  // namespace tesmo::meet
