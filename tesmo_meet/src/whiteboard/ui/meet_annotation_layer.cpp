/*
 * Lets a participant draw over a presented page, and offers the toolbar for it. The layer takes
 * the committed document, the tools and the rights from setInputs; a gesture builds a draft,
 * selection, sweep or text in its helper, and the result leaves as operations through the submit
 * callback. Mouse events run through begin, extend and end, with drag_ saying which helper is at
 * work. The toolbar likewise goes by its last inputs: it rebuilds its buttons when they change and
 * reports choices as signals, so the owner has to feed a choice back.
 */
#include "tesmo_meet/src/whiteboard/ui/meet_annotation_layer.h"

#include <QTimer>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <cmath>

#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_icons.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/whiteboard/ui/meet_board_pickers.h"
#include "tesmo_meet/src/whiteboard/ui/meet_board_text_editor.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_toolbar.h"
#include "tesmo_meet/src/whiteboard/whiteboard_geometry.h"
#include "tesmo_meet/src/whiteboard/whiteboard_painter.h"

namespace tesmo::meet {
namespace {

// The tools whose press starts a draft stroke or shape; select, eraser, text and pan are handled
// apart or start nothing.
bool drawingTool(MeetBoardTool tool) {
  switch (tool) {
    case MeetBoardTool::pen:
    case MeetBoardTool::highlighter:
    case MeetBoardTool::line:
    case MeetBoardTool::arrow:
    case MeetBoardTool::rectangle:
    case MeetBoardTool::ellipse:
      return true;
    default:
      return false;
  }
}

}  // namespace

// ----- the layer -----

MeetPresentationAnnotationLayer::MeetPresentationAnnotationLayer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetAnnotationLayer"));
  setAttribute(Qt::WA_TranslucentBackground);
  setMouseTracking(true);
  setFocusPolicy(Qt::ClickFocus);
  // Sets the cursor and the mouse attribute from default inputs, so both fit the state before the
  // owner's first call.
  setInputs({});
}

MeetPresentationAnnotationLayer::~MeetPresentationAnnotationLayer() {
  // Gestures in progress are dropped without posting.
  qApp->removeEventFilter(this);
}

// Takes the owner's new state and settles what it upsets. The old tools are kept aside to see what
// changed, and in_ is replaced before anything else runs, since reset() and the later steps read
// it.
void MeetPresentationAnnotationLayer::setInputs(MeetAnnotationLayerInputs inputs) {
  const bool pageChanged =
      inputs.annotations.assetId != in_.annotations.assetId || inputs.annotations.pageNumber != in_.annotations.pageNumber;
  const bool lostRight = in_.editable && !inputs.editable;
  const MeetBoardToolState old = in_.tools;
  in_ = std::move(inputs);
  // Another page, or the right to draw gone: what was under way is dropped.
  if (pageChanged || lostRight) reset();
  if (in_.annotations.version != committedVersion_) {
    committedVersion_ = in_.annotations.version;
    // The selected mark may be gone from the new document; a selection must not outlive it.
    select_.pruneMissing(committed());
  }
  if (in_.tools.tool != old.tool) {
    if (in_.tools.tool != MeetBoardTool::select) select_.clear();
    // A text open when another tool is chosen is kept, once this turn is over.
    if (in_.tools.tool != MeetBoardTool::text && text_.isOpen()) {
      QMetaObject::invokeMethod(this, [this] { commitText(); }, Qt::QueuedConnection);
    }
  }
  // Only a fresh choice restyles the open text. The revisions tell a choice from other inputs,
  // which leave a text opened for editing in its own colour and size, and an eraser width is not
  // taken for a text size.
  if (text_.isOpen()) {
    std::optional<QRgb> color;
    std::optional<double> width;
    if (in_.tools.colorRevision != old.colorRevision) color = in_.tools.pickedColor.value_or(kMeetBoardDefaultColor);
    if (in_.tools.widthRevision != old.widthRevision && in_.tools.tool != MeetBoardTool::eraser) {
      width = in_.tools.widthOf(MeetBoardTool::text);
    }
    if (color || width) {
      text_.restyle(color, width);
      placeEditor();
    }
  }
  // While nothing may be drawn, or with the pan tool, the mouse goes through to what lies beneath.
  setAttribute(Qt::WA_TransparentForMouseEvents, !active());
  switch (in_.tools.tool) {
    case MeetBoardTool::select: setCursor(Qt::ArrowCursor); break;
    case MeetBoardTool::text: setCursor(Qt::IBeamCursor); break;
    default: setCursor(active() ? Qt::CrossCursor : Qt::ArrowCursor); break;
  }
  update();
}

// Drops each kind of gesture without posting operations. A presence gesture under way is ended
// without a last point, so that it isn't left open for a stroke that will not come.
void MeetPresentationAnnotationLayer::reset() {
  draft_.abandon();
  select_.clear();
  erase_.reset();
  if (presence_ && presence_->gestureId()) presence_->end(in_.tools, std::nullopt);
  closeText();
  pointer_.reset();
  drag_ = Drag::none;
}

bool MeetPresentationAnnotationLayer::active() const { return in_.editable && in_.tools.tool != MeetBoardTool::pan; }

const MeetBoardElements& MeetPresentationAnnotationLayer::committed() const { return in_.annotations.document.elements(); }

// The pens to paint: the participant's own is left out, because the draft already shows that
// stroke here. Without an id there is nothing to compare, and all pens are returned.
QList<MeetWhiteboardPresence> MeetPresentationAnnotationLayer::otherPens() const {
  if (in_.participantId.isEmpty()) return in_.pens;
  QList<MeetWhiteboardPresence> others;
  for (const MeetWhiteboardPresence& pen : in_.pens)
    if (pen.participantId != in_.participantId) others.append(pen);
  return others;
}

QLineEdit* MeetPresentationAnnotationLayer::textField() const { return editor_ ? editor_->field() : nullptr; }

// Built anew on each call, with the aspect ratio as its one varying input; painting and hit
// testing thus use the same mapping.
MeetBoardCamera MeetPresentationAnnotationLayer::camera() const { return MeetBoardCamera(1, QPointF(), in_.aspectRatio); }

// Clamped to the page, so strokes, new texts and drags of a selection get only points on it;
// erasing and double clicks convert without the clamp.
QPointF MeetPresentationAnnotationLayer::world(QPointF local) const {
  return meetBoardClampWorld(camera().worldFromLocal(local, size()));
}

// The eraser's reach in board units: a width of 4 asks worldTolerance for 24. The sweep and the
// painted nib both use it, so what is shown is what rubs.
double MeetPresentationAnnotationLayer::eraseRadius() const {
  return camera().worldTolerance(size(), 6 * in_.tools.widthOf(MeetBoardTool::eraser));
}

// Paints in three layers: the committed marks from a cached image, then the overlay with what is
// moving or live, then the eraser's nib. A mark whose moving copy or remaining pieces the overlay
// draws is hidden in the first layer, or it would show twice.
void MeetPresentationAnnotationLayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const MeetBoardElements& elements = committed();
  MeetBoardDocumentPainter document;
  document.elements = elements;
  // A negative version becomes 0 first; cast straight to unsigned, -1 would be the largest number
  // there is.
  document.version = quint64(std::max<qint64>(0, in_.annotations.version));
  document.camera = camera();
  document.hiddenIds = erase_.hidden();
  // The moving copy is drawn by the overlay instead.
  if (select_.selectedId() && (drag_ == Drag::move || drag_ == Drag::resize)) document.hiddenIds.insert(*select_.selectedId());
  document.transparent = true;
  // Kept in an image and brought up to date within a frame's share of time: many marks are
  // painted over several frames, the window's other events handled in between.
  marks_.update(document, size(), devicePixelRatioF(), MeetBoardDocumentLayer::kFrameBudgetMs);
  marks_.draw(p);
  // The flag lets one timer wait at a time; without it each repaint that comes in between would
  // add another.
  if (marks_.pending() && !continuing_) {
    continuing_ = true;
    QTimer::singleShot(0, this, [this] {
      continuing_ = false;
      update();
    });
  }
  MeetBoardOverlayPainter overlay;
  overlay.camera = camera();
  overlay.pens = otherPens();
  overlay.draft = draft_.preview() ? draft_.preview() : select_.preview();
  if (!erase_.isEmpty()) overlay.fragments = erase_.fragments(elements);
  const std::optional<MeetBoardElement> selected = select_.selectionIn(elements);
  if (!overlay.draft) overlay.selected = selected;
  // A selected text gets no handles: its size is set by the text tool's width.
  overlay.handles = in_.tools.tool == MeetBoardTool::select && selected && selected->kind() != MeetBoardKind::text;
  overlay.paint(p, size());
  if (active() && in_.tools.tool == MeetBoardTool::eraser && pointer_) {
    MeetBoardEraserNibPainter nib;
    nib.position = *pointer_;
    // From board units to pixels: the board's height on screen is the scale.
    nib.radius = eraseRadius() * camera().boardRect(size()).height();
    nib.paint(p, size());
  }
}

void MeetPresentationAnnotationLayer::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
  begin(event->position());
  event->accept();
}

void MeetPresentationAnnotationLayer::mouseMoveEvent(QMouseEvent* event) {
  // The nib follows the pointer without a button too. During an erase drag eraseAt() repaints, so
  // only a hover asks for it here.
  if (in_.tools.tool == MeetBoardTool::eraser && active()) {
    pointer_ = event->position();
    if (drag_ == Drag::none) update();
  }
  extend(event->position());
}

void MeetPresentationAnnotationLayer::mouseReleaseEvent(QMouseEvent* event) {
  // The release position is not used: the gesture ends at the last point extend() took.
  if (event->button() == Qt::LeftButton) end();
}

void MeetPresentationAnnotationLayer::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press counts as a press too (a stroke or a selection may start with it).
  if (event->button() != Qt::LeftButton) return QWidget::mouseDoubleClickEvent(event);
  if (!active() || in_.tools.tool != MeetBoardTool::select || text_.isOpen()) return begin(event->position());
  const QPointF w = camera().worldFromLocal(event->position(), size());
  const MeetBoardElements& elements = committed();
  const double tolerance = camera().worldTolerance(size());
  // Searched from the end: where two texts overlap under the pointer, the later one in the list is
  // opened.
  for (qsizetype i = elements.size() - 1; i >= 0; --i) {
    if (elements[i].kind() == MeetBoardKind::text && elements[i].hitTest(w, tolerance)) {
      // The release that follows finds no drag and submits nothing.
      drag_ = Drag::none;
      editExisting(elements[i]);
      return event->accept();
    }
  }
  begin(event->position());
}

void MeetPresentationAnnotationLayer::keyPressEvent(QKeyEvent* event) {
  // Keys not taken here reach the workspace's page keys.
  event->ignore();
  // While a text is being edited the keys are the field's.
  if (text_.isOpen() || (editor_ && editor_->field()->hasFocus())) return;
  const int key = event->key();
  if (key == Qt::Key_Escape && select_.selectedId()) {
    select_.clear();
    update();
    return event->accept();
  }
  if ((key == Qt::Key_Delete || key == Qt::Key_Backspace) && active() && select_.selectedId()) {
    const std::optional<MeetBoardOperations> operations = select_.deleteOperations();
    // Nothing to delete: the event stays ignored and goes on to the parent.
    if (!operations || operations->isEmpty()) return;
    update();
    submit(*operations);
    return event->accept();
  }
}

void MeetPresentationAnnotationLayer::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  if (drag_ == Drag::erase) return;  // leaving during an erase drag keeps the nib
  pointer_.reset();
  update();
}

void MeetPresentationAnnotationLayer::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeEditor();
}

// Starts what the tool calls for and records it in drag_, which extend() and end() go by. Text
// opens its editor instead and leaves drag_ alone, so the release does nothing.
void MeetPresentationAnnotationLayer::begin(QPointF local) {
  if (!active()) return;
  // Keys such as Delete and Escape come here only with the focus.
  setFocus(Qt::MouseFocusReason);
  // A press outside an open text keeps the text; nothing else starts.
  if (text_.isOpen()) return commitText();
  const MeetBoardTool tool = in_.tools.tool;
  switch (tool) {
    case MeetBoardTool::select:
      select_.begin(camera(), committed(), local, size(), world(local));
      // A press may neither move nor resize anything; then there is no drag and the release posts
      // nothing.
      drag_ = select_.mode() == MeetBoardSelectMode::resize ? Drag::resize
              : select_.mode() == MeetBoardSelectMode::move ? Drag::move
                                                             : Drag::none;
      update();
      return;
    case MeetBoardTool::eraser:
      drag_ = Drag::erase;
      erase_.reset();
      eraseAt(local);
      return;
    case MeetBoardTool::text:
      beginText(world(local));
      return;
    default:
      break;
  }
  if (!drawingTool(tool)) return;
  drag_ = Drag::draw;
  draft_.begin(world(local), in_.tools);
  if (in_.onPresence) {
    // Made on the first stroke and kept. The callback is looked up in in_ at each call, so newer
    // inputs are honoured, and held in a local copy in case the owner replaces them meanwhile.
    if (!presence_) presence_.emplace([this](const QJsonObject& gesture) {
      if (const auto call = in_.onPresence) call(gesture);
    });
    // Without a first point there is nothing to announce; each gesture gets an id of its own.
    if (!draft_.points().isEmpty()) presence_->start(in_.tools, draft_.points().front(), newMeetBoardId());
  }
  select_.clear();
  update();
}

void MeetPresentationAnnotationLayer::extend(QPointF local) {
  switch (drag_) {
    case Drag::erase:
      eraseAt(local);
      break;
    case Drag::move:
      select_.move(world(local));
      update();
      break;
    case Drag::resize:
      select_.resize(world(local));
      update();
      break;
    case Drag::draw:
      if (!draft_.isEmpty()) {
        const QPointF point = draft_.extend(world(local), in_.tools);
        const MeetBoardTool tool = in_.tools.tool;
        // Freehand strokes are sent as they grow; the line and the other shapes send only their
        // start and end.
        if (presence_ && (tool == MeetBoardTool::pen || tool == MeetBoardTool::highlighter)) presence_->maybeMove(in_.tools, point);
        update();
      }
      break;
    case Drag::none:
      break;
  }
}

void MeetPresentationAnnotationLayer::submit(const MeetBoardOperations& operations) {
  // The owner may give new inputs while taking a batch: the callback is held here.
  if (const auto call = in_.onSubmit; call && !operations.isEmpty()) call(operations);
}

// Closes the gesture and posts its result. drag_ is cleared before anything is submitted, because
// submit() may bring new inputs straight back into setInputs(), which must not find a gesture
// still running.
void MeetPresentationAnnotationLayer::end() {
  const Drag was = drag_;
  drag_ = Drag::none;
  if (was == Drag::move || was == Drag::resize) {
    const std::optional<MeetBoardOperations> operations = select_.commit();
    update();
    if (operations) submit(*operations);
    return;
  }
  if (was == Drag::erase) {
    pointer_.reset();
    if (erase_.isEmpty()) {
      erase_.reset();
      update();
      return;
    }
    // Every batch of the sweep, in order (the owner posts them one after another).
    const MeetBoardBatches batches = erase_.commit(committed());
    update();
    for (const MeetBoardOperations& batch : batches) submit(batch);
    return;
  }
  if (was != Drag::draw) return;
  // Ended with the stroke's last point, which is read before commitBatches() takes the draft.
  if (presence_ && presence_->gestureId()) {
    presence_->end(in_.tools, draft_.isEmpty() ? std::nullopt : std::optional<QPointF>(draft_.points().back()));
  }
  // A stroke too long for one batch comes in several, posted in order by the owner.
  const MeetBoardBatches batches = draft_.commitBatches(in_.tools);
  update();
  for (const MeetBoardOperations& batch : batches) submit(batch);
}

void MeetPresentationAnnotationLayer::eraseAt(QPointF local) {
  // The sweep is not clamped to the page: a mark at its edge can be rubbed from outside.
  erase_.sweep(committed(), camera().worldFromLocal(local, size()), eraseRadius());
  pointer_ = local;
  update();
}

// ----- text -----

void MeetPresentationAnnotationLayer::beginText(QPointF w) {
  select_.clear();
  text_.beginAt(w, in_.tools.pickedColor.value_or(kMeetBoardDefaultColor), in_.tools.widthOf(MeetBoardTool::text));
  openEditor(QString());
}

void MeetPresentationAnnotationLayer::editExisting(const MeetBoardElement& element) {
  text_.editExisting(element);
  openEditor(element.text());
  // Asked for after the text is open. When the owner answers with the text tool, setInputs()
  // leaves the open text alone; a change to any other tool would commit it.
  if (in_.tools.tool != MeetBoardTool::text) Q_EMIT toolRequested(MeetBoardTool::text);
}

void MeetPresentationAnnotationLayer::openEditor(const QString& text) {
  if (!editor_) {
    // On the page view when there is one, so that a text begun near the page's right edge
    // still gets its minimum width.
    editor_ = new MeetBoardTextEditor(parentWidget() ? parentWidget() : this);
    connect(editor_, &MeetBoardTextEditor::commitRequested, this, [this] { commitText(); });
    connect(editor_, &MeetBoardTextEditor::cancelRequested, this, [this] { cancelText(); });
  }
  placeEditor();
  editor_->open(text);
  // Watches the whole application, since a press on a neighbouring widget never reaches this
  // layer. Each way of closing the text removes the filter again, so it sees no events the rest of
  // the time.
  qApp->installEventFilter(this);
  update();
  notifyEditing(true);
}

void MeetPresentationAnnotationLayer::placeEditor() {
  if (!editor_ || !text_.isOpen()) return;
  // The editor's place is counted in its own parent: where the layer stands there, or zero when
  // the layer is the parent.
  const QPoint origin = editor_->parentWidget() == this ? QPoint() : mapTo(editor_->parentWidget(), QPoint());
  editor_->place(text_, camera(), size(), origin);
}

// Ends the editing and keeps the text. It returns at once with none open, so the call queued by
// setInputs() may come after the text was closed another way. Submitting comes last, when the
// editor is closed and the filter gone, because the owner may answer with new inputs at once.
void MeetPresentationAnnotationLayer::commitText() {
  if (!text_.isOpen()) return;
  const std::optional<MeetBoardOperations> operations = text_.commit(editor_ ? editor_->field()->text() : QString());
  if (editor_) editor_->close();
  qApp->removeEventFilter(this);
  update();
  notifyEditing(false);
  if (operations) submit(*operations);
}

void MeetPresentationAnnotationLayer::cancelText() {
  closeText();
  update();
  setFocus(Qt::OtherFocusReason);
}

// The counterpart to commitText() that throws the words away; reset() and cancelText() go through
// it.
void MeetPresentationAnnotationLayer::closeText() {
  if (!text_.isOpen()) return;
  text_.clear();
  if (editor_) editor_->close();
  qApp->removeEventFilter(this);
  notifyEditing(false);
}

void MeetPresentationAnnotationLayer::notifyEditing(bool editing) {
  // Told after this turn, so that an owner rebuilding from it never does so in the middle of
  // handling its own inputs.
  QPointer<MeetPresentationAnnotationLayer> self(this);
  QMetaObject::invokeMethod(
      this, [self, editing] { if (self) Q_EMIT self->editingChanged(editing); }, Qt::QueuedConnection);
}

bool MeetPresentationAnnotationLayer::eventFilter(QObject* watched, QEvent* event) {
  // While a text is open, a press anywhere but in its field or the tap group keeps the text.
  if (event->type() == QEvent::MouseButtonPress && text_.isOpen() && editor_ && watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    // Presses on the layer itself are handled where they land.
    bool inside = widget == this || widget == editor_ || editor_->isAncestorOf(widget);
    for (const QPointer<QWidget>& member : std::as_const(tapGroup_))
      if (member && (widget == member || member->isAncestorOf(widget))) inside = true;
    // Menus and popovers opened from the toolbar are windows of their own.
    if (widget->window() != window()) inside = true;
    if (!inside) commitText();
  }
  // The press is not swallowed: the click that ends a text also does its work where it lands.
  return QWidget::eventFilter(watched, event);
}

// ----- the toolbar -----

MeetPresentationAnnotationToolbar::MeetPresentationAnnotationToolbar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("meet_presentation_toolbar"));
  setAccessibleName(meetText("Presentation tools"));
  setAttribute(Qt::WA_TranslucentBackground);
  // Set once on the toolbar; the buttons each rebuild makes take it over as its children.
  setStyleSheet(QStringLiteral(
      "QToolButton { color: white; border: none; border-radius: 12px; font-size: 18px; background: transparent; }"
      "QToolButton:hover { background: rgba(255,255,255,31); }"
      "QToolButton:checked { background: %1; }"
      "QToolButton:disabled { color: rgba(255,255,255,61); }"
      "QToolButton::menu-indicator { image: none; width: 0; }"
      "QLabel { color: rgba(255,255,255,179); font-size: 11px; }")
                    .arg(QColor::fromRgba(MeetColors::dark().accent).name()));
  rebuild();
}

// A rebuild replaces every button, so inputs equal in all the fields compared here leave them
// standing, along with a menu that may be open.
void MeetPresentationAnnotationToolbar::setInputs(const MeetAnnotationToolbarInputs& inputs) {
  const bool same = built_ && inputs.tools == in_.tools && inputs.canDraw == in_.canDraw &&
                    inputs.canUndo == in_.canUndo && inputs.canRedo == in_.canRedo && inputs.mode == in_.mode &&
                    inputs.canClear == in_.canClear && inputs.busy == in_.busy && inputs.zoom == in_.zoom;
  in_ = inputs;
  if (!same) rebuild();
}

QToolButton* MeetPresentationAnnotationToolbar::add(const QString& label, const QString& glyph, bool enabled, bool checked,
                                                    const QString& icon) {
  auto* button = new QToolButton(this);
  button->setText(glyph);
  // The style sheet colours text, not icons: a disabled icon gets the same faint white, alpha 61,
  // by hand.
  meetBoardSetButtonIcon(button, icon, enabled ? QColor(Qt::white) : QColor(255, 255, 255, 61));
  button->setToolTip(label);
  button->setAccessibleName(label);
  button->setFixedSize(40, 40);
  button->setEnabled(enabled);
  button->setCheckable(checked);
  button->setChecked(checked);
  // A click must not take the keyboard focus from a text being typed on the page.
  button->setFocusPolicy(Qt::NoFocus);
  items_.append(MeetRailItem{button});
  return button;
}

// An item without a widget stands for a dividing line; loops over items_ have to expect the null.
void MeetPresentationAnnotationToolbar::rule() { items_.append(MeetRailItem{}); }

// Looks a button up by its tooltip, the translated label; the shape's drop-down is not in items_
// and is not found.
QToolButton* MeetPresentationAnnotationToolbar::button(const QString& label) const {
  for (const MeetRailItem& item : items_)
    if (auto* b = qobject_cast<QToolButton*>(item.widget); b && b->toolTip() == label) return b;
  return nullptr;
}

QString MeetPresentationAnnotationToolbar::zoomText() const { return zoomLabel_ ? zoomLabel_->text() : QString(); }

QSize MeetPresentationAnnotationToolbar::railSizeFor(int maxHeight) const {
  return meetRailSize(meetRailColumnsFor(items_, maxHeight));
}

// Worked out afresh from the current height, as in resizing and painting; all three have to agree.
int MeetPresentationAnnotationToolbar::columnCount() const { return int(meetRailColumnsFor(items_, height()).size()); }

void MeetPresentationAnnotationToolbar::resizeEvent(QResizeEvent* event) {
  QFrame::resizeEvent(event);
  meetRailPlace(items_, meetRailColumnsFor(items_, height()));
}

void MeetPresentationAnnotationToolbar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  meetRailPaint(p, meetRailColumnsFor(items_, height()), true, MeetColors::dark());
}

// Makes the rail again from in_: the tools, ink and size, undo, redo and clear, the drawing
// rights, then zoom. Parts the inputs don't grant are left out, while undo, redo or a zoom step
// that can't act just now stays in place, disabled, so the rail keeps its shape.
void MeetPresentationAnnotationToolbar::rebuild() {
  built_ = true;
  // A button may be the one whose menu or click led here: the old ones go once this turn ends.
  for (const MeetRailItem& item : std::as_const(items_)) {
    if (!item.widget) continue;
    item.widget->hide();
    item.widget->deleteLater();
  }
  items_.clear();
  // The old label is about to be deleted; zoomText() goes by this pointer.
  zoomLabel_ = nullptr;
  const MeetBoardTool current = in_.tools.tool;
  if (in_.canDraw) {
    const QList<std::pair<MeetBoardTool, QString>> tools = {{MeetBoardTool::select, QStringLiteral("\u2196")},
                                                            {MeetBoardTool::pen, QStringLiteral("\u270E")},
                                                            {MeetBoardTool::highlighter, QStringLiteral("\u2590")},
                                                            {MeetBoardTool::eraser, QStringLiteral("\u232B")},
                                                            {MeetBoardTool::text, QStringLiteral("T")}};
    for (const auto& entry : tools) {
      const MeetBoardTool tool = entry.first;
      QToolButton* b = add(meetBoardToolLabel(tool), entry.second, true, tool == current, meetBoardToolIconName(tool));
      connect(b, &QToolButton::clicked, this, [this, tool] { Q_EMIT toolChosen(tool); });
    }
    // The remembered shape, with a drop-down of the four in its corner.
    const MeetBoardTool shape = in_.tools.shape;
    const auto shapeGlyph = [](MeetBoardTool s) {
      switch (s) {
        case MeetBoardTool::ellipse: return QStringLiteral("\u25EF");
        case MeetBoardTool::line: return QStringLiteral("\u2571");
        case MeetBoardTool::arrow: return QStringLiteral("\u2197");
        default: return QStringLiteral("\u25AD");
      }
    };
    QToolButton* shapeButton = add(meetText("Shape: %1").arg(meetBoardToolLabel(shape)), shapeGlyph(shape), true,
                                   meetBoardIsShapeTool(current), meetBoardToolIconName(shape));
    connect(shapeButton, &QToolButton::clicked, this, [this, shape] { Q_EMIT toolChosen(shape); });
    // A child of the shape button, so it is deleted with it and takes no place in the rail.
    auto* drop = new QToolButton(shapeButton);
    drop->setText(QStringLiteral("\u25BE"));
    meetBoardSetButtonIcon(drop, QStringLiteral("arrow_drop_down"), Qt::white, 16);
    drop->setToolTip(meetText("Choose a shape"));
    drop->setAccessibleName(meetText("Choose a shape"));
    drop->setGeometry(24, 24, 18, 18);
    drop->setStyleSheet(QStringLiteral("QToolButton { font-size: 10px; background: transparent; }"));
    auto* shapes = new QMenu(drop);
    for (const MeetBoardTool s : {MeetBoardTool::rectangle, MeetBoardTool::ellipse, MeetBoardTool::line, MeetBoardTool::arrow}) {
      const QIcon icon = meetIcon(meetBoardToolIconName(s), palette().color(QPalette::WindowText));
      QAction* action = icon.isNull() ? shapes->addAction(shapeGlyph(s) + QStringLiteral("  ") + meetBoardToolLabel(s))
                                      : shapes->addAction(icon, meetBoardToolLabel(s));
      action->setCheckable(true);
      action->setChecked(s == shape);
      connect(action, &QAction::triggered, this, [this, s] { Q_EMIT toolChosen(s); });
    }
    meetRailAttachMenu(drop, shapes, this);
    QToolButton* view = add(meetText("View"), QStringLiteral("\u261D"), true, current == MeetBoardTool::pan,
                            meetBoardToolIconName(MeetBoardTool::pan));
    connect(view, &QToolButton::clicked, this, [this] { Q_EMIT toolChosen(MeetBoardTool::pan); });
    rule();
    // The colour and the size keep their places whatever the tool (nothing below them moves when
    // the tool changes); they are greyed where the tool has no ink or no width.
    {
      const bool inked = current != MeetBoardTool::select && current != MeetBoardTool::eraser && current != MeetBoardTool::pan;
      QToolButton* colour = add(meetText("Ink color"), QString(), inked);
      // The face: a disc of the ink colour in a white ring.
      QColor ink = QColor::fromRgba(meetBoardInkColor(in_.tools));
      if (!inked) ink.setAlphaF(0.3);
      colour->setIcon(meetBoardInkFace(ink.rgba(), 18, inked ? QColor(Qt::white) : QColor(255, 255, 255, 61), 2));
      colour->setIconSize(QSize(18, 18));
      if (inked) {
        auto* colours = new QMenu(colour);
        // The functions given to the menu read in_ when called, so they answer with the current
        // ink and not a copy from when the menu was built.
        meetBoardColorMenu(
            colours, [this] { return meetBoardInkColor(in_.tools); }, [this](QRgb c) { Q_EMIT colorChosen(c); });
        meetRailAttachMenu(colour, colours, this);
      }
    }
    {
      const bool sized = meetBoardToolHasWidth(current);
      const bool textMode = current == MeetBoardTool::text;
      QToolButton* size = add(textMode ? meetText("Text size") : meetText("Size"),
                              textMode ? QStringLiteral("A\u2195") : QStringLiteral("\u2261"), sized, false,
                              textMode ? QStringLiteral("format_size") : QStringLiteral("line_weight"));
      if (sized) {
        auto* sizes = new QMenu(size);
        meetBoardSizeMenu(
            sizes, [this] { return in_.tools; }, [this](double width) { Q_EMIT widthChosen(width); });
        meetRailAttachMenu(size, sizes, this);
      }
    }
    rule();
    // While busy, undo, redo, clear and the mode wait; the tools, ink and size stay usable.
    QToolButton* undoButton =
        add(meetText("Undo my last mark"), QStringLiteral("\u21B6"), in_.canUndo && !in_.busy, false, QStringLiteral("undo"));
    connect(undoButton, &QToolButton::clicked, this, &MeetPresentationAnnotationToolbar::undo);
    QToolButton* redoButton =
        add(meetText("Redo my last mark"), QStringLiteral("\u21B7"), in_.canRedo && !in_.busy, false, QStringLiteral("redo"));
    connect(redoButton, &QToolButton::clicked, this, &MeetPresentationAnnotationToolbar::redo);
    if (in_.canClear) {
      QToolButton* clearButton =
          add(meetText("Clear this page"), QStringLiteral("\u2327"), !in_.busy, false, QStringLiteral("layers_clear"));
      connect(clearButton, &QToolButton::clicked, this, &MeetPresentationAnnotationToolbar::clear);
    }
    // Offered only when the inputs carry a mode; the button's face shows the mode in force, its
    // menu the two to choose from.
    if (in_.mode) {
      rule();
      const bool everyone = *in_.mode == MeetAnnotationMode::everyone;
      QToolButton* mode = add(meetText("Who can draw on this file"), everyone ? QStringLiteral("\u263A") : QStringLiteral("\u2691"),
                              !in_.busy, false, everyone ? QStringLiteral("groups") : QStringLiteral("person"));
      auto* modes = new QMenu(mode);
      connect(modes->addAction(meetText("Only I can draw")), &QAction::triggered, this,
              [this] { Q_EMIT modeChosen(MeetAnnotationMode::presenter); });
      connect(modes->addAction(meetText("Everyone can draw")), &QAction::triggered, this,
              [this] { Q_EMIT modeChosen(MeetAnnotationMode::everyone); });
      meetRailAttachMenu(mode, modes, this);
    }
    rule();
  }
  if (in_.zoom) {
    const double zoom = *in_.zoom;
    // The margins absorb rounding: at 0.5 zooming out is off, at 0.51 on, and zooming in ends at 4
    // in the same way.
    QToolButton* out = add(meetText("Zoom out"), QStringLiteral("\u2212"), zoom > 0.501, false, QStringLiteral("zoom_out"));
    connect(out, &QToolButton::clicked, this, &MeetPresentationAnnotationToolbar::zoomOut);
    QToolButton* in = add(meetText("Zoom in"), QStringLiteral("+"), zoom < 3.999, false, QStringLiteral("zoom_in"));
    connect(in, &QToolButton::clicked, this, &MeetPresentationAnnotationToolbar::zoomIn);
    QToolButton* fitButton = add(meetText("Fit to screen"), QStringLiteral("\u2922"), true, false, QStringLiteral("fit_screen"));
    connect(fitButton, &QToolButton::clicked, this, &MeetPresentationAnnotationToolbar::fit);
    zoomLabel_ = new QLabel(QStringLiteral("%1%").arg(std::lround(zoom * 100)), this);
    zoomLabel_->setTextFormat(Qt::PlainText);
    zoomLabel_->setAlignment(Qt::AlignCenter);
    items_.append(MeetRailItem{zoomLabel_});
  }
  setVisible(in_.canDraw || in_.zoom.has_value());
  // New items need placing here: if the toolbar keeps its size, no resize event follows.
  meetRailPlace(items_, meetRailColumnsFor(items_, height()));
  update();
}

}  // namespace tesmo::meet
