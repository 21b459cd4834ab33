#pragma once
// Drawing over one page of a presented file: the page's committed marks and the others' live
// pens, painted transparently so the page shows through, and, for a viewer who may annotate,
// strokes, shapes, the eraser, texts typed in place, and selecting a mark to move, resize or
// delete it, each finished change handed to the owner as one batch of whiteboard operations. The camera is fixed to the page (the workspace zooms
// the whole page); with the pan tool, or for a viewer who may not annotate, pointer events pass
// through to the page beneath.
#include <QFrame>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

#include "tesmo_meet/src/models/meet_presentation_records.h"
#include "tesmo_meet/src/whiteboard/ui/meet_tool_rail.h"
#include "tesmo_meet/src/whiteboard/whiteboard_batch.h"
#include "tesmo_meet/src/whiteboard/whiteboard_camera.h"
#include "tesmo_meet/src/whiteboard/whiteboard_draft.h"
#include "tesmo_meet/src/whiteboard/whiteboard_eraser.h"
#include "tesmo_meet/src/whiteboard/whiteboard_layer.h"
#include "tesmo_meet/src/whiteboard/whiteboard_presence.h"
#include "tesmo_meet/src/whiteboard/whiteboard_select.h"
#include "tesmo_meet/src/whiteboard/whiteboard_text.h"
#include "tesmo_meet/src/whiteboard/whiteboard_tools.h"

class QToolButton;
class QLabel;
class QLineEdit;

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

class MeetBoardTextEditor;

class MeetPresentationAnnotationLayer : public QWidget {
  Q_OBJECT
 public:
  enum class Drag { none, draw, erase, move, resize };

  explicit MeetPresentationAnnotationLayer(QWidget* parent = nullptr);
  ~MeetPresentationAnnotationLayer() override;

  void setInputs(MeetAnnotationLayerInputs inputs);
  const MeetAnnotationLayerInputs& inputs() const { return in_; }
  // The viewer draws here now (else every pointer event goes to the page beneath).
  bool active() const;
  Drag drag() const { return drag_; }
  // The committed marks of the page, parsed once per version.
  const MeetBoardElements& committed() const;
  // The others' pens (the viewer's own echo left out).
  QList<MeetWhiteboardPresence> otherPens() const;
  // The selected mark's id, if any.
  std::optional<QString> selectedId() const { return select_.selectedId(); }
  bool textOpen() const { return text_.isOpen(); }
  // The in-place text field (null until a text was first opened).
  QLineEdit* textField() const;
  // Presses on these widgets do not count as presses outside an open text (the toolbar).
  void setTapGroup(QList<QPointer<QWidget>> widgets) { tapGroup_ = std::move(widgets); }

 Q_SIGNALS:
  // A text edit opened (true) or closed (false): the owner's page keys stand aside meanwhile.
  void editingChanged(bool editing);
  // Editing an existing text asks for the text tool.
  void toolRequested(tesmo::meet::MeetBoardTool tool);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  MeetBoardCamera camera() const;
  QPointF world(QPointF local) const;
  double eraseRadius() const;
  void begin(QPointF local);
  void extend(QPointF local);
  void end();
  void eraseAt(QPointF local);
  void reset();
  void submit(const MeetBoardOperations& operations);
  void beginText(QPointF world);
  void editExisting(const MeetBoardElement& element);
  void commitText();
  void cancelText();
  void closeText();
  void openEditor(const QString& text);
  void placeEditor();
  void notifyEditing(bool editing);

  MeetAnnotationLayerInputs in_;
  MeetBoardDraftSession draft_;
  MeetBoardSelectSession select_;
  MeetBoardEraseSession erase_;
  MeetBoardTextSession text_;
  std::optional<MeetBoardPresenceSender> presence_;
  std::optional<QPointF> pointer_;
  Drag drag_ = Drag::none;
  MeetBoardTextEditor* editor_ = nullptr;
  QList<QPointer<QWidget>> tapGroup_;
  qint64 committedVersion_ = -1;
  // The page's marks kept in an image, repainted within a frame's budget.
  MeetBoardDocumentLayer marks_;
  bool continuing_ = false;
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
// who manage the page), and the zoom; on dark, wrapped into further columns when the page is too
// short for it. It holds no state: every choice is a signal.
class MeetPresentationAnnotationToolbar : public QFrame {
  Q_OBJECT
 public:
  explicit MeetPresentationAnnotationToolbar(QWidget* parent = nullptr);
  void setInputs(const MeetAnnotationToolbarInputs& inputs);
  const MeetAnnotationToolbarInputs& inputs() const { return in_; }
  // The button with that tooltip, if shown.
  QToolButton* button(const QString& label) const;
  QString zoomText() const;
  // The rail's size when it may be at most that tall (its columns side by side).
  QSize railSizeFor(int maxHeight) const;
  // The columns as laid out now (tests and pictures).
  int columnCount() const;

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

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  void rebuild();
  QToolButton* add(const QString& label, const QString& glyph, bool enabled, bool checked = false,
                   const QString& icon = QString());
  void rule();

  MeetAnnotationToolbarInputs in_;
  bool built_ = false;
  QList<MeetRailItem> items_;
  QLabel* zoomLabel_ = nullptr;
};

}  // namespace tesmo::meet
