/*
 * Shows one page of a presented file with zoom, pan, an annotation layer, a toolbar, a pager and
 * corner actions. State comes in through setInputs(); navigation, tools and modes only call the
 * callbacks held there, and a change shows once new inputs arrive. refresh() carries the inputs to
 * the widgets and asks the shared MeetPageImages store for the page's picture, whose finished
 * signal makes the page view take it up. The picture's shape sets the page's frame, and the
 * annotation layer is placed over that frame again after a zoom, a pan or a resize.
 */
#include "tesmo_meet/src/room/stage/meet_presentation_workspace.h"

#include <QAbstractSpinBox>
#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPainter>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTextEdit>
#include <QToolButton>
#include <algorithm>
#include <cmath>

#include "platform/log.h"
#include "tesmo_meet/src/views/meet_picture_read.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {
namespace {

constexpr int kCornerInset = 12;

QToolButton* cornerAction(QWidget* parent, const QString& name, const QString& text, QStyle::StandardPixmap icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setText(text);
  button->setToolTip(text);
  button->setAccessibleName(text);
  button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  // Without a focus policy a click leaves the keyboard focus where it is, so the workspace's page
  // keys go on working.
  button->setFocusPolicy(Qt::NoFocus);
  button->setStyleSheet(QStringLiteral(
      "QToolButton { background: rgba(0,0,0,173); color: white; border-radius: 10px; padding: 6px 10px; }"
      "QToolButton:hover { background: rgba(40,40,40,200); }"));
  return button;
}

QToolButton* pagerButton(QWidget* parent, const QString& name, const QString& text, QStyle::StandardPixmap icon) {
  auto* button = new QToolButton(parent);
  button->setObjectName(name);
  button->setIcon(parent->style()->standardIcon(icon));
  button->setToolTip(text);
  button->setAccessibleName(text);
  button->setAutoRaise(true);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

// ----- page images -----

MeetPageImages& MeetPageImages::instance() {
  // Made on the first call and not deleted, so no destructor runs at exit after the application
  // object is gone.
  static MeetPageImages* images = new MeetPageImages();
  return *images;
}

// An empty result covers a picture that is loading, failed, dropped or was not asked for; failed()
// tells the failure apart.
std::optional<QImage> MeetPageImages::image(const QUrl& url) const {
  const auto it = images_.constFind(url);
  if (it == images_.constEnd()) return std::nullopt;
  return *it;
}

bool MeetPageImages::failed(const QUrl& url) const { return failed_.contains(url); }

// loading_ stays as it is: a request on its way still ends in decoded(), which stores its picture
// in the emptied tables.
void MeetPageImages::clear() {
  images_.clear();
  order_.clear();
  keptBytes_ = 0;
  failed_.clear();
  tooLarge_.clear();
}

// Calling this again for a picture that is held or on its way does nothing, so refresh() can call
// it freely. A failed address is not barred: its marks are dropped here and it is asked for anew.
void MeetPageImages::load(QNetworkAccessManager* network, const QUrl& url) {
  if (!network || !url.isValid() || url.isEmpty() || images_.contains(url) || loading_.contains(url)) return;
  failed_.remove(url);
  tooLarge_.remove(url);
  loading_.insert(url);
  QNetworkRequest request(url);
  // Page links are addresses of their own: no credentials go with them, and no redirect is
  // followed away from them.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
  QNetworkReply* reply = network->get(request);
  meetReadPicture(reply, {kMaxFileBytes, kMaxPixels}, this, [this, url](const MeetPictureRead& read) {
    switch (read.outcome) {
      case MeetPictureRead::Outcome::image:
        decoded(url, read.image, false);
        return;
      case MeetPictureRead::Outcome::tooManyBytes:
        platform::logLine(QStringLiteral("Tesmo Meet"),
                          QStringLiteral("a presented page's picture is larger than %1 bytes; not shown").arg(kMaxFileBytes));
        decoded(url, QImage(), true);
        return;
      case MeetPictureRead::Outcome::tooManyPixels:
        platform::logLine(QStringLiteral("Tesmo Meet"), QStringLiteral("a presented page's picture of %1 x %2 pixels is over the limit of %3; not shown")
                                                            .arg(read.size.width()).arg(read.size.height()).arg(kMaxPixels));
        decoded(url, QImage(), true);
        return;
      // These are not marked as too large, so the page view shows its general message for them.
      case MeetPictureRead::Outcome::failed:
      case MeetPictureRead::Outcome::notImage:
        decoded(url, QImage(), false);
        return;
    }
  });
}

// Keeps three things in step: images_, order_ (each held address once, oldest arrival first) and
// keptBytes_, the sum of the held pictures' sizes. load() turns away addresses that are held or
// loading, which keeps doubles out of order_. Age counts from arrival; showing a picture again
// does not make it newer.
void MeetPageImages::decoded(const QUrl& url, const QImage& image, bool tooLarge) {
  loading_.remove(url);
  if (image.isNull()) {
    failed_.insert(url);
    if (tooLarge) tooLarge_.insert(url);
  } else {
    images_.insert(url, image);
    order_.append(url);
    keptBytes_ += image.sizeInBytes();
    // The oldest go first, by number and by bytes (the newest stays, whatever its size).
    while (order_.size() > 1 && (order_.size() > kKeptImages || keptBytes_ > kKeptBytes)) {
      const QUrl oldest = order_.takeFirst();
      keptBytes_ -= images_.take(oldest).sizeInBytes();
    }
  }
  // Sent last, when the tables are settled, because listeners read the store from within the
  // signal.
  Q_EMIT finished(url);
}

// ----- the page view -----

MeetPresentationPageView::MeetPresentationPageView(MeetFilePresentationWorkspace* workspace)
    : QWidget(workspace), workspace_(workspace) {
  setObjectName(QStringLiteral("meetPresentationPage"));
  setAttribute(Qt::WA_OpaquePaintEvent);
  // The store is shared, so pictures of other pages, such as the neighbours loaded ahead, are
  // reported here too and passed over.
  connect(&MeetPageImages::instance(), &MeetPageImages::finished, this, [this](const QUrl& url) {
    if (url == url_) sync(url_);
  });
}

// Takes the state of the address from the store: picture here, failed, or still loading. It runs
// from refresh() and again when the store reports the address, so a picture that arrives late
// needs no new inputs to show.
void MeetPresentationPageView::sync(const QUrl& url) {
  url_ = url;
  MeetPageImages& images = MeetPageImages::instance();
  const bool hadOwn = showsOwnPicture();
  const QSize hadSize = shown_.size();
  if (const std::optional<QImage> image = images.image(url)) {
    shown_ = *image;
    shownUrl_ = url;
    failed_ = false;
  } else if (images.failed(url)) {
    failed_ = true;
    tooLarge_ = images.tooLarge(url);
  } else {
    failed_ = false;  // loading: the previous picture stays
  }
  update();
  // The page takes its picture's shape once the picture is here: the marks follow.
  if (hadOwn != showsOwnPicture() || (showsOwnPicture() && hadSize != shown_.size())) workspace_->frameChanged();
}

// The largest box of the page's shape that fits the view, centred. In a view of 800 x 600, an
// aspect of 16:9 gives 800 x 450 at (0, 75); an aspect of 0.75 would need a height of 1067, so the
// height is held to 600 and the box becomes 450 x 600 at (175, 0).
QRectF MeetPresentationPageView::fitted() const {
  const double aspect = workspace_->shownAspect();
  const QRectF area = rect();
  double w = area.width();
  double h = w / aspect;
  if (h > area.height()) {
    h = area.height();
    w = h * aspect;
  }
  return QRectF(area.center().x() - w / 2, area.center().y() - h / 2, w, h);
}

// The zoomed box is widened to whole pixels, so the toRect() in placeLayer() changes nothing and
// the marks lie on the same box as the picture.
QRectF MeetPresentationPageView::pageRect() const { return QRectF(workspace_->zoom().mapRect(fitted()).toAlignedRect()); }

QRectF MeetPresentationPageView::pictureRect() const {
  if (shown_.isNull() || failed_ || !workspace_->page()) return {};
  const QRectF target = pageRect();
  if (showsOwnPicture()) return target;
  // Another page's picture while this one loads: contained in the page, centred.
  const QSizeF size = QSizeF(shown_.size()).scaled(target.size(), Qt::KeepAspectRatio);
  return QRectF(target.center().x() - size.width() / 2, target.center().y() - size.height() / 2, size.width(),
                size.height());
}

void MeetPresentationPageView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  // With WA_OpaquePaintEvent Qt does not clear the background, so the whole view is filled before
  // any of the early returns below.
  p.fillRect(rect(), Qt::black);
  if (!workspace_->page()) {
    p.setPen(QColor(255, 255, 255, 180));
    p.drawText(rect(), Qt::AlignCenter, QStringLiteral("\u2026"));
    return;
  }
  const QRectF target = pageRect();
  if (failed_) {
    p.setPen(Qt::white);
    p.drawText(target, Qt::AlignCenter,
               tooLarge_ ? meetText("This page is too large to show.") : meetText("Could not load the presented page."));
    return;
  }
  if (shown_.isNull()) return;
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  p.drawImage(pictureRect(), shown_);
}

void MeetPresentationPageView::mousePressEvent(QMouseEvent* event) {
  if (panEnabled_ && event->button() == Qt::LeftButton) panFrom_ = event->position();
  QWidget::mousePressEvent(event);
}

void MeetPresentationPageView::mouseMoveEvent(QMouseEvent* event) {
  if (panFrom_ && panEnabled_) {
    // The delta counts from the last move, not from the press, because each move is worked into
    // zoom_ at once. Multiplied on the right, the shift applies after the scale: a drag of 10
    // pixels moves the page 10 pixels at any zoom.
    const QPointF delta = event->position() - *panFrom_;
    panFrom_ = event->position();
    workspace_->zoom_ = workspace_->zoom_ * QTransform::fromTranslate(delta.x(), delta.y());
    update();
    workspace_->placeLayer();
  }
}

void MeetPresentationPageView::mouseReleaseEvent(QMouseEvent*) { panFrom_.reset(); }

void MeetPresentationPageView::wheelEvent(QWheelEvent* event) {
  // Control and the wheel (or a pinch reported as one) zoom the page.
  if (!(event->modifiers() & Qt::ControlModifier)) return QWidget::wheelEvent(event);
  // One notch of a common wheel reports 120: a delta of 240 is two steps and zooms by 1.5625, one
  // of -120 zooms by 0.8.
  const double steps = event->angleDelta().y() / 120.0;
  if (steps != 0) workspace_->zoomBy(std::pow(1.25, steps));
  event->accept();
}

// ----- the workspace -----

MeetFilePresentationWorkspace::MeetFilePresentationWorkspace(QNetworkAccessManager* network, QWidget* parent)
    : QWidget(parent), network_(network) {
  setObjectName(QStringLiteral("meetFilePresentation"));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_Hover);
  setAutoFillBackground(true);
  QPalette pal = palette();
  pal.setColor(QPalette::Window, Qt::black);
  setPalette(pal);
  if (!network_) network_ = new QNetworkAccessManager(this);

  view_ = new MeetPresentationPageView(this);
  view_->installEventFilter(this);
  // A child of the view, so it can be placed with the page box in the view's own coordinates; the
  // toolbar belongs to the workspace and does not move with the page.
  layer_ = new MeetPresentationAnnotationLayer(view_);
  layer_->installEventFilter(this);
  toolbar_ = new MeetPresentationAnnotationToolbar(this);
  layer_->setTapGroup({toolbar_});
  connect(layer_, &MeetPresentationAnnotationLayer::editingChanged, this, [this](bool editing) { textEditing_ = editing; });
  // The chosen tool is not kept here: the callback gets a changed copy of the tools, and the
  // choice shows when setInputs() brings it back. The same holds for colour and width below.
  connect(layer_, &MeetPresentationAnnotationLayer::toolRequested, this, [this](MeetBoardTool tool) {
    if (const auto call = in_.onTools) call(in_.tools.withTool(tool));
  });
  connect(toolbar_, &MeetPresentationAnnotationToolbar::toolChosen, this, [this](MeetBoardTool tool) {
    if (const auto call = in_.onTools) call(in_.tools.withTool(tool));
  });
  connect(toolbar_, &MeetPresentationAnnotationToolbar::colorChosen, this, [this](QRgb color) {
    if (const auto call = in_.onTools) call(in_.tools.withColor(color));
  });
  connect(toolbar_, &MeetPresentationAnnotationToolbar::widthChosen, this, [this](double width) {
    if (const auto call = in_.onTools) call(in_.tools.withWidth(width));
  });
  connect(toolbar_, &MeetPresentationAnnotationToolbar::undo, this, [this] {
    if (const auto call = in_.onUndo) call();
  });
  connect(toolbar_, &MeetPresentationAnnotationToolbar::redo, this, [this] {
    if (const auto call = in_.onRedo) call();
  });
  connect(toolbar_, &MeetPresentationAnnotationToolbar::clear, this, [this] {
    if (const auto call = in_.onClear) call();
  });
  connect(toolbar_, &MeetPresentationAnnotationToolbar::modeChosen, this, [this](MeetAnnotationMode mode) {
    if (const auto call = in_.onAnnotationMode) call(mode);
  });
  // 0.8 is the inverse of 1.25, so one step in and one step out lead back to the same scale, as
  // long as neither meets a limit.
  connect(toolbar_, &MeetPresentationAnnotationToolbar::zoomIn, this, [this] { zoomBy(1.25); });
  connect(toolbar_, &MeetPresentationAnnotationToolbar::zoomOut, this, [this] { zoomBy(0.8); });
  connect(toolbar_, &MeetPresentationAnnotationToolbar::fit, this, [this] { fitZoom(); });

  fullscreen_ = cornerAction(this, QStringLiteral("meetPresentationFullscreen"), meetText("Fullscreen"),
                             QStyle::SP_TitleBarMaxButton);
  connect(fullscreen_, &QToolButton::clicked, this, [this] {
    if (const auto call = in_.onToggleFullscreen) call();
  });
  stop_ = cornerAction(this, QStringLiteral("meetPresentationStop"), meetText("Stop presentation"),
                       QStyle::SP_MediaStop);
  connect(stop_, &QToolButton::clicked, this, [this] {
    if (const auto call = in_.onStop) call();
  });

  pager_ = new QWidget(this);
  pager_->setObjectName(QStringLiteral("meetPresentationPager"));
  pager_->setAttribute(Qt::WA_StyledBackground);
  pager_->setStyleSheet(QStringLiteral(
      "#meetPresentationPager { background: rgba(0,0,0,173); border-radius: 18px; }"
      "QLabel { color: white; }"));
  auto* row = new QHBoxLayout(pager_);
  row->setContentsMargins(8, 4, 8, 4);
  previous_ = pagerButton(pager_, QStringLiteral("meetPresentationPrevious"), meetText("Previous page"),
                          QStyle::SP_ArrowLeft);
  next_ = pagerButton(pager_, QStringLiteral("meetPresentationNext"), meetText("Next page"), QStyle::SP_ArrowRight);
  pageLabel_ = new QLabel(pager_);
  pageLabel_->setObjectName(QStringLiteral("meetPresentationPageLabel"));
  pageLabel_->setTextFormat(Qt::PlainText);
  row->addWidget(previous_);
  row->addWidget(pageLabel_);
  row->addWidget(next_);
  connect(previous_, &QToolButton::clicked, this, [this] { step(-1); });
  connect(next_, &QToolButton::clicked, this, [this] { step(1); });
  for (QWidget* w : {static_cast<QWidget*>(fullscreen_), static_cast<QWidget*>(stop_), pager_})
    w->installEventFilter(this);

  touchTimer_.setSingleShot(true);
  connect(&touchTimer_, &QTimer::timeout, this, [this] { setRevealed(false); });
  // Comes last because it touches the parts created above.
  refresh();
}

MeetFilePresentationWorkspace::~MeetFilePresentationWorkspace() { touchTimer_.stop(); }

// A width or height below 1 counts as unknown and gives 16:9, which also rules out a division by
// zero. A page of 1000 x 1250 gives 0.8.
double MeetFilePresentationWorkspace::aspectOf(const MeetFilePage& page) {
  if (page.width >= 1 && page.height >= 1) return double(page.width) / double(page.height);
  return 16.0 / 9.0;
}

// The picture's real shape goes before the size stated for the page, which serves until the
// picture is here.
double MeetFilePresentationWorkspace::shownAspect() const {
  if (view_ && view_->showsOwnPicture()) return double(view_->shown_.width()) / double(view_->shown_.height());
  const MeetFilePage* p = page();
  return p ? aspectOf(*p) : 16.0 / 9.0;
}

// Only the aspect changes: the layer's other inputs are read back and returned, so a picture that
// arrives late does not disturb the annotations or the tools.
void MeetFilePresentationWorkspace::frameChanged() {
  if (!layer_ || !page()) return;
  MeetAnnotationLayerInputs ink = layer_->inputs();
  ink.aspectRatio = shownAspect();
  layer_->setInputs(std::move(ink));
  placeLayer();
}

void MeetFilePresentationWorkspace::setInputs(MeetPresentationWorkspaceInputs inputs) {
  // Compared before the move, which replaces the old values. A new file starts unzoomed, while a
  // page change within a file keeps the zoom. The neighbours are asked for after refresh(), so the
  // request for the shown page goes out first.
  const bool assetChanged = inputs.asset.id != in_.asset.id;
  const bool pageChanged = inputs.presentation.pageNumber != in_.presentation.pageNumber;
  in_ = std::move(inputs);
  if (assetChanged) fitZoom();
  refresh();
  if (assetChanged || pageChanged) precacheNeighbours();
}

qint64 MeetFilePresentationWorkspace::shownPage() const { return in_.presentation.pageNumber.value_or(1); }

// Looks the page up by its number, not its place in the list, and gives null when the list has no
// such number. The pointer leads into in_ and holds only until the inputs are replaced.
const MeetFilePage* MeetFilePresentationWorkspace::page() const {
  const qint64 number = shownPage();
  for (const MeetFilePage& p : in_.asset.pages)
    if (p.pageNumber == number) return &p;
  return nullptr;
}

// Asks for the page and leaves the shown one alone until new inputs come. There is no wrapping:
// from page 1, a step of -1 gives 0 and is dropped.
void MeetFilePresentationWorkspace::step(int delta) {
  if (!in_.canNavigate) return;
  const qint64 target = shownPage() + delta;
  const auto call = in_.onPage;  // the call may replace the inputs that hold it
  if (target >= 1 && target <= pageTotal() && call) call(target);
}

// The length of the transformed unit axes, whatever the shift. zoom_ is built here only from even
// scales and shifts, so both axes agree.
double MeetFilePresentationWorkspace::zoomScale() const {
  return std::max(std::hypot(zoom_.m11(), zoom_.m12()), std::hypot(zoom_.m21(), zoom_.m22()));
}

void MeetFilePresentationWorkspace::zoomBy(double factor) {
  if (view_->width() <= 0 || view_->height() <= 0) return;
  const double current = zoomScale();
  // Scaling by target / current rather than by the factor makes the total end at the limit when
  // the clamp bites. At a limit the target equals the current scale and nothing is redrawn.
  const double target = std::clamp(current * factor, kMinZoom, kMaxZoom);
  if (target == current) return;
  const QPointF c = QRectF(view_->rect()).center();
  // About the view's centre: what lies there stays there.
  QTransform about;
  // QTransform applies the last call first: the centre goes to the origin, the scale follows, then
  // it goes back. With the centre at (400, 300) and a ratio of 1.25, a point at (480, 300) moves
  // to (500, 300).
  about.translate(c.x(), c.y());
  about.scale(target / current, target / current);
  about.translate(-c.x(), -c.y());
  zoom_ = zoom_ * about;
  view_->update();
  placeLayer();
  refreshToolbar();
}

void MeetFilePresentationWorkspace::fitZoom() {
  zoom_ = QTransform();
  view_->update();
  placeLayer();
  refreshToolbar();
}

void MeetFilePresentationWorkspace::placeLayer() {
  if (!layer_) return;
  layer_->setGeometry(view_->pageRect().toRect());
}

void MeetFilePresentationWorkspace::refreshToolbar() {
  if (!toolbar_) return;
  MeetAnnotationToolbarInputs bar;
  bar.tools = in_.tools;
  bar.canDraw = in_.canAnnotate;
  bar.canUndo = in_.canUndo;
  bar.canRedo = in_.canRedo;
  // The mode is handed on only when there is a callback to change it, and the zoom below only when
  // there is a page.
  if (in_.onAnnotationMode) bar.mode = in_.annotationMode;
  bar.canClear = bool(in_.onClear);
  bar.busy = in_.busy;
  if (page()) bar.zoom = zoomScale();
  toolbar_->setInputs(bar);
  // A workspace 600 high leaves the rail 480 with the pager and 536 without; the max() keeps a
  // very low workspace from giving a negative height.
  const int bottom = pagerShown() ? 68 : 12;
  // Below the corner actions, above the pager; further columns when the page is short.
  const QSize rail = toolbar_->railSizeFor(std::max(0, height() - 52 - bottom));
  toolbar_->setGeometry(kCornerInset, 52, rail.width(), rail.height());
  toolbar_->raise();
}

QAbstractButton* MeetFilePresentationWorkspace::previousButton() const { return previous_; }
QAbstractButton* MeetFilePresentationWorkspace::nextButton() const { return next_; }
QString MeetFilePresentationWorkspace::pagerText() const { return pageLabel_->text(); }
// isHidden() looks at the pager's own flag, so the answer is right even while the workspace itself
// is not on screen; isVisible() would be false then.
bool MeetFilePresentationWorkspace::pagerShown() const { return !pager_->isHidden(); }
QAbstractButton* MeetFilePresentationWorkspace::fullscreenAction() const { return fullscreen_; }
QAbstractButton* MeetFilePresentationWorkspace::stopAction() const { return stop_; }

void MeetFilePresentationWorkspace::refresh() {
  setAccessibleName(meetText("File presentation by %1").arg(in_.presenterLabel));
  const qint64 number = shownPage();
  const qint64 total = pageTotal();
  // Set before layoutParts(), because the toolbar's height depends on whether the pager is shown.
  pager_->setVisible(total > 1);
  pageLabel_->setText(meetText("Page %1 of %2", QString::number(number), QString::number(total)));
  previous_->setEnabled(in_.canNavigate && number > 1);
  next_->setEnabled(in_.canNavigate && number < total);
  const QString full = in_.fullscreen ? meetText("Exit fullscreen") : meetText("Fullscreen");
  fullscreen_->setText(full);
  fullscreen_->setToolTip(full);
  fullscreen_->setAccessibleName(full);
  fullscreen_->setIcon(style()->standardIcon(in_.fullscreen ? QStyle::SP_TitleBarNormalButton
                                                            : QStyle::SP_TitleBarMaxButton));
  fullscreen_->setVisible(revealed_);
  stop_->setVisible(revealed_ && in_.canStop);
  if (const MeetFilePage* p = page()) {
    // load() goes first: it drops an earlier failure mark, so sync() finds the address as held or
    // loading and not as failed from the last try.
    MeetPageImages::instance().load(network_, p->url);
    view_->sync(p->url);
  } else {
    view_->sync(QUrl());
  }
  if (const MeetFilePage* p = page()) {
    MeetAnnotationLayerInputs ink;
    ink.annotations = in_.annotations;
    ink.tools = in_.tools;
    ink.editable = in_.canAnnotate;
    ink.onSubmit = in_.onSubmit;
    // Read after sync(), so a picture that was already in the store gives the marks its real
    // shape.
    ink.aspectRatio = shownAspect();
    ink.pens = in_.pens;
    ink.participantId = in_.participantId;
    ink.onPresence = in_.onPresence;
    layer_->setInputs(std::move(ink));
    layer_->show();
  } else {
    layer_->hide();
  }
  // A drag either draws or moves the page: panning is off while ink is active.
  view_->setPanEnabled(!inkActive());
  autoFocus();
  // Comes after the texts and the visibility are set, since the buttons and the pager are sized by
  // their content.
  layoutParts();
}

namespace {

// A widget the user types into: a text field, an editable text or a spin box.
bool takesText(const QWidget* w) {
  if (!w) return false;
  if (qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w)) return true;
  if (const auto* edit = qobject_cast<const QTextEdit*>(w)) return !edit->isReadOnly();
  if (const auto* edit = qobject_cast<const QPlainTextEdit*>(w)) return !edit->isReadOnly();
  // Catches other widgets that take composed input, such as a custom editor that is none of the
  // classes above.
  return w->testAttribute(Qt::WA_InputMethodEnabled);
}

}  // namespace

void MeetFilePresentationWorkspace::autoFocus() {
  const bool wants = (in_.fullscreen || in_.canNavigate) && isVisible() && !textEditing_;
  if (!wants) {
    // Clearing the marks lets the focus be taken again at the next chance, for example at the
    // first refresh after a text annotation has been finished.
    autoFocused_ = false;
    autoFocusedFullscreen_ = false;
    return;
  }
  // Once per appearance (and again when the full-room mode is chosen), never on every change of
  // the room: the chat composer, the participants search or any other field keeps its keys.
  if (autoFocused_ && (autoFocusedFullscreen_ || !in_.fullscreen)) return;
  // Marked before the checks below, so an appearance is used up even when a text field keeps the
  // focus; later refreshes do not try again.
  autoFocused_ = true;
  autoFocusedFullscreen_ = in_.fullscreen;
  if (hasFocus()) return;
  if (const QWidget* current = QApplication::focusWidget(); current && takesText(current)) return;
  setFocus(Qt::OtherFocusReason);
}

void MeetFilePresentationWorkspace::precacheNeighbours() {
  const qint64 shown = shownPage();
  // On page 3 this asks for 4 and then 2. Numbers outside the file, such as 0 when page 1 is
  // shown, match no page and load nothing.
  for (const qint64 number : {shown + 1, shown - 1})
    for (const MeetFilePage& p : in_.asset.pages)
      if (p.pageNumber == number) MeetPageImages::instance().load(network_, p.url);
}

void MeetFilePresentationWorkspace::layoutParts() {
  // The view's size comes first because the page box is worked out from it. The buttons are sized
  // before they are moved, as their place depends on their width: at a width of 800, a stop button
  // of 150 goes to x = 638. The raises come last because refreshToolbar() has just put the toolbar
  // on top.
  view_->setGeometry(rect());
  placeLayer();
  refreshToolbar();
  fullscreen_->adjustSize();
  fullscreen_->move(kCornerInset, kCornerInset);
  stop_->adjustSize();
  stop_->move(width() - kCornerInset - stop_->width(), kCornerInset);
  pager_->adjustSize();
  pager_->move((width() - pager_->width()) / 2, height() - kCornerInset - pager_->height());
  fullscreen_->raise();
  stop_->raise();
  pager_->raise();
}

void MeetFilePresentationWorkspace::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  layoutParts();
}

void MeetFilePresentationWorkspace::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // A refresh while the workspace is hidden cannot take the focus, so it is tried here once the
  // widget is visible.
  autoFocus();
}

void MeetFilePresentationWorkspace::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  // A hide from the window system, such as a minimised window, can leave isVisible() true; the
  // marks then stay and the return does not take the focus anew.
  if (!isVisible()) {
    autoFocused_ = false;
    autoFocusedFullscreen_ = false;
  }
}

void MeetFilePresentationWorkspace::keyPressEvent(QKeyEvent* event) {
  // Keys with these modifiers are left to others. The keypad modifier is not in the list, so
  // arrows that carry it still turn pages.
  if (event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier | Qt::ShiftModifier)) {
    return QWidget::keyPressEvent(event);
  }
  const int key = event->key();
  if (key == Qt::Key_Escape && in_.fullscreen) {
    if (const auto call = in_.onToggleFullscreen) call();
    return event->accept();
  }
  if (!textEditing_) {
    if (key == Qt::Key_Left || key == Qt::Key_PageUp) {
      step(-1);
      // Accepted even when step() does nothing, so at the first or last page the key does not
      // travel on to a parent widget.
      return event->accept();
    }
    if (key == Qt::Key_Right || key == Qt::Key_PageDown || key == Qt::Key_Space) {
      step(1);
      return event->accept();
    }
  }
  QWidget::keyPressEvent(event);
}

void MeetFilePresentationWorkspace::enterEvent(QEnterEvent* event) {
  QWidget::enterEvent(event);
  onHover(true);
}

void MeetFilePresentationWorkspace::leaveEvent(QEvent* event) {
  QWidget::leaveEvent(event);
  onHover(false);
}

// Only watches: a press on a child is noted here, and the child still receives it.
bool MeetFilePresentationWorkspace::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin) pointerDown();
  return QWidget::eventFilter(watched, event);
}

void MeetFilePresentationWorkspace::pointerDown() {
  // The focus is taken only where the page keys or Escape have a use, and not while a text
  // annotation is being typed.
  if ((in_.canNavigate || in_.fullscreen) && !textEditing_) setFocus(Qt::MouseFocusReason);
  revealForTouch();
}

void MeetFilePresentationWorkspace::onHover(bool inside) {
  // Stops a countdown left by a touch, which would otherwise hide the controls while the pointer
  // rests on the workspace.
  touchTimer_.stop();
  setRevealed(inside);
}

void MeetFilePresentationWorkspace::revealForTouch() {
  // Each press starts the time over, so the controls go after the last press and not after the
  // first.
  touchTimer_.start(kTouchRevealMs);
  setRevealed(true);
}

void MeetFilePresentationWorkspace::setRevealed(bool value) {
  // Repeated presses and hover events end here, which spares a full refresh() when nothing
  // changes.
  if (revealed_ == value) return;
  revealed_ = value;
  refresh();
}

}  // namespace tesmo::meet
