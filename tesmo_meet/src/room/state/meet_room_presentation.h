#pragma once
// The room's side of presenting a file: the header's "Present file" action and the progress of
// its preparation (picking, uploading, preparing the pages, starting), presenting a file that is
// already a chat attachment after a confirmation, turning pages, stopping, the full-room mode,
// and the workspace that takes the stage's place while a file is presented. What everyone sees
// is the room's presentation (its controller); a page turn shows once the control plane agrees.
#include <QBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QObject>
#include <QPointer>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/room/stage/meet_presentation_workspace.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"

namespace tesmo::meet {

class MeetRoomWhiteboard;

class MeetRoomPresentation : public QObject {
  Q_OBJECT
 public:
  enum class Prep { picking, uploading, preparing, starting };
  // Picks a file to upload (the accepted extensions, comma separated); none when cancelled.
  using FilePicker = std::function<std::optional<QString>(const QString& accept)>;

  explicit MeetRoomPresentation(MeetRoomState* state, QObject* parent = nullptr);
  ~MeetRoomPresentation() override;

  void setFilePicker(FilePicker picker) { pickFile_ = std::move(picker); }

  bool available() const;
  std::optional<Prep> prep() const { return prep_; }
  bool prepBusy() const { return prep_.has_value(); }
  std::optional<double> prepProgress() const { return progress_; }
  // "Uploading 43%", "Preparing deck.pdf", "Starting presentation"; none when idle or picking.
  std::optional<QString> prepLabel() const;
  // The message for an asset that did not become ready.
  static QString prepFailure(const MeetFileAsset& asset);

  // A file is presented and its pages are known: the workspace shows.
  bool onScreen() const;
  bool fullscreen() const { return fullscreen_; }
  bool canNavigate() const;

  // Picks a file, uploads it and presents it.
  QCoro::Task<void> pickFile();
  // Presents a chat attachment of the meeting (after the user agrees).
  QCoro::Task<void> presentAttachment(MeetChatAttachment attachment);
  QCoro::Task<void> changePage(qint64 pageNumber);
  QCoro::Task<void> stop();
  void toggleFullscreen();

  MeetPresentationWorkspaceInputs workspaceInputs();

  // Marks on the presented page. Drawing: the presenter, the host, co-hosts, and everyone when
  // the presentation says so; managing (clear, who may draw): the first three only.
  bool canAnnotate() const;
  bool canManageAnnotations() const;
  const MeetBoardToolState& annotationTools() const { return tools_; }
  void setAnnotationTools(MeetBoardToolState tools);
  // Posts one batch of marks on the page shown; batches go out one after another.
  QCoro::Task<void> submitAnnotations(MeetBoardOperations operations);
  // undo, redo or clear (clear asks first).
  QCoro::Task<void> annotationAction(MeetAnnotationAction action);
  QCoro::Task<void> setAnnotationMode(MeetAnnotationMode mode);
  int ownBatches() const { return ownBatches_; }
  int undone() const { return undone_; }
  bool annotationBusy() const { return annotationBusy_; }
  // Batches queued or on their way.
  int pendingAnnotations() const { return int(annotationQueue_.size()) + (annotationPosting_ ? 1 : 0); }

  // Puts the workspace in the room body beside `stage` (shown instead of it and of the board
  // while a file is presented) and the header action before the last item of `header`.
  void attach(QBoxLayout* body, QWidget* stage, MeetRoomWhiteboard* whiteboard, QBoxLayout* header);
  MeetFilePresentationWorkspace* workspace() const { return workspace_; }
  QPushButton* headerButton() const { return button_; }
  QLabel* progressLabel() const { return progressLabel_; }

 Q_SIGNALS:
  void changed();
  // The full-room mode began or ended: the room hides or shows its header and controls.
  void fullscreenChanged(bool on);

 private:
  void setPrep(std::optional<Prep> prep, std::optional<double> progress = std::nullopt,
               std::optional<QString> name = std::nullopt);
  void clearPrep() { setPrep(std::nullopt); }
  void setFullscreen(bool on);
  QCoro::Task<bool> ask(QString prefix, QString title, QString text, QString yes);
  void report(const std::optional<QString>& message);
  void refreshView();
  void controllerChanged();
  QCoro::Task<void> drainAnnotations();

  QPointer<MeetRoomState> state_;
  FilePicker pickFile_;
  std::optional<Prep> prep_;
  std::optional<double> progress_;
  std::optional<QString> name_;
  bool fullscreen_ = false;
  QPointer<MeetFilePresentationWorkspace> workspace_;
  QPointer<QWidget> stage_;
  QPointer<MeetRoomWhiteboard> whiteboard_;
  QPointer<QPushButton> button_;
  QPointer<QWidget> progressBlock_;
  QPointer<QLabel> progressLabel_;
  QPointer<QProgressBar> progressBar_;
  MeetBoardToolState tools_ = MeetBoardToolState::slideStart();
  std::optional<MeetAnnotationTarget> target_;
  int ownBatches_ = 0;
  int undone_ = 0;
  bool annotationBusy_ = false;
  QList<std::pair<MeetAnnotationTarget, MeetBoardOperations>> annotationQueue_;
  bool annotationPosting_ = false;
};

}  // namespace tesmo::meet
