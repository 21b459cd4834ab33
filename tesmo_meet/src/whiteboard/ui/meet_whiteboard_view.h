// The interactive shared whiteboard of a meeting: the board drawn through a camera, the text
// editor while typing, the toolbar over it and a status strip that tells the sync state. Mouse,
// stylus, touch and wheel input become drawing, selecting, erasing and text sessions and camera
// moves; the operations they produce go to the room through the submit callback. It never talks
// to the control plane itself, and everything it shows of the document comes from the room's
// whiteboard controller.
#pragma once

#include <QHash>
#include <QJsonObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/controllers/meet_whiteboard_controller.h"
#include "tesmo_meet/src/whiteboard/whiteboard_batch.h"
#include "tesmo_meet/src/whiteboard/whiteboard_camera.h"
#include "tesmo_meet/src/whiteboard/whiteboard_draft.h"
#include "tesmo_meet/src/whiteboard/whiteboard_eraser.h"
#include "tesmo_meet/src/whiteboard/whiteboard_layer.h"
#include "tesmo_meet/src/whiteboard/whiteboard_presence.h"
#include "tesmo_meet/src/whiteboard/whiteboard_select.h"
#include "tesmo_meet/src/whiteboard/whiteboard_text.h"
#include "tesmo_meet/src/whiteboard/whiteboard_tools.h"

class QDialog;
class QFrame;
class QKeyEvent;
class QLabel;
class QLineEdit;

namespace tesmo::meet {

class MeetWhiteboardView;
class MeetWhiteboardToolbar;
class MeetBoardTextEditor;

// What the room builds the surface with.
struct MeetWhiteboardViewInputs {
  QPointer<MeetWhiteboardController> controller;
  // The user may change the board; when false every pointer gesture pans.
  bool editable = true;
  // Passed to the toolbar (clear for everyone).
  bool canManage = false;
  // Posts one batch of operations; finishes when the post is done.
  std::function<QCoro::Task<void>(MeetBoardOperations)> submit;
  std::function<void()> undo;
  std::function<void()> redo;
  // Clears the board for everyone; finishes when done.
  std::function<QCoro::Task<void>()> clear;
  std::function<void()> close;
  // Absent when the room cannot save files.
  std::function<void()> exportBoard;
  // A present or stop-presenting request is in flight.
  bool presentingBusy = false;
  std::function<void()> togglePresent;
  // Relays one live-pen message; absent turns live pens off.
  std::function<void(const QJsonObject&)> presence;
};

// The board area: paints the document layer, what is in progress and the eraser nib, and hands
// every pointer, wheel and key event to the view.
class MeetWhiteboardCanvas : public QWidget {
  Q_OBJECT
 public:
  explicit MeetWhiteboardCanvas(MeetWhiteboardView* view);

  // What the last paint had to repaint of the document (for measuring).
  MeetBoardDocumentLayer::Repaint lastRepaint() const { return lastRepaint_; }
  // A repaint of the document is under way over several frames.
  bool repaintPending() const { return layer_.pending(); }
  // While the wheel zooms, frames show the document image scaled to the new camera; the
  // document is painted afresh once the wheel has rested this long.
  static constexpr int kZoomRestMs = 150;
  void zoomingByWheel();
  bool quickZoom() const { return quickZoom_; }

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void tabletEvent(QTabletEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  MeetWhiteboardView* view_;
  MeetBoardDocumentLayer layer_;
  MeetBoardDocumentLayer::Repaint lastRepaint_ = MeetBoardDocumentLayer::Repaint::none;
  bool quickZoom_ = false;
  QTimer* zoomRest_ = nullptr;
  // The next frame that goes on with a pending repaint is asked for.
  bool continuing_ = false;
};

// The pill over the board that tells the sync state (nothing while ready).
class MeetWhiteboardStatusStrip : public QWidget {
  Q_OBJECT
 public:
  explicit MeetWhiteboardStatusStrip(QWidget* parent);
  void setStatus(MeetWhiteboardStatus status);
  QString text() const;
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* icon_ = nullptr;
  QLabel* label_ = nullptr;
};

class MeetWhiteboardView : public QWidget {
  Q_OBJECT
 public:
  enum class Drag { none, draw, move, resize, erase, pan, multi };

  explicit MeetWhiteboardView(MeetWhiteboardViewInputs inputs, QWidget* parent = nullptr);
  ~MeetWhiteboardView() override;

  // The room rebuilds the surface with new inputs as its state changes.
  void setInputs(MeetWhiteboardViewInputs inputs);
  const MeetWhiteboardViewInputs& inputs() const { return inputs_; }

  const MeetBoardToolState& toolState() const { return tools_; }
  // The toolbars and pickers replace the tool state through this.
  void applyTools(const MeetBoardToolState& next);
  const MeetBoardCamera& camera() const { return camera_; }
  QSizeF viewSize() const { return viewSize_; }
  Drag drag() const { return drag_; }
  bool textOpen() const { return text_.isOpen(); }
  bool canUndo() const;
  bool canRedo() const;
  // Asks "Clear whiteboard?" and clears only on "Clear whiteboard".
  QCoro::Task<void> confirmClear();
  void zoom(double factor);
  void fit();

  MeetWhiteboardCanvas* canvas() const { return canvas_; }
  QLineEdit* textField() const { return textField_; }
  MeetWhiteboardStatusStrip* statusStrip() const { return status_; }
  MeetWhiteboardToolbar* toolbar() const { return toolbar_; }
  // The selected element's id, if any.
  std::optional<QString> selectedId() const { return select_.selectedId(); }

  // Pointer input as the canvas hands it over (local pixels of the canvas). `eraserEnd` is the
  // eraser end of a stylus; `pan` a press that pans whatever the tool (the middle button).
  void pointerDown(int id, QPointF local, bool pan, bool eraserEnd);
  void pointerMove(int id, QPointF local);
  void pointerUp(int id);
  void doubleTap(QPointF local);
  // A wheel turn: the scroll delta in pixels (positive is down and right), with its modifiers.
  void scroll(QPointF local, QPointF delta, Qt::KeyboardModifiers modifiers);
  // A trackpad pinch by that scale about the point.
  void scale(QPointF local, double factor);
  // The board's keys; whether the key was consumed.
  bool key(QKeyEvent* event, bool down);
  void hover(std::optional<QPointF> local);

 Q_SIGNALS:
  // Something the canvas shows changed.
  void repaintNeeded();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  friend class MeetWhiteboardCanvas;

  void controllerChanged();
  void refreshChrome();
  void layoutChrome();
  void setCamera(const MeetBoardCamera& camera);
  void updatePinch();
  void beginDraw(QPointF w);
  void extendDraft(QPointF w);
  void commitDraft();
  void abandonDraft();
  void beginSelect(QPointF l, QPointF w);
  void commitTransform();
  void deleteSelection();
  void eraseAt(QPointF l, QPointF w);
  void commitErase();
  void submit(MeetBoardOperations operations);
  QCoro::Task<void> submitInOrder(MeetBoardBatches batches);
  void beginText(QPointF w);
  void editExisting(const MeetBoardElement& element);
  void commitText();
  void cancelText();
  void placeTextEditor();
  double eraseRadius() const;
  MeetBoardPresenceSender& presence();
  void updateCursor();

  MeetWhiteboardViewInputs inputs_;
  MeetBoardToolState tools_ = MeetBoardToolState::boardStart();
  MeetBoardCamera camera_;
  QSizeF viewSize_;
  QHash<int, QPointF> pointers_;
  QList<int> pointerOrder_;
  Drag drag_ = Drag::none;
  MeetBoardDraftSession draft_;
  MeetBoardSelectSession select_;
  MeetBoardEraseSession erase_;
  MeetBoardTextSession text_;
  std::optional<QPointF> nib_;
  std::unique_ptr<MeetBoardPresenceSender> presence_;
  QPointF panAnchor_;
  bool spaceHeld_ = false;
  std::optional<double> pinchStartDistance_;
  QPointF pinchStartCentre_;
  MeetBoardCamera pinchStartCamera_;
  QPointer<QDialog> clearDialog_;

  MeetWhiteboardCanvas* canvas_ = nullptr;
  MeetBoardTextEditor* textCard_ = nullptr;
  QLineEdit* textField_ = nullptr;
  MeetWhiteboardToolbar* toolbar_ = nullptr;
  MeetWhiteboardStatusStrip* status_ = nullptr;
  QMetaObject::Connection controllerConnection_;
};

}  // namespace tesmo::meet
