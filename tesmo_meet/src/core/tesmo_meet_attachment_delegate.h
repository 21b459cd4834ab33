#pragma once
// The desktop's side of meeting attachments (file pick, upload, save, drop and paste): its own
// HTTP client, a stream of dropped or pasted files and the dragging flag.
#include <QNetworkAccessManager>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/rules/meet_file_review.h"

namespace tesmo::meet {

class TesmoMeetAttachmentDelegate : public QObject {
  Q_OBJECT
 public:
  TesmoMeetAttachmentDelegate();
  ~TesmoMeetAttachmentDelegate() override;

  // Closes both streams and the HTTP client; a second call does nothing.
  QCoro::Task<void> dispose();
  bool isDisposed() const { return disposed_; }

  bool dragging() const { return dragging_; }
  // Sets the dragging flag; announced on draggingChanged when it changes. Ignored once disposed.
  void setDragging(bool value);
  // Announces files dropped on or pasted into the meeting. Ignored once disposed.
  void reportTransfer(const MeetFileTransfer& transfer);
  // Whether anything listens to the transfers (a meeting's chat that takes files).
  bool watchingTransfers() const;

  // Asks where to save a file of that suggested name (the choice limited to its extension) and
  // writes the bytes there; nothing when the user cancels; `failed` when the file cannot be
  // written. The question is a window of `parent` when given.
  void saveBytes(QByteArray bytes, QString suggestedName, QWidget* parent = nullptr,
                 std::function<void()> failed = {});
  // The same question alone, for a download that is then written there as it comes: the chosen
  // path, or none when the user cancels.
  QCoro::Task<std::optional<QString>> askWhereToSave(QString suggestedName, QWidget* parent = nullptr);

  // The HTTP client of uploads and downloads; none once disposed.
  QNetworkAccessManager* network() const { return network_; }

 Q_SIGNALS:
  void fileTransfers(const tesmo::meet::MeetFileTransfer& transfer);
  void draggingChanged(bool dragging);

 private:
  QPointer<QNetworkAccessManager> network_;
  bool disposed_ = false;
  bool dragging_ = false;
};

}  // namespace tesmo::meet
