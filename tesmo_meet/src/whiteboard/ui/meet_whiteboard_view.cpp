/*
 * Shows the shared whiteboard and turns mouse, stylus, touch, wheel and key input into board
 * operations for the owner's callbacks. The canvas translates Qt events into numbered pointers;
 * the view keeps the tool state, the camera and the one gesture in progress in drag_, and works on
 * a draft, selection, erase or text helper until the pointer lifts. Finished gestures go out
 * through submit(), and the controller's changed signal brings the document back for the next
 * paint. The canvas reads the view's state directly when painting, so a change to it has to be
 * followed by repaintNeeded().
 */
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_view.h"

#include <QApplication>
#include <QDialog>
#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QTabletEvent>
#include <QTouchEvent>
#include <QVBoxLayout>
#include <cmath>
#include "tesmo_meet/src/core/meet_waker.h"

#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_texts.h"
#include "tesmo_meet/src/whiteboard/ui/meet_board_text_editor.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_toolbar.h"
#include "tesmo_meet/src/whiteboard/whiteboard_painter.h"
#include "tesmo_meet/src/views/meet_dialog_fit.h"
#include "tesmo_meet/src/core/meet_async.h"

namespace tesmo::meet {
namespace {

constexpr QRgb kTextDefaultColor = 0xFF2563EB;
constexpr int kInset = 12;
// The mouse is pointer 0; stylus and touch points take ids above it.
constexpr int kMousePointer = 0;
// The stylus adds at most 0xFFFF to its base, so its ids end at 1114111, well below the 2097152
// where touch ids begin.
constexpr int kTabletPointerBase = 1 << 20;
constexpr int kTouchPointerBase = 1 << 21;
// Pixels one wheel notch scrolls.
constexpr double kWheelNotchPixels = 40;

// Calls a copy of a callback: the callback may lead the room to give the surface new inputs,
// which replaces the one that is running.
template <typename F, typename... A>
auto invoke(const F& callback, A&&... args) {
  const F copy = callback;
  return copy(std::forward<A>(args)...);
}

// Judged by the window's shorter side, so a wide but low window counts too: 1000 by 590 is
// compact, 1000 by 600 is not.
bool compactScreen(const QWidget* widget) {
  const QSize s = widget->window() ? widget->window()->size() : widget->size();
  return std::min(s.width(), s.height()) < 600;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Canvas

MeetWhiteboardCanvas::MeetWhiteboardCanvas(MeetWhiteboardView* view) : QWidget(view), view_(view) {
  setObjectName(QStringLiteral("meetWhiteboardCanvas"));
  // Qt no longer clears the background before paintEvent(), so every frame has to cover the whole
  // canvas.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_AcceptTouchEvents);
  // Moves without a pressed button are needed for the eraser's nib to follow the mouse.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
  followMeetTexts(this, [this] { setAccessibleName(meetText("Whiteboard")); });
}

void MeetWhiteboardCanvas::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The camera's conversions depend on this size, so it is updated before the text editor is
  // placed by it.
  view_->viewSize_ = QSizeF(size());
  view_->placeTextEditor();
}

// Paints in three steps: the document through the cached layer_, then the overlay with other
// people's pens, the draft and the selection, then the eraser's nib. The parts that change during
// a gesture are in the later steps, so the document need not be repainted for them.
void MeetWhiteboardCanvas::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QSizeF size(this->size());
  MeetBoardDocumentPainter document;
  MeetWhiteboardController* controller = view_->inputs_.controller;
  const MeetBoardElements elements = controller ? controller->elements() : MeetBoardElements{};
  document.elements = elements;
  document.version = controller ? controller->documentRevision() : 0;
  document.camera = view_->camera_;
  document.hiddenIds = view_->erase_.hidden();
  // While an element is being moved or resized the overlay draws its preview; hiding the stored
  // one keeps it from also showing at its old place.
  if (view_->select_.selectedId() &&
      (view_->drag_ == MeetWhiteboardView::Drag::move || view_->drag_ == MeetWhiteboardView::Drag::resize)) {
    document.hiddenIds.insert(*view_->select_.selectedId());
  }
  const std::optional<MeetBoardCamera> layerCamera = layer_.imageCamera();
  // The scaled image is used only during a wheel zoom, when the layer holds an image and its
  // camera differs from the current one.
  if (quickZoom_ && layerCamera && !(*layerCamera == document.camera) && !layer_.image().isNull()) {
    // Mid-zoom: the image of the last camera, scaled and moved onto the new board rectangle
    // (a full paint of a large board would miss the frame); the rest repaints it crisply.
    const MeetBoardBox from = layerCamera->boardRect(size);
    const MeetBoardBox to = document.camera.boardRect(size);
    // Both sizes are divisors below, so an empty board rectangle draws nothing in this frame.
    if (from.width() > 0 && from.height() > 0) {
      const double sx = to.width() / from.width();
      const double sy = to.height() / from.height();
      painter.save();
      painter.setRenderHint(QPainter::SmoothPixmapTransform, false);
      // Maps the old board rectangle onto the new one. With the left edge going from 100 to 50 and
      // the width from 800 to 1600, sx is 2 and the shift is 50 - 200 = -150, so x = 100 lands on
      // 50 and x = 900 on 1650.
      painter.translate(to.left - from.left * sx, to.top - from.top * sy);
      painter.scale(sx, sy);
      layer_.draw(painter);
      painter.restore();
    }
    lastRepaint_ = MeetBoardDocumentLayer::Repaint::none;
  } else {
    // A frame's share of the work; a large repaint goes on in the frames after this one, the
    // window's other events handled in between.
    lastRepaint_ = layer_.update(document, this->size(), devicePixelRatioF(), MeetBoardDocumentLayer::kFrameBudgetMs);
    layer_.draw(painter);
    // Other updates can paint in the meantime; the flag keeps one continuation queued instead of
    // one for each of those paints.
    if (layer_.pending() && !continuing_) {
      continuing_ = true;
      QTimer::singleShot(0, this, [this] {
        continuing_ = false;
        update();
      });
    }
  }

  MeetBoardOverlayPainter overlay;
  overlay.camera = view_->camera_;
  if (controller) overlay.pens = controller->presence();
  // A stroke being drawn comes before the preview of a moved element; the overlay has room for
  // one.
  overlay.draft = view_->draft_.preview() ? view_->draft_.preview() : view_->select_.preview();
  if (view_->drag_ == MeetWhiteboardView::Drag::erase || !view_->erase_.isEmpty()) {
    overlay.fragments = view_->erase_.fragments(elements);
  }
  const std::optional<MeetBoardElement> selected = view_->select_.selectionIn(elements);
  // While a preview is shown the selection is left out, since it would mark the stored position
  // and not the one on screen.
  if (!overlay.draft) overlay.selected = selected;
  // A text element can be selected but gets no resize handles.
  overlay.handles = view_->tools_.tool == MeetBoardTool::select && selected && selected->kind() != MeetBoardKind::text;
  overlay.paint(painter, size);

  if (view_->nib_ && view_->tools_.tool == MeetBoardTool::eraser && view_->inputs_.editable) {
    MeetBoardEraserNibPainter nib;
    nib.position = *view_->nib_;
    // Turns the radius from board units into pixels by the board's height on screen: a radius of
    // 0.02 on a board 900 pixels tall draws 18 pixels.
    nib.radius = view_->camera_.boardRect(size).height() * view_->eraseRadius();
    nib.paint(painter, size);
  }
}

// Each wheel step restarts the single-shot timer, so paintEvent() keeps using the scaled image
// until the wheel has rested for kZoomRestMs; the timeout then asks for a sharp repaint.
void MeetWhiteboardCanvas::zoomingByWheel() {
  if (!zoomRest_) {
    zoomRest_ = new QTimer(this);
    zoomRest_->setSingleShot(true);
    connect(zoomRest_, &QTimer::timeout, this, [this] {
      quickZoom_ = false;
      update();
    });
  }
  quickZoom_ = true;
  zoomRest_->start(kZoomRestMs);
}

// Routes touch points, pinch gestures and shortcut claims that have no handler of their own. One
// touch event can carry several points in different states, so each point is passed on under its
// own pointer id, and unchanged points are skipped.
bool MeetWhiteboardCanvas::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel: {
      auto* touch = static_cast<QTouchEvent*>(event);
      // A touchpad's points are not on the board: only touch screens draw.
      if (touch->device() && touch->device()->type() == QInputDevice::DeviceType::TouchPad) return false;
      for (const QEventPoint& p : touch->points()) {
        const int id = kTouchPointerBase + p.id();
        if (event->type() == QEvent::TouchCancel || p.state() == QEventPoint::Released) {
          view_->pointerUp(id);
        } else if (p.state() == QEventPoint::Pressed) {
          view_->pointerDown(id, p.position(), false, false);
        } else if (p.state() == QEventPoint::Updated) {
          view_->pointerMove(id, p.position());
        }
      }
      // Accepting the first touch event is what makes Qt deliver the updates and the end of that
      // touch.
      event->accept();
      return true;
    }
    case QEvent::NativeGesture: {
      auto* gesture = static_cast<QNativeGestureEvent*>(event);
      if (gesture->gestureType() == Qt::ZoomNativeGesture) {
        // The gesture reports the change since its last event, so 0.05 becomes a factor of 1.05.
        view_->scale(gesture->position(), 1 + gesture->value());
        return true;
      }
      break;
    }
    case QEvent::ShortcutOverride: {
      // Undo, redo, delete and escape belong to the board while it has the focus.
      auto* key = static_cast<QKeyEvent*>(event);
      const bool mine = key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
                        ((key->modifiers() & Qt::ControlModifier) && key->key() == Qt::Key_Y) ||
                        key->key() == Qt::Key_Escape || key->key() == Qt::Key_Delete ||
                        key->key() == Qt::Key_Backspace;
      // Accepting the override makes Qt deliver the key as an ordinary press to keyPressEvent()
      // instead of triggering a window shortcut with the same keys.
      if (mine) event->accept();
      break;
    }
    default:
      break;
  }
  return QWidget::event(event);
}

void MeetWhiteboardCanvas::mousePressEvent(QMouseEvent* event) {
  // True only when the middle button alone is down; it pans whatever the tool is.
  const bool middleOnly = event->buttons() == Qt::MiddleButton;
  view_->pointerDown(kMousePointer, event->position(), middleOnly, false);
}

void MeetWhiteboardCanvas::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() == Qt::NoButton) {
    view_->hover(event->position());
    return;
  }
  view_->pointerMove(kMousePointer, event->position());
}

void MeetWhiteboardCanvas::mouseReleaseEvent(QMouseEvent* event) {
  if (event->buttons() != Qt::NoButton) return;  // another button is still down
  view_->pointerUp(kMousePointer);
}

// Qt sends this event in place of the second press, so the press is passed on first. doubleTap()
// then cancels what that press began if it finds a text to edit.
void MeetWhiteboardCanvas::mouseDoubleClickEvent(QMouseEvent* event) {
  // The second press of a double click is a press too.
  view_->pointerDown(kMousePointer, event->position(), event->buttons() == Qt::MiddleButton, false);
  view_->doubleTap(event->position());
}

void MeetWhiteboardCanvas::tabletEvent(QTabletEvent* event) {
  // The low 16 bits of the tool's own id tell styluses apart and keep the sum inside the stylus
  // range; without a device the base itself is the id.
  const int id = kTabletPointerBase + int(event->pointingDevice() ? event->pointingDevice()->uniqueId().numericId() & 0xFFFF : 0);
  // The stylus's eraser end erases on an editable board even while a drawing tool is selected.
  const bool eraserEnd = event->pointerType() == QPointingDevice::PointerType::Eraser;
  switch (event->type()) {
    case QEvent::TabletPress:
      view_->pointerDown(id, event->position(), false, eraserEnd);
      break;
    case QEvent::TabletMove:
      if (event->buttons() == Qt::NoButton) view_->hover(event->position());
      else view_->pointerMove(id, event->position());
      break;
    case QEvent::TabletRelease:
      view_->pointerUp(id);
      break;
    default:
      break;
  }
  // Qt turns an ignored tablet event into a mouse event. The same stroke would then arrive again
  // as pointer 0, and pointerDown() would take the two for a pinch.
  event->accept();
}

// Trackpads report pixels, which are used as they are. Otherwise the angle counts 120 per notch,
// so one notch away from the user gives -(120 / 120) * 40 = -40 vertically. The sign is turned so
// that a positive delta means moving further down or right on the board.
void MeetWhiteboardCanvas::wheelEvent(QWheelEvent* event) {
  QPointF delta;
  if (!event->pixelDelta().isNull()) {
    delta = -QPointF(event->pixelDelta());
  } else {
    delta = -QPointF(event->angleDelta()) / 120.0 * kWheelNotchPixels;
  }
  view_->scroll(event->position(), delta, event->modifiers());
  event->accept();
}

void MeetWhiteboardCanvas::keyPressEvent(QKeyEvent* event) {
  // Keys the view does not use go on to the base class, which leaves them for the parent widgets.
  if (!view_->key(event, true)) QWidget::keyPressEvent(event);
}

void MeetWhiteboardCanvas::keyReleaseEvent(QKeyEvent* event) {
  if (!view_->key(event, false)) QWidget::keyReleaseEvent(event);
}

void MeetWhiteboardCanvas::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  // No position means the mouse has left; the view then removes the nib unless an erase drag is
  // running.
  view_->hover(std::nullopt);
}

// ---------------------------------------------------------------------------------------------
// Status strip

MeetWhiteboardStatusStrip::MeetWhiteboardStatusStrip(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetWhiteboardStatus"));
  // The strip lies over the canvas, and presses on it should still reach the board.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(14, 8, 14, 8);
  row->setSpacing(8);
  icon_ = new QLabel(this);
  icon_->setTextFormat(Qt::PlainText);
  icon_->setFixedWidth(16);
  QFont iconFont = icon_->font();
  iconFont.setPixelSize(16);
  icon_->setFont(iconFont);
  label_ = new QLabel(this);
  label_->setTextFormat(Qt::PlainText);
  label_->setWordWrap(true);
  QFont f = label_->font();
  f.setPixelSize(13);
  label_->setFont(f);
  row->addWidget(icon_, 0, Qt::AlignTop);
  row->addWidget(label_, 1);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(12);
  shadow->setOffset(0, 3);
  shadow->setColor(QColor(0, 0, 0, 90));
  setGraphicsEffect(shadow);
  // Stays hidden until setStatus() brings something other than ready.
  hide();
}

void MeetWhiteboardStatusStrip::setStatus(MeetWhiteboardStatus status) {
  const MeetColors colors = MeetTheme::colors(this);
  QString glyph;
  QRgb iconColor = colors.accent;
  switch (status) {
    case MeetWhiteboardStatus::ready: break;
    case MeetWhiteboardStatus::syncing: glyph = QStringLiteral("\u21BB"); break;        // sync
    case MeetWhiteboardStatus::reconnecting: glyph = QStringLiteral("\u2601"); break;   // cloud
    case MeetWhiteboardStatus::unavailable:
      glyph = QStringLiteral("\u2716");  // crossed out
      iconColor = 0xFFE53935;
      break;
    case MeetWhiteboardStatus::permissionChanged: glyph = QStringLiteral("\u2696"); break;  // gavel
  }
  const QString text = meetWhiteboardStatusText(status);
  icon_->setText(glyph);
  icon_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(iconColor).name(QColor::HexArgb)));
  label_->setText(text);
  label_->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colors.text).name(QColor::HexArgb)));
  // Ready has no glyph and hides the strip; each other status shows it. The owner has to place the
  // strip again afterwards, because a new text changes its size hint.
  setVisible(status != MeetWhiteboardStatus::ready);
  adjustSize();
  update();
}

// Tests whether the strip itself was hidden, so the text is also returned while the window around
// it has not been shown yet.
QString MeetWhiteboardStatusStrip::text() const { return isVisible() || !isHidden() ? label_->text() : QString(); }

// Mirrors the margins, icon width and spacing set in the constructor, so both have to change
// together. In a parent 800 wide the limit is 776; a text 200 wide needs 202 and gives 14 + 16 + 8
// + 202 + 14 = 254, while a longer one wraps at 776 - 52 = 724.
QSize MeetWhiteboardStatusStrip::sizeHint() const {
  // As narrow as its content; a long text wraps within the room the parent gives.
  const int limit = parentWidget() ? std::max(120, parentWidget()->width() - 2 * kInset) : 600;
  const QFontMetrics fm(label_->font());
  const int textWidth = std::min(fm.horizontalAdvance(label_->text()) + 2, limit - 14 * 2 - 16 - 8);
  const int textHeight = label_->heightForWidth(textWidth);
  return {14 + 16 + 8 + textWidth + 14, 8 + std::max(16, textHeight) + 8};
}

void MeetWhiteboardStatusStrip::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const MeetColors colors = MeetTheme::colors(this);
  QPainterPath pill;
  pill.addRoundedRect(QRectF(rect()), 20, 20);
  p.fillPath(pill, QColor::fromRgba(colors.surface));
}

// ---------------------------------------------------------------------------------------------
// View

MeetWhiteboardView::MeetWhiteboardView(MeetWhiteboardViewInputs inputs, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetWhiteboardView"));
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, QColor::fromRgba(kMeetBoardViewBackground));
  setPalette(pal);

  // Created before the other children, so it lies beneath the text card, the toolbar and the
  // status strip.
  canvas_ = new MeetWhiteboardCanvas(this);

  textCard_ = new MeetBoardTextEditor(this);
  textField_ = textCard_->field();
  connect(textCard_, &MeetBoardTextEditor::commitRequested, this, [this] { commitText(); });
  connect(textCard_, &MeetBoardTextEditor::cancelRequested, this, [this] { cancelText(); });

  toolbar_ = new MeetWhiteboardToolbar(this);
  connect(toolbar_, &MeetWhiteboardToolbar::toolsChanged, this, &MeetWhiteboardView::applyTools);
  // A picked colour takes the same way as any other tool change, so an open text is recoloured as
  // well.
  connect(toolbar_, &MeetWhiteboardToolbar::colorPicked, this,
          [this](QRgb color) { applyTools(tools_.withColor(color)); });
  // Whether undo is possible is asked again at the click, since the controller may have changed
  // after the button was drawn.
  connect(toolbar_, &MeetWhiteboardToolbar::undoRequested, this, [this] {
    if (inputs_.undo && canUndo()) invoke(inputs_.undo);
  });
  connect(toolbar_, &MeetWhiteboardToolbar::redoRequested, this, [this] {
    if (inputs_.redo && canRedo()) invoke(inputs_.redo);
  });
  // 1.25 and 0.8 are inverses, so one step in and one step out lead back to the same scale, as far
  // as the camera's limits allow.
  connect(toolbar_, &MeetWhiteboardToolbar::zoomInRequested, this, [this] { zoom(1.25); });
  connect(toolbar_, &MeetWhiteboardToolbar::zoomOutRequested, this, [this] { zoom(0.8); });
  connect(toolbar_, &MeetWhiteboardToolbar::fitRequested, this, &MeetWhiteboardView::fit);
  connect(toolbar_, &MeetWhiteboardToolbar::clearRequested, this, [this] { meetDetach(confirmClear(), this); });
  connect(toolbar_, &MeetWhiteboardToolbar::closeRequested, this, [this] {
    if (inputs_.close) invoke(inputs_.close);
  });
  connect(toolbar_, &MeetWhiteboardToolbar::exportRequested, this, [this] {
    if (inputs_.exportBoard) invoke(inputs_.exportBoard);
  });
  connect(toolbar_, &MeetWhiteboardToolbar::presentRequested, this, [this] {
    if (inputs_.togglePresent) invoke(inputs_.togglePresent);
  });

  status_ = new MeetWhiteboardStatusStrip(this);

  connect(this, &MeetWhiteboardView::repaintNeeded, canvas_, qOverload<>(&QWidget::update));
  // Comes after all children exist, because it refreshes the toolbar, the status strip and the
  // layout.
  setInputs(std::move(inputs));
  updateCursor();
}

// Qt itself would drop the connection in the QObject base destructor, after this class's members
// are gone; disconnecting here keeps controllerChanged() from running on them.
MeetWhiteboardView::~MeetWhiteboardView() {
  // Gestures in progress are dropped without posting.
  QObject::disconnect(controllerConnection_);
}

// May be called at any time, also from inside one of the callbacks it replaces. The signal is
// reconnected only for a different controller; connecting again to the same one would run
// controllerChanged() twice per change.
void MeetWhiteboardView::setInputs(MeetWhiteboardViewInputs inputs) {
  const bool newController = inputs.controller != inputs_.controller;
  inputs_ = std::move(inputs);
  if (newController) {
    QObject::disconnect(controllerConnection_);
    if (inputs_.controller) {
      controllerConnection_ = connect(inputs_.controller.data(), &MeetWhiteboardController::changed, this,
                                      &MeetWhiteboardView::controllerChanged);
    }
  }
  // The sender was made from a callback that is no longer there; presence() makes another when one
  // is needed again.
  if (!inputs_.presence) presence_.reset();
  updateCursor();
  refreshChrome();
  Q_EMIT repaintNeeded();
}

// The selected element may be removed by another participant in the middle of a drag. When
// pruneMissing() reports that, the move or resize ends here, and the later pointerUp() finds no
// drag to commit.
void MeetWhiteboardView::controllerChanged() {
  if (inputs_.controller && select_.pruneMissing(inputs_.controller->elements())) {
    if (drag_ == Drag::move || drag_ == Drag::resize) drag_ = Drag::none;
  }
  refreshChrome();
  Q_EMIT repaintNeeded();
}

bool MeetWhiteboardView::canUndo() const { return inputs_.controller && inputs_.controller->canUndo(); }
bool MeetWhiteboardView::canRedo() const { return inputs_.controller && inputs_.controller->canRedo(); }

// Derives the toolbar's inputs afresh from the view, the controller and the callbacks that are
// set, so it can be called after any change; equal inputs leave the buttons alone. The status and
// inputs come before layoutChrome(), which needs the strip's visibility and the rail's items.
void MeetWhiteboardView::refreshChrome() {
  MeetWhiteboardController* controller = inputs_.controller;
  status_->setStatus(controller ? controller->status() : MeetWhiteboardStatus::ready);
  MeetWhiteboardToolbarInputs t;
  t.tools = tools_;
  t.railForm = !compactScreen(this);
  t.editable = inputs_.editable;
  t.canManage = inputs_.canManage;
  t.compact = compactScreen(this);
  t.canUndo = canUndo();
  t.canRedo = canRedo();
  t.scale = camera_.scale();
  t.canExport = bool(inputs_.exportBoard);
  t.presenting = controller && controller->presenting();
  t.presentingBusy = inputs_.presentingBusy;
  t.canPresent = bool(inputs_.togglePresent);
  toolbar_->setInputs(t);
  layoutChrome();
}

void MeetWhiteboardView::layoutChrome() {
  canvas_->setGeometry(rect());
  const bool compact = compactScreen(this);
  // The toolbar: a bar centred at the top on small screens, else a rail down the left.
  if (compact) {
    // Leaves 12 pixels on each side and stops at 980: a view 500 wide gets a bar of 476, one of
    // 1200 a centred bar of 980.
    const int width = std::min(980, this->width() - 2 * kInset);
    const int height = toolbar_->heightForWidth(width);
    toolbar_->setGeometry((this->width() - width) / 2, kInset, width, height);
  } else {
    const int height = this->height() - 2 * kInset;
    // The height comes first: it decides how many columns the rail wraps into, and so its width.
    const int width = toolbar_->railWidthFor(height);
    toolbar_->setGeometry(kInset, kInset, width, height);
  }
  toolbar_->raise();
  // Asks whether the strip would show inside this view, which also holds before the view itself is
  // shown.
  if (status_->isVisibleTo(this)) {
    const QSize hint = status_->sizeHint();
    // Below the compact bar: 12 inset, 56 bar height and a gap of 8.
    const int top = compact ? 76 : kInset;
    status_->setGeometry((width() - hint.width()) / 2, top, hint.width(), hint.height());
    status_->raise();
  }
  placeTextEditor();
}

void MeetWhiteboardView::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  viewSize_ = QSizeF(size());
  // The old pan may lie outside the limits of the new size. The camera is clamped before the
  // chrome is refreshed, and the refresh may also switch between rail and bar.
  setCamera(camera_.clamped(viewSize_));
  refreshChrome();
}

// Every camera change goes through here, so the open text editor, the zoom label and the canvas
// stay in step. An equal camera returns early and costs no repaint.
void MeetWhiteboardView::setCamera(const MeetBoardCamera& camera) {
  if (camera == camera_) return;
  camera_ = camera;
  placeTextEditor();
  toolbar_->setScale(camera_.scale());
  Q_EMIT repaintNeeded();
}

void MeetWhiteboardView::fit() { setCamera(MeetBoardCamera()); }

void MeetWhiteboardView::zoom(double factor) { setCamera(camera_.zoomedAboutCentre(viewSize_, factor)); }

// Six times the eraser's width, converted by the camera to board units; a width of 4 passes 24.
// The sweep and the painted nib both use it, so the circle matches what is erased.
double MeetWhiteboardView::eraseRadius() const {
  return camera_.worldTolerance(viewSize_, tools_.widthOf(MeetBoardTool::eraser) * 6);
}

// Creates the sender at the first use. Callers check inputs_.presence beforehand, as the sender is
// built around that callback.
MeetBoardPresenceSender& MeetWhiteboardView::presence() {
  if (!presence_) presence_ = std::make_unique<MeetBoardPresenceSender>(inputs_.presence);
  return *presence_;
}

void MeetWhiteboardView::updateCursor() {
  // The open hand stands for panning: it stays while space is held and on a board that cannot be
  // edited, where pointerDown() pans too.
  Qt::CursorShape shape = Qt::OpenHandCursor;
  if (inputs_.editable && !spaceHeld_) {
    switch (tools_.tool) {
      case MeetBoardTool::pan: shape = Qt::OpenHandCursor; break;
      case MeetBoardTool::select: shape = Qt::ArrowCursor; break;
      case MeetBoardTool::text: shape = Qt::IBeamCursor; break;
      default: shape = Qt::CrossCursor; break;
    }
  }
  canvas_->setCursor(shape);
}

void MeetWhiteboardView::hover(std::optional<QPointF> local) {
  // Without the eraser, or without editing rights, a nib left over from before is removed, and a
  // repaint is asked for only if there was one.
  if (!(tools_.tool == MeetBoardTool::eraser && inputs_.editable)) {
    if (nib_) {
      nib_.reset();
      Q_EMIT repaintNeeded();
    }
    return;
  }
  if (!local && drag_ == Drag::erase) return;  // leaving during an erase drag keeps the nib
  nib_ = local;
  Q_EMIT repaintNeeded();
}

// ----- pointers -----

void MeetWhiteboardView::pointerDown(int id, QPointF l, bool panButton, bool eraserEnd) {
  canvas_->setFocus(Qt::MouseFocusReason);
  // Keeps the order of the presses, as updatePinch() works with the first two. A repeated press of
  // the same id must not add it twice.
  if (!pointers_.contains(id)) pointerOrder_.append(id);
  pointers_.insert(id, l);
  if (pointers_.size() > 1) {
    // The first finger has often begun a stroke by the time the second lands; that stroke is
    // dropped rather than submitted.
    abandonDraft();
    drag_ = Drag::multi;
    // Makes updatePinch() measure its starting point anew with the pointers now down.
    pinchStartDistance_.reset();
    return;
  }
  if (text_.isOpen()) {
    // A press outside the open text's field commits it; nothing else starts.
    commitText();
    return;
  }
  const QPointF w = camera_.worldFromLocal(l, viewSize_);
  if (!spaceHeld_ && tools_.tool != MeetBoardTool::pan && !panButton && inputs_.editable &&
      camera_.containsLocal(l, viewSize_)) {
    if (tools_.tool != MeetBoardTool::eraser && !eraserEnd) {
      if (tools_.tool == MeetBoardTool::select) beginSelect(l, w);
      else if (tools_.tool == MeetBoardTool::text) beginText(w);
      else beginDraw(w);
    } else {
      drag_ = Drag::erase;
      erase_.reset();
      // Erases at the press itself, so a tap without any movement works.
      eraseAt(l, w);
    }
    return;
  }
  drag_ = Drag::pan;
  panAnchor_ = l;
}

void MeetWhiteboardView::pointerMove(int id, QPointF l) {
  // A move without a known press, for example one that began outside the canvas, is ignored.
  if (!pointers_.contains(id)) return;
  pointers_.insert(id, l);
  if (drag_ == Drag::multi) {
    updatePinch();
    return;
  }
  const QPointF w = camera_.worldFromLocal(l, viewSize_);
  switch (drag_) {
    case Drag::draw: extendDraft(w); break;
    case Drag::move:
      select_.move(w);
      Q_EMIT repaintNeeded();
      break;
    case Drag::resize:
      select_.resize(w);
      Q_EMIT repaintNeeded();
      break;
    case Drag::erase: eraseAt(l, w); break;
    case Drag::pan:
      setCamera(camera_.pannedBy(l - panAnchor_, viewSize_));
      // The anchor follows the pointer, so each move pans by its own step: from 10 to 15 to 18
      // gives 5 and then 3.
      panAnchor_ = l;
      break;
    default: break;
  }
}

void MeetWhiteboardView::pointerUp(int id) {
  if (!pointers_.remove(id)) return;
  pointerOrder_.removeOne(id);
  if (drag_ == Drag::multi) {
    // After a pinch the drag stays multi until the last finger lifts, so a finger left on the
    // board does not start to draw or pan.
    if (pointers_.isEmpty()) drag_ = Drag::none;
    // With three fingers the first two may now be a different pair; measuring again avoids a jump.
    pinchStartDistance_.reset();
    return;
  }
  if (!pointers_.isEmpty()) return;
  switch (drag_) {
    case Drag::draw: commitDraft(); break;
    case Drag::move:
    case Drag::resize: commitTransform(); break;
    case Drag::erase: commitErase(); break;
    default: break;
  }
  drag_ = Drag::none;
  Q_EMIT repaintNeeded();
}

// The first move after a reset only records distance, centre and camera. Later moves compute the
// camera from that start, not from the previous step, so rounding does not add up. From a distance
// of 100 to one of 150 with the centre 10 further right, the zoom is 1.5 and the pan gains 10.
void MeetWhiteboardView::updatePinch() {
  if (pointerOrder_.size() < 2) return;
  const QPointF a = pointers_.value(pointerOrder_[0]);
  const QPointF b = pointers_.value(pointerOrder_[1]);
  const QPointF c = (a + b) / 2;
  const double d = std::hypot(a.x() - b.x(), a.y() - b.y());
  // A starting distance under one pixel would make the factor explode, so the start is measured
  // again instead.
  if (pinchStartDistance_ && *pinchStartDistance_ >= 1) {
    MeetBoardCamera next = pinchStartCamera_.zoomedBy(pinchStartCentre_, viewSize_, d / *pinchStartDistance_);
    next = next.copyWith(std::nullopt, next.pan() + (c - pinchStartCentre_)).clamped(viewSize_);
    setCamera(next);
    return;
  }
  pinchStartDistance_ = d;
  pinchStartCentre_ = c;
  pinchStartCamera_ = camera_;
}

// Control or Meta zooms about the cursor, Shift turns vertical scrolling into horizontal, and
// otherwise the board pans. The delta is negated because moving further down means shifting the
// board up.
void MeetWhiteboardView::scroll(QPointF l, QPointF delta, Qt::KeyboardModifiers modifiers) {
  if (modifiers & (Qt::ControlModifier | Qt::MetaModifier)) {
    canvas_->zoomingByWheel();
    // The factors are inverses: a positive delta multiplies the scale by about 0.909, a negative
    // one by 1.1.
    setCamera(camera_.zoomedBy(l, viewSize_, delta.y() > 0 ? 1 / 1.1 : 1.1));
  } else if (modifiers & Qt::ShiftModifier) {
    setCamera(camera_.pannedBy(QPointF(-delta.y(), 0), viewSize_));
  } else {
    setCamera(camera_.pannedBy(-delta, viewSize_));
  }
}

void MeetWhiteboardView::scale(QPointF l, double factor) { setCamera(camera_.zoomedBy(l, viewSize_, factor)); }

// Opens the text under the point for editing. The search runs backwards, so of two overlapping
// texts the later one in the document is taken. Points that hit no text change nothing.
void MeetWhiteboardView::doubleTap(QPointF l) {
  if (!inputs_.editable || !inputs_.controller) return;
  const QPointF w = camera_.worldFromLocal(l, viewSize_);
  const MeetBoardElements& elements = inputs_.controller->elements();
  const double tolerance = camera_.worldTolerance(viewSize_);
  for (qsizetype i = elements.size() - 1; i >= 0; --i) {
    if (elements[i].kind() == MeetBoardKind::text && elements[i].hitTest(w, tolerance)) {
      // The press of the second tap may have started something: it gives way to the editor.
      abandonDraft();
      // With the text tool the second press may have opened a new, empty text. It has no editing
      // id and is discarded without a commit.
      if (text_.isOpen() && !text_.editingId()) {
        text_.clear();
        textField_->clear();
      }
      // Keeps the release that follows from committing a drag the second press had started.
      drag_ = Drag::none;
      editExisting(elements[i]);
      return;
    }
  }
}

// ----- drawing -----

void MeetWhiteboardView::beginDraw(QPointF w) {
  // A tool that draws no element starts nothing.
  if (!meetBoardToolKind(tools_.tool)) return;
  drag_ = Drag::draw;
  draft_.begin(w, tools_);
  if (inputs_.presence && !draft_.points().isEmpty()) {
    presence().start(tools_, draft_.points().front(), newMeetBoardId());
  }
  select_.clear();
  Q_EMIT repaintNeeded();
}

// Shapes report just the start and end of the gesture to the other participants; freehand tools
// also send points on the way.
void MeetWhiteboardView::extendDraft(QPointF w) {
  if (draft_.isEmpty()) return;
  const QPointF point = draft_.extend(w, tools_);
  if (inputs_.presence && !meetBoardIsShapeTool(tools_.tool)) presence().maybeMove(tools_, point);
  Q_EMIT repaintNeeded();
}

// The points are copied first because the last one is still needed to end the presence gesture. A
// single batch is submitted at once, while several go one after the other through submitInOrder().
void MeetWhiteboardView::commitDraft() {
  const MeetBoardPoints points = draft_.points();
  if (inputs_.presence) {
    presence().end(tools_, points.isEmpty() ? std::nullopt : std::optional<QPointF>(points.back()));
  }
  const MeetBoardBatches batches = draft_.commitBatches(tools_);
  Q_EMIT repaintNeeded();
  if (batches.size() == 1) {
    submit(batches.front());
  } else if (!batches.isEmpty()) {
    meetDetach(submitInOrder(batches), this);
  }
}

void MeetWhiteboardView::abandonDraft() {
  // Ends the gesture for the others only if one was announced, so calling this with no stroke in
  // progress sends nothing.
  if (inputs_.presence && presence_ && presence_->gestureId()) {
    presence().end(tools_, draft_.isEmpty() ? std::nullopt : std::optional<QPointF>(draft_.points().back()));
  }
  draft_.abandon();
  Q_EMIT repaintNeeded();
}

// ----- selecting -----

void MeetWhiteboardView::beginSelect(QPointF l, QPointF w) {
  const MeetBoardElements elements = inputs_.controller ? inputs_.controller->elements() : MeetBoardElements{};
  select_.begin(camera_, elements, l, viewSize_, w);
  switch (select_.mode()) {
    case MeetBoardSelectMode::resize: drag_ = Drag::resize; break;
    case MeetBoardSelectMode::move: drag_ = Drag::move; break;
    // Any other mode starts no drag, so following moves and the release do nothing.
    default: drag_ = Drag::none; break;
  }
  Q_EMIT repaintNeeded();
}

// A commit without operations, for which select_ returns no value, sends nothing.
void MeetWhiteboardView::commitTransform() {
  const auto operations = select_.commit();
  Q_EMIT repaintNeeded();
  if (operations) submit(*operations);
}

void MeetWhiteboardView::deleteSelection() {
  if (!inputs_.editable) return;
  const auto operations = select_.deleteOperations();
  if (!operations) return;
  Q_EMIT repaintNeeded();
  submit(*operations);
}

// ----- erasing -----

void MeetWhiteboardView::eraseAt(QPointF l, QPointF w) {
  if (inputs_.controller) erase_.sweep(inputs_.controller->elements(), w, eraseRadius());
  nib_ = l;
  Q_EMIT repaintNeeded();
}

void MeetWhiteboardView::commitErase() {
  nib_.reset();
  // Nothing was touched: the erase state is cleared and nothing is sent.
  if (erase_.isEmpty()) {
    erase_.reset();
    return;
  }
  const MeetBoardBatches batches =
      erase_.commit(inputs_.controller ? inputs_.controller->elements() : MeetBoardElements{});
  Q_EMIT repaintNeeded();
  meetDetach(submitInOrder(batches), this);
}

// Sends one batch without waiting for its result; an empty batch, or a view without a submit
// callback, sends nothing.
void MeetWhiteboardView::submit(MeetBoardOperations operations) {
  if (operations.isEmpty() || !inputs_.submit) return;
  meetDetach(invoke(inputs_.submit, std::move(operations)), this);
}

// Waits for each batch before sending the next, so they cannot overtake one another. The batches
// are taken by value because the coroutine outlives the caller's list.
QCoro::Task<void> MeetWhiteboardView::submitInOrder(MeetBoardBatches batches) {
  QPointer<MeetWhiteboardView> self(this);
  for (const MeetBoardOperations& batch : batches) {
    // The view can be gone, or its callback removed, after each wait; self is tested first since
    // inputs_ belongs to the view.
    if (!self || !inputs_.submit) co_return;
    if (batch.isEmpty()) continue;
    co_await invoke(inputs_.submit, batch);
  }
}

// ----- text -----

void MeetWhiteboardView::beginText(QPointF w) {
  select_.clear();
  text_.beginAt(meetBoardClampWorld(w), tools_.pickedColor.value_or(kTextDefaultColor),
                tools_.widthOf(MeetBoardTool::text));
  placeTextEditor();
  textCard_->open(QString());
  toolbar_->raise();
  Q_EMIT repaintNeeded();
}

void MeetWhiteboardView::editExisting(const MeetBoardElement& element) {
  text_.editExisting(element);
  // Switching to the text tool makes the toolbar's colour and size act on the text being edited.
  tools_ = tools_.withTool(MeetBoardTool::text);
  refreshChrome();
  updateCursor();
  placeTextEditor();
  textCard_->open(element.text());
  toolbar_->raise();
  Q_EMIT repaintNeeded();
}

// Reached from the card, from a press outside it and from a tool change, so a call with no open
// text has to do nothing.
void MeetWhiteboardView::commitText() {
  if (!text_.isOpen()) return;
  const auto operations = text_.commit(textField_->text());
  textCard_->close();
  // Gives the keys back to the board; key() ignores them while the text field has the focus.
  canvas_->setFocus(Qt::OtherFocusReason);
  Q_EMIT repaintNeeded();
  if (operations) submit(*operations);
}

void MeetWhiteboardView::cancelText() {
  text_.clear();
  textCard_->close();
  canvas_->setFocus(Qt::OtherFocusReason);
  Q_EMIT repaintNeeded();
}

void MeetWhiteboardView::placeTextEditor() {
  if (textCard_) textCard_->place(text_, camera_, viewSize_);
}

// ----- tools -----

void MeetWhiteboardView::applyTools(const MeetBoardToolState& next) {
  const MeetBoardToolState old = tools_;
  tools_ = next;
  if (text_.isOpen()) {
    std::optional<QRgb> color;
    std::optional<double> width;
    if (next.colorRevision != old.colorRevision) color = next.pickedColor.value_or(kTextDefaultColor);
    if (next.widthRevision != old.widthRevision && next.tool != MeetBoardTool::eraser) {
      width = next.widthOf(MeetBoardTool::text);
    }
    text_.restyle(color, width);
    placeTextEditor();
  }
  // Comes after the restyling, so a text closed by a tool change is submitted with its latest
  // look.
  if (text_.isOpen() && next.tool != old.tool && next.tool != MeetBoardTool::text) commitText();
  if (next.tool != MeetBoardTool::eraser) nib_.reset();
  updateCursor();
  refreshChrome();
  Q_EMIT repaintNeeded();
}

// ----- keys -----

bool MeetWhiteboardView::key(QKeyEvent* event, bool down) {
  if (text_.isOpen() || textField_->hasFocus()) return false;
  if (event->key() == Qt::Key_Space) {
    // A held space bar repeats its press and, on some systems, its release; ignoring the repeats
    // keeps the hand cursor steady. They still count as used.
    if (!event->isAutoRepeat()) {
      spaceHeld_ = down;
      updateCursor();
    }
    return true;
  }
  if (!down) return false;
  const bool command = (event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier)) != 0;
  if (command && event->key() == Qt::Key_Z) {
    if (!inputs_.editable) return false;
    if (event->modifiers() & Qt::ShiftModifier) {
      if (canRedo() && inputs_.redo) invoke(inputs_.redo);
    } else if (canUndo() && inputs_.undo) {
      invoke(inputs_.undo);
    }
    // Used even when there is nothing left to undo or redo, so the keys do not reach another
    // widget.
    return true;
  }
  if (command && event->key() == Qt::Key_Y) {
    if (inputs_.editable && canRedo() && inputs_.redo) invoke(inputs_.redo);
    return true;
  }
  if (event->key() == Qt::Key_Escape) {
    // With nothing selected the key is passed on, so a parent may use Escape for itself.
    if (!select_.selectedId()) return false;
    select_.clear();
    Q_EMIT repaintNeeded();
    return true;
  }
  if (event->key() == Qt::Key_Delete || event->key() == Qt::Key_Backspace) {
    if (!select_.selectedId()) return false;
    deleteSelection();
    return true;
  }
  return false;
}

// ----- clear -----

QCoro::Task<void> MeetWhiteboardView::confirmClear() {
  // A second request while the dialog is open is dropped.
  if (clearDialog_) co_return;
  QPointer<MeetWhiteboardView> self(this);
  auto* dialog = new QDialog(this);
  dialog->setObjectName(QStringLiteral("meetWhiteboardClearDialog"));
  dialog->setWindowTitle(meetText("Clear whiteboard?"));
  dialog->setModal(true);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  auto* column = new QVBoxLayout(dialog);
  auto* title = new QLabel(meetText("Clear whiteboard?"), dialog);
  title->setTextFormat(Qt::PlainText);
  QFont tf = title->font();
  tf.setPixelSize(16);
  tf.setBold(true);
  title->setFont(tf);
  column->addWidget(title);
  auto* text = new QLabel(meetText("This will remove all current whiteboard content for everyone."), dialog);
  text->setTextFormat(Qt::PlainText);
  text->setWordWrap(true);
  column->addWidget(text);
  auto* row = new QHBoxLayout();
  row->addStretch();
  auto* cancel = new QPushButton(meetText("Cancel"), dialog);
  cancel->setObjectName(QStringLiteral("meetWhiteboardClearCancel"));
  auto* confirm = new QPushButton(meetText("Clear whiteboard"), dialog);
  confirm->setObjectName(QStringLiteral("meetWhiteboardClearConfirm"));
  confirm->setStyleSheet(QStringLiteral(
      "QPushButton { background: #E53935; color: white; border-radius: 6px; padding: 6px 16px; font-weight: 600; }"));
  row->addWidget(cancel);
  row->addWidget(confirm);
  column->addLayout(row);
  connect(cancel, &QPushButton::clicked, dialog, &QDialog::reject);
  connect(confirm, &QPushButton::clicked, dialog, &QDialog::accept);
  // The dialog deletes itself on closing, so the answer is kept in a flag that both the slot and
  // the coroutine own. The slot is connected before the wait begins, so the flag is set by the
  // time the coroutine goes on.
  auto accepted = std::make_shared<bool>(false);
  connect(dialog, &QDialog::finished, dialog, [accepted](int result) { *accepted = result == QDialog::Accepted; });
  clearDialog_ = dialog;
  meetFitDialog(dialog);
  dialog->open();
  co_await meetNextSignal(dialog, &QDialog::finished);
  // The view is tested before its inputs are read, and the callback is looked up now, not when the
  // dialog opened.
  if (!self || !*accepted || !inputs_.clear) co_return;
  co_await invoke(inputs_.clear);
}

}  // namespace tesmo::meet
