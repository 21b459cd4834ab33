#pragma once
// Drawing over one page of a presented file: the page's committed marks and the others' live
// pens, painted transparently so the page shows through, and, for a viewer who may annotate
// with a drawing tool, strokes, shapes and the eraser, each finished change handed to the owner
// as one batch of whiteboard operations. The camera is fixed to the page (the workspace zooms
// the whole page); with the pan tool, or for a viewer who may not annotate, pointer events pass
// through to the page beneath.
#include <QFrame>
#include <QWidget>
#include <functional>
#include <optional>

#include "tesmo_meet/src/models/meet_presentation_records.h"
#include "tesmo_meet/src/whiteboard/whiteboard_batch.h"
#include "tesmo_meet/src/whiteboard/whiteboard_camera.h"
#include "tesmo_meet/src/whiteboard/whiteboard_draft.h"
#include "tesmo_meet/src/whiteboard/whiteboard_eraser.h"
#include "tesmo_meet/src/whiteboard/whiteboard_presence.h"
#include "tesmo_meet/src/whiteboard/whiteboard_tools.h"

class QToolButton;
class QLabel;

namespace tesmo::meet {

struct MeetAnnotationLayerInputs {
  MeetPresentationAnnotations annotations;
  MeetBoardToolState tools = MeetBoardToolState::slideStart();
  bool editable = false;
  std::function<void(MeetBoardOperations)> onSubmit;
  double aspectRatio = 16.0 / 9.0;
  QList<MeetWhiteboardPresence> pens;
  QString participantId;
  std::function<void(const QJsonObject&)> onPresence;  // none: the live pen is not relayed
};

class MeetPresentationAnnotationLayer : public QWidget {
  Q_OBJECT
 public:
  enum class Drag { none, draw, erase };

  explicit MeetPresentationAnnotationLayer(QWidget* parent = nullptr);

  void setInputs(MeetAnnotationLayerInputs inputs);
  const MeetAnnotationLayerInputs& inputs() const { return in_; }
  // The viewer draws here now (else every pointer event goes to the page beneath).
  bool active() const;
  Drag drag() const { return drag_; }
  // The committed marks of the page, parsed once per version.
  const MeetBoardElements& committed() const;
  // The others' pens (the viewer's own echo left out).
  QList<MeetWhiteboardPresence> otherPens() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  MeetBoardCamera camera() const;
  QPointF world(QPointF local) const;
  double eraseRadius() const;
  void begin(QPointF local);
  void extend(QPointF local);
  void end();
  void eraseAt(QPointF local);
  void reset();

  MeetAnnotationLayerInputs in_;
  MeetBoardDraftSession draft_;
  MeetBoardEraseSession erase_;
  std::optional<MeetBoardPresenceSender> presence_;
  std::optional<QPointF> pointer_;
  Drag drag_ = Drag::none;
};

struct MeetAnnotationToolbarInputs {
  MeetBoardToolState tools = MeetBoardToolState::slideStart();
  bool canDraw = false;
  bool canUndo = false;
  bool canRedo = false;
  std::optional<MeetAnnotationMode> mode;  // given only to those who manage the page's marks
  bool canClear = false;
  bool busy = false;
  std::optional<double> zoom;  // none: no page is shown
};

// The rail of tools over a presented page: the drawing tools, the "View" (pan) tool, colour and
// size, undo and redo of the viewer's own marks, clearing the page and who may draw (for those
// who manage the page), and the zoom. It holds no state: every choice is a signal.
class MeetPresentationAnnotationToolbar : public QFrame {
  Q_OBJECT
 public:
  explicit MeetPresentationAnnotationToolbar(QWidget* parent = nullptr);
  void setInputs(const MeetAnnotationToolbarInputs& inputs);
  const MeetAnnotationToolbarInputs& inputs() const { return in_; }
  // The button with that tooltip, if shown.
  QToolButton* button(const QString& label) const;
  QString zoomText() const;

 Q_SIGNALS:
  void toolChosen(tesmo::meet::MeetBoardTool tool);
  void colorChosen(QRgb color);
  void widthChosen(double width);
  void undo();
  void redo();
  void clear();
  void modeChosen(tesmo::meet::MeetAnnotationMode mode);
  void zoomIn();
  void zoomOut();
  void fit();

 private:
  void rebuild();
  QToolButton* add(const QString& label, const QString& glyph, bool enabled, bool checked = false);

  MeetAnnotationToolbarInputs in_;
  bool built_ = false;
  QList<QWidget*> items_;
  QLabel* zoomLabel_ = nullptr;
};

}  // namespace tesmo::meet
