#pragma once
// Picking what to share before a screen share starts: a dialog listing the screens and windows
// of an X11 display, each with a picture of what it shows now. A Wayland session, where X11
// capture sees nothing of the desktop, gets a clear message instead.
#include <QDialog>
#include <QList>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/livekit/livekit_screen_sources.h"
#include "tesmo_meet/src/media/meet_local_media.h"

class QListWidget;
class QPushButton;

namespace tesmo::meet {

// What the user picked; none when the picker was cancelled, or when nothing can be shared here
// (`message` then says why).
struct MeetScreenSharePick {
  std::optional<MeetScreenShareSelection> selection;
  QString message;
};

// Asked by the room before a share starts and told when one ended.
class MeetScreenShareDelegate {
 public:
  virtual ~MeetScreenShareDelegate() = default;
  // Shows the picker over `context` (modal: a click outside does not close it).
  virtual QCoro::Task<MeetScreenSharePick> prepare(QWidget* context) = 0;
  // A share of this user ended (stopped from the room or the room was left).
  virtual QCoro::Task<void> finish() { co_return; }
};

// The program's delegate: the picker over an X11 display (empty: the one in $DISPLAY).
class MeetScreenSharePickerDelegate : public MeetScreenShareDelegate {
 public:
  explicit MeetScreenSharePickerDelegate(QString display = {}) : display_(std::move(display)) {}
  QCoro::Task<MeetScreenSharePick> prepare(QWidget* context) override;

 private:
  QString display_;
};

// Whether this desktop session runs Wayland (X11 capture cannot show its screens or windows).
bool meetWaylandSession();

class MeetScreenSharePicker : public QDialog {
  Q_OBJECT
 public:
  MeetScreenSharePicker(const QList<livekit::LkScreenSource>& sources, QWidget* parent);

  // The chosen source's id, none while nothing is chosen.
  std::optional<QString> pickedId() const;

 private:
  // The sources' pictures, one per turn of the event loop (the dialog shows at once).
  void loadNextThumbnail();

  QList<livekit::LkScreenSource> sources_;
  QListWidget* list_ = nullptr;
  QPushButton* share_ = nullptr;
  int nextThumbnail_ = 0;
};

}  // namespace tesmo::meet
