#include "tesmo_meet/src/whiteboard/ui/meet_annotation_layer.h"

#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

#include "tesmo_meet/src/whiteboard/ui/meet_board_pickers.h"
#include "tesmo_meet/src/whiteboard/ui/meet_whiteboard_toolbar.h"
#include "tesmo_meet/src/whiteboard/whiteboard_geometry.h"
#include "tesmo_meet/src/whiteboard/whiteboard_painter.h"

namespace tesmo::meet {
namespace {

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
  setInputs({});
}

void MeetPresentationAnnotationLayer::setInputs(MeetAnnotationLayerInputs inputs) {
  const bool pageChanged =
      inputs.annotations.assetId != in_.annotations.assetId || inputs.annotations.pageNumber != in_.annotations.pageNumber;
  const bool lostRight = in_.editable && !inputs.editable;
  in_ = std::move(inputs);
  // Another page, or the right to draw gone: what was under way is dropped.
  if (pageChanged || lostRight) reset();
  setAttribute(Qt::WA_TransparentForMouseEvents, !active());
  setCursor(active() ? (in_.tools.tool == MeetBoardTool::select ? Qt::ArrowCursor : Qt::CrossCursor) : Qt::ArrowCursor);
  update();
}

void MeetPresentationAnnotationLayer::reset() {
  draft_.abandon();
  erase_.reset();
  if (presence_ && presence_->gestureId()) presence_->end(in_.tools, std::nullopt);
  pointer_.reset();
  drag_ = Drag::none;
}

bool MeetPresentationAnnotationLayer::active() const { return in_.editable && in_.tools.tool != MeetBoardTool::pan; }

const MeetBoardElements& MeetPresentationAnnotationLayer::committed() const { return in_.annotations.document.elements(); }

QList<MeetWhiteboardPresence> MeetPresentationAnnotationLayer::otherPens() const {
  if (in_.participantId.isEmpty()) return in_.pens;
  QList<MeetWhiteboardPresence> others;
  for (const MeetWhiteboardPresence& pen : in_.pens)
    if (pen.participantId != in_.participantId) others.append(pen);
  return others;
}

MeetBoardCamera MeetPresentationAnnotationLayer::camera() const { return MeetBoardCamera(1, QPointF(), in_.aspectRatio); }

QPointF MeetPresentationAnnotationLayer::world(QPointF local) const {
  return meetBoardClampWorld(camera().worldFromLocal(local, size()));
}

double MeetPresentationAnnotationLayer::eraseRadius() const {
  return camera().worldTolerance(size(), 6 * in_.tools.widthOf(MeetBoardTool::eraser));
}

void MeetPresentationAnnotationLayer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const MeetBoardElements& elements = committed();
  MeetBoardDocumentPainter document;
  document.elements = elements;
  document.version = quint64(std::max<qint64>(0, in_.annotations.version));
  document.camera = camera();
  document.hiddenIds = erase_.hidden();
  document.transparent = true;
  document.paint(p, size());
  MeetBoardOverlayPainter overlay;
  overlay.camera = camera();
  overlay.pens = otherPens();
  overlay.draft = draft_.preview();
  if (!erase_.isEmpty()) overlay.fragments = erase_.fragments(elements);
  overlay.paint(p, size());
  if (active() && in_.tools.tool == MeetBoardTool::eraser && pointer_) {
    MeetBoardEraserNibPainter nib;
    nib.position = *pointer_;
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
  if (in_.tools.tool == MeetBoardTool::eraser && active()) {
    pointer_ = event->position();
    if (drag_ == Drag::none) update();
  }
  extend(event->position());
}

void MeetPresentationAnnotationLayer::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) end();
}

void MeetPresentationAnnotationLayer::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  pointer_.reset();
  update();
}

void MeetPresentationAnnotationLayer::begin(QPointF local) {
  if (!active()) return;
  const MeetBoardTool tool = in_.tools.tool;
  if (tool == MeetBoardTool::eraser) {
    drag_ = Drag::erase;
    eraseAt(local);
    return;
  }
  if (!drawingTool(tool)) return;
  drag_ = Drag::draw;
  draft_.begin(world(local), in_.tools);
  if (in_.onPresence) {
    if (!presence_) presence_.emplace([this](const QJsonObject& gesture) {
      if (const auto call = in_.onPresence) call(gesture);
    });
    if (!draft_.points().isEmpty()) presence_->start(in_.tools, draft_.points().front(), newMeetBoardId());
  }
  update();
}

void MeetPresentationAnnotationLayer::extend(QPointF local) {
  if (drag_ == Drag::erase) {
    eraseAt(local);
  } else if (drag_ == Drag::draw && !draft_.isEmpty()) {
    const QPointF point = draft_.extend(world(local), in_.tools);
    const MeetBoardTool tool = in_.tools.tool;
    if (presence_ && (tool == MeetBoardTool::pen || tool == MeetBoardTool::highlighter)) presence_->maybeMove(in_.tools, point);
    update();
  }
}

void MeetPresentationAnnotationLayer::end() {
  const Drag was = drag_;
  drag_ = Drag::none;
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
    // The owner may give new inputs while taking a batch: the callback is held here.
    if (const auto submit = in_.onSubmit)
      for (const MeetBoardOperations& batch : batches) submit(batch);
    return;
  }
  if (was != Drag::draw) return;
  if (presence_ && presence_->gestureId()) {
    presence_->end(in_.tools, draft_.isEmpty() ? std::nullopt : std::optional<QPointF>(draft_.points().back()));
  }
  const std::optional<MeetBoardOperations> operations = draft_.commit(in_.tools);
  update();
  if (const auto submit = in_.onSubmit; operations && !operations->isEmpty() && submit) submit(*operations);
}

void MeetPresentationAnnotationLayer::eraseAt(QPointF local) {
  // The sweep is not clamped to the page: a mark at its edge can be rubbed from outside.
  erase_.sweep(committed(), camera().worldFromLocal(local, size()), eraseRadius());
  pointer_ = local;
  update();
}

// ----- the toolbar -----

MeetPresentationAnnotationToolbar::MeetPresentationAnnotationToolbar(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("meet_presentation_toolbar"));
  setAccessibleName(QStringLiteral("Presentation tools"));
  setAttribute(Qt::WA_StyledBackground);
  setStyleSheet(QStringLiteral(
      "#meet_presentation_toolbar { background: rgba(15,23,42,230); border-radius: 14px; }"
      "QToolButton { color: white; min-width: 40px; min-height: 40px; border-radius: 12px; font-size: 15px; }"
      "QToolButton:checked { background: #2563EB; }"
      "QToolButton:disabled { color: rgba(255,255,255,61); }"
      "QLabel { color: rgba(255,255,255,179); font-size: 11px; }"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(4, 6, 4, 6);
  column->setSpacing(2);
  rebuild();
}

void MeetPresentationAnnotationToolbar::setInputs(const MeetAnnotationToolbarInputs& inputs) {
  const bool same = built_ && inputs.tools == in_.tools && inputs.canDraw == in_.canDraw &&
                    inputs.canUndo == in_.canUndo && inputs.canRedo == in_.canRedo && inputs.mode == in_.mode &&
                    inputs.canClear == in_.canClear && inputs.busy == in_.busy && inputs.zoom == in_.zoom;
  in_ = inputs;
  if (!same) rebuild();
}

QToolButton* MeetPresentationAnnotationToolbar::add(const QString& label, const QString& glyph, bool enabled, bool checked) {
  auto* button = new QToolButton(this);
  button->setText(glyph);
  button->setToolTip(label);
  button->setAccessibleName(label);
  button->setEnabled(enabled);
  button->setCheckable(checked);
  button->setChecked(checked);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  layout()->addWidget(button);
  items_.append(button);
  return button;
}

QToolButton* MeetPresentationAnnotationToolbar::button(const QString& label) const {
  for (QWidget* w : items_)
    if (auto* b = qobject_cast<QToolButton*>(w); b && b->toolTip() == label) return b;
  return nullptr;
}

QString MeetPresentationAnnotationToolbar::zoomText() const { return zoomLabel_ ? zoomLabel_->text() : QString(); }

void MeetPresentationAnnotationToolbar::rebuild() {
  built_ = true;
  for (QWidget* w : std::as_const(items_)) w->deleteLater();
  items_.clear();
  zoomLabel_ = nullptr;
  const auto rule = [this] {
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    line->setStyleSheet(QStringLiteral("background: rgba(255,255,255,40);"));
    layout()->addWidget(line);
    items_.append(line);
  };
  const MeetBoardTool current = in_.tools.tool;
  if (in_.canDraw) {
    const QList<std::pair<MeetBoardTool, QString>> tools = {{MeetBoardTool::select, QStringLiteral("\u2196")},
                                                            {MeetBoardTool::pen, QStringLiteral("\u270E")},
                                                            {MeetBoardTool::highlighter, QStringLiteral("\u2592")},
                                                            {MeetBoardTool::eraser, QStringLiteral("\u232B")},
                                                            {MeetBoardTool::text, QStringLiteral("T")}};
    for (const auto& entry : tools) {
      const MeetBoardTool tool = entry.first;
      QToolButton* b = add(meetBoardToolLabel(tool), entry.second, true, tool == current);
      connect(b, &QToolButton::clicked, this, [this, tool] { Q_EMIT toolChosen(tool); });
    }
    // The remembered shape, with a menu of the four.
    const MeetBoardTool shape = in_.tools.shape;
    const bool shapeActive = current == MeetBoardTool::line || current == MeetBoardTool::arrow ||
                             current == MeetBoardTool::rectangle || current == MeetBoardTool::ellipse;
    QToolButton* shapeButton = add(QStringLiteral("Shape: ") + meetBoardToolLabel(shape), QStringLiteral("\u25AD"), true, shapeActive);
    connect(shapeButton, &QToolButton::clicked, this, [this, shape] { Q_EMIT toolChosen(shape); });
    auto* shapes = new QMenu(shapeButton);
    for (const MeetBoardTool s : {MeetBoardTool::rectangle, MeetBoardTool::ellipse, MeetBoardTool::line, MeetBoardTool::arrow}) {
      QAction* action = shapes->addAction(meetBoardToolLabel(s));
      connect(action, &QAction::triggered, this, [this, s] { Q_EMIT toolChosen(s); });
    }
    shapeButton->setMenu(shapes);
    shapeButton->setPopupMode(QToolButton::MenuButtonPopup);
    QToolButton* view = add(QStringLiteral("View"), QStringLiteral("\u270B"), true, current == MeetBoardTool::pan);
    connect(view, &QToolButton::clicked, this, [this] { Q_EMIT toolChosen(MeetBoardTool::pan); });
    rule();
    if (current != MeetBoardTool::select && current != MeetBoardTool::eraser && current != MeetBoardTool::pan) {
      QToolButton* colour = add(QStringLiteral("Ink color"), QStringLiteral("\u25CF"), true);
      const QRgb ink = in_.tools.pickedColor.value_or(current == MeetBoardTool::highlighter ? 0xFFD97706u : 0xFF2563EBu);
      colour->setStyleSheet(QStringLiteral("QToolButton { color: %1; }").arg(QColor::fromRgba(ink).name()));
      auto* colours = new QMenu(colour);
      for (const MeetBoardSwatch& swatch : meetBoardSwatches()) {
        QAction* action = colours->addAction(swatch.name);
        const QRgb c = swatch.color;
        connect(action, &QAction::triggered, this, [this, c] { Q_EMIT colorChosen(c); });
      }
      colour->setMenu(colours);
      colour->setPopupMode(QToolButton::InstantPopup);
    }
    rule();
    QToolButton* undoButton = add(QStringLiteral("Undo my last mark"), QStringLiteral("\u21B6"), in_.canUndo && !in_.busy);
    connect(undoButton, &QToolButton::clicked, this, &MeetPresentationAnnotationToolbar::undo);
    QToolButton* redoButton = add(QStringLiteral("Redo my last mark"), QStringLiteral("\u21B7"), in_.canRedo && !in_.busy);
    connect(redoButton, &QToolButton::clicked, this, &MeetPresentationAnnotationToolbar::redo);
    if (in_.canClear) {
      QToolButton* clearButton = add(QStringLiteral("Clear this page"), QStringLiteral("\u2327"), !in_.busy);
      connect(clearButton, &QToolButton::clicked, this, &MeetPresentationAnnotationToolbar::clear);
    }
    if (in_.mode) {
      rule();
      const bool everyone = *in_.mode == MeetAnnotationMode::everyone;
      QToolButton* mode = add(QStringLiteral("Who can draw on this file"), everyone ? QStringLiteral("\u263A") : QStringLiteral("\u26BF"),
                              !in_.busy);
      auto* modes = new QMenu(mode);
      connect(modes->addAction(QStringLiteral("Only I can draw")), &QAction::triggered, this,
              [this] { Q_EMIT modeChosen(MeetAnnotationMode::presenter); });
      connect(modes->addAction(QStringLiteral("Everyone can draw")), &QAction::triggered, this,
              [this] { Q_EMIT modeChosen(MeetAnnotationMode::everyone); });
      mode->setMenu(modes);
      mode->setPopupMode(QToolButton::InstantPopup);
    }
    rule();
  }
  if (in_.zoom) {
    const double zoom = *in_.zoom;
    QToolButton* out = add(QStringLiteral("Zoom out"), QStringLiteral("\u2212"), zoom > 0.501);
    connect(out, &QToolButton::clicked, this, &MeetPresentationAnnotationToolbar::zoomOut);
    QToolButton* in = add(QStringLiteral("Zoom in"), QStringLiteral("+"), zoom < 3.999);
    connect(in, &QToolButton::clicked, this, &MeetPresentationAnnotationToolbar::zoomIn);
    QToolButton* fitButton = add(QStringLiteral("Fit to screen"), QStringLiteral("\u2922"), true);
    connect(fitButton, &QToolButton::clicked, this, &MeetPresentationAnnotationToolbar::fit);
    zoomLabel_ = new QLabel(QStringLiteral("%1%").arg(std::lround(zoom * 100)), this);
    zoomLabel_->setTextFormat(Qt::PlainText);
    zoomLabel_->setAlignment(Qt::AlignCenter);
    layout()->addWidget(zoomLabel_);
    items_.append(zoomLabel_);
  }
  setVisible(in_.canDraw || in_.zoom.has_value());
  adjustSize();
}

}  // namespace tesmo::meet
