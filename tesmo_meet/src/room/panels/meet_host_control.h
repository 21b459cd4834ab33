#pragma once
// Host control: the room policy edited one field at a time (each change a one-field patch with
// the policy version the room holds; a conflict reloads the policy and says so), the whiteboard
// lock, and the host's recording and transcription toggles (start or stop with a fresh action id
// and the held capture version, retried once against the reloaded state after a conflict).
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/models/meet_capture_records.h"
#include "tesmo_meet/src/models/meet_policy.h"

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tesmo::meet {

class MeetRoomRoster;
class MeetRoomState;
class MeetRoomWhiteboard;

class MeetHostControlPanel : public QWidget {
  Q_OBJECT
 public:
  MeetHostControlPanel(MeetRoomState* state, MeetRoomRoster* roster, QWidget* parent = nullptr);
  void setWhiteboard(MeetRoomWhiteboard* whiteboard);

  // The viewer's rights.
  bool canManageWhiteboardPolicy() const;
  bool canOpenHostControl() const;
  bool canControlRecording() const;
  bool canControlTranscription() const;
  // The one-line summary of what host control holds now.
  QString summary() const;
  QString recordingLabel() const;
  QString transcriptionLabel() const;
  bool policyBusy() const { return policyBusy_; }
  bool recordingBusy() const { return recordingBusy_; }
  bool transcriptionBusy() const { return transcriptionBusy_; }
  // The keys of the rows shown, in order.
  QStringList rowKeys() const { return rowKeys_; }

  // A one-field change of the policy.
  QCoro::Task<void> setPolicyField(QString key, QJsonValue value);
  QCoro::Task<void> setWhiteboardLocked(bool locked);
  QCoro::Task<void> toggleRecording();
  QCoro::Task<void> toggleTranscription();

  // Asks for the spoken language before transcription starts: a code, or none when cancelled.
  // A dialog unless replaced (tests).
  void setLanguageChooser(std::function<QCoro::Task<std::optional<QString>>(QString preselected)> chooser) {
    chooseLanguage_ = std::move(chooser);
  }
  void refresh();

 Q_SIGNALS:
  void participantsRequested();
  void closeRequested();

 private:
  QString signature() const;
  void rebuildRows();
  QCoro::Task<void> changeField(MeetPolicyField field, QJsonValue value);
  // The capture request loop: the chooser picks the action against the current state (none:
  // nothing to do); one retry after a version conflict.
  QCoro::Task<void> runCapture(bool* busy, std::function<std::optional<MeetCaptureAction>()> choose,
                               std::optional<QString> language);

  QPointer<MeetRoomState> state_;
  QPointer<MeetRoomRoster> roster_;
  QPointer<MeetRoomWhiteboard> whiteboard_;
  QLabel* busyMark_ = nullptr;
  QLabel* summary_ = nullptr;
  QPushButton* record_ = nullptr;
  QPushButton* transcribe_ = nullptr;
  QWidget* rows_ = nullptr;
  QVBoxLayout* rowsLayout_ = nullptr;
  QString shownSignature_;
  QStringList rowKeys_;
  bool policyBusy_ = false;
  bool whiteboardLockBusy_ = false;
  bool recordingBusy_ = false;
  bool transcriptionBusy_ = false;
  std::function<QCoro::Task<std::optional<QString>>(QString)> chooseLanguage_;
};

}  // namespace tesmo::meet
