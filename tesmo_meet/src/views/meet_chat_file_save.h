#pragma once
// Saving a file of a meeting's chat where the user chooses, for the room's chat and a finished
// meeting's chat alike: the control plane hands out the file's link, the save dialog suggests
// the file's name as a base name only (a name from the server picks no folder), and the file is
// written there as it comes, through a temporary file that takes its place only once whole.
// While it comes, a strip over the host's foot shows its name, how far it is and "Cancel".
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/core/meet_api_service.h"
#include "tesmo_meet/src/core/meet_attachment_transfer.h"
#include "tesmo_meet/src/core/meet_credential_provider.h"
#include "tesmo_meet/src/models/meet_chat_records.h"

class QWidget;

namespace tesmo::meet {

class TesmoMeetAttachmentDelegate;

class MeetChatFileSaver : public QObject {
  Q_OBJECT
 public:
  // The strips show over the widget `over` answers (asked at each use), their lowest edge
  // `footRoom` pixels above its bottom.
  MeetChatFileSaver(std::function<QWidget*()> over, int footRoom, QObject* parent);
  // A download still on its way stops; its partial file goes.
  ~MeetChatFileSaver() override;

  // Asks where to save (the suggested base name); the path, or none. The system's save dialog
  // unless replaced (tests).
  void setSavePicker(std::function<std::optional<QString>(const QString& suggested)> picker) {
    pickSave_ = std::move(picker);
  }

  // "Download attachment?" over `parent` (the dialog "meetChatAttachmentDialog", its yes button
  // "meetChatAttachmentConfirm"); true only when the user agreed.
  static QCoro::Task<bool> confirm(QWidget* parent, MeetChatAttachment attachment);

  // The file's link (with `auth` for that meeting), where to save it, then the download. The
  // words for the user when it failed; none when it was saved or the user cancelled.
  static QCoro::Task<std::optional<QString>> save(QPointer<MeetChatFileSaver> self, MeetApiService api,
                                                  MeetHostAuth auth, QString meetingId, MeetChatAttachment attachment,
                                                  QPointer<TesmoMeetAttachmentDelegate> delegate);

  // The downloads on their way, one strip each, newest last.
  QList<QWidget*> strips() const;

 private:
  QWidget* addStrip(const QString& name, std::shared_ptr<MeetTransferCancel> cancel);
  void place();

  std::function<QWidget*()> over_;
  int footRoom_ = 0;
  std::function<std::optional<QString>(const QString&)> pickSave_;
  QList<std::pair<QPointer<QWidget>, std::shared_ptr<MeetTransferCancel>>> downloads_;
};

}  // namespace tesmo::meet
