#pragma once
// Picking what to share before a screen share starts: a dialog listing the screens and windows
// of an X11 display, each with a picture of what it shows now. A Wayland session, where X11
// capture sees nothing of the desktop, gets a clear message instead.
#include <QDialog>
#include <QList>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/media/meet_screen_sources.h"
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
  // Takes a picture of a source, fitted into the size (null when it cannot be read). Called on
  // a worker thread: it must not touch widgets.
  using Grabber = std::function<QImage(const QString& id, QSize bounds)>;
  // grab: the X11 grab when empty.
  MeetScreenSharePicker(const QList<MeetScreenSource>& sources, QWidget* parent, Grabber grab = {});
  // A grab still running finishes on its own; its picture is dropped, and no further one starts.
  ~MeetScreenSharePicker() override;

  // The chosen source's id, none while nothing is chosen.
  std::optional<QString> pickedId() const;
  // How many sources show their picture so far.
  int thumbnailsShown() const { return thumbnailsShown_; }

 private:
  // The sources' pictures are grabbed one after another on a worker thread (a window's picture
  // can take a while on a busy display) and shown as each arrives.
  void grabThumbnails(Grabber grab);
  void showThumbnail(int index, const QImage& picture);

  QList<MeetScreenSource> sources_;
  QListWidget* list_ = nullptr;
  QPushButton* share_ = nullptr;
  int thumbnailsShown_ = 0;
  // Set when the picker goes: the worker starts no further grab.
  std::shared_ptr<std::atomic_bool> closed_ = std::make_shared<std::atomic_bool>(false);
};

}  // namespace tesmo::meet
