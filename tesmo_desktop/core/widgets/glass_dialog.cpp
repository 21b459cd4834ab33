#include "tesmo_desktop/core/widgets/glass_dialog.h"

#include <algorithm>

#include <QApplication>

#include <QEventLoop>
#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/flow_layout.h"
#include "tesmo_desktop/core/widgets/kit_text.h"

namespace tesmo {

GlassDialogSurface::GlassDialogSurface(QWidget* child, bool fitHeight, QWidget* parent) : QWidget(parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  panel_ = new GlassPanel(GlassStyles::dialogSurface(fitHeight), this);
  // The dialog gives the surface the height its content needs at the dialog's width; the panel
  // fills all of it (held to its own size hint, a panel with wrapped text would end short of
  // the surface and leave the page showing through above and below it).
  panel_->setSizePolicy(panel_->sizePolicy().horizontalPolicy(), QSizePolicy::Preferred);
  if (child) panel_->setChild(child);
  layout->addWidget(panel_);
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setColor(AppColors::withOpacity(Qt::black, 0.35));
  shadow->setOffset(0, 12);
  shadow->setBlurRadius(32);
  setGraphicsEffect(shadow);
}

namespace {

// The alert's text area: as high as its text needs at the width it is given (a word-wrapped text
// has more lines in a narrow alert than its own size hint guesses), so the alert grows to the
// text; it scrolls only when the window is too low for the whole text.
class AlertTextArea : public QScrollArea {
 public:
  bool hasHeightForWidth() const override { return widget() != nullptr; }
  int heightForWidth(int width) const override {
    QWidget* content = widget();
    if (!content) return QScrollArea::heightForWidth(width);
    const int frame = 2 * frameWidth();
    const int inner = width - frame;
    const int height = content->hasHeightForWidth() ? content->heightForWidth(inner) : content->sizeHint().height();
    return height + frame;
  }
};

// The open layers, oldest first.
QList<QPointer<GlassModal>>& openLayers() {
  static QList<QPointer<GlassModal>> layers;
  return layers;
}

std::function<void(QWidget*)>& openedHook() {
  static std::function<void(QWidget*)> hook;
  return hook;
}

}  // namespace

GlassModal::GlassModal(QWidget* window) : QWidget(window ? window->window() : nullptr), host_(window ? window->window() : nullptr) {
  setAttribute(Qt::WA_NoMousePropagation);
  setFocusPolicy(Qt::StrongFocus);
  barrier_ = barrierColor();
  if (host_) host_->installEventFilter(this);
  hide();
}

GlassModal::~GlassModal() {
  openLayers().removeAll(this);
  openLayers().removeAll(nullptr);
  if (loop_) loop_->exit(result_);
}

GlassModal* GlassModal::openIn(const QWidget* window) {
  if (!window) return nullptr;
  const QList<QPointer<GlassModal>>& layers = openLayers();
  for (auto it = layers.crbegin(); it != layers.crend(); ++it) {
    GlassModal* layer = it->data();
    if (layer && layer->host_ == window->window() && layer->isVisible()) return layer;
  }
  return nullptr;
}

void GlassModal::setOpenedHook(std::function<void(QWidget*)> hook) { openedHook() = std::move(hook); }

QColor GlassModal::barrierColor() { return AppColors::withOpacity(Qt::black, AppColors::isDark() ? 0.45 : 0.20); }

void GlassModal::open() {
  if (host_) setGeometry(host_->rect());
  openLayers().removeAll(this);
  openLayers().append(this);
  connect(qApp, &QApplication::focusChanged, this, &GlassModal::onFocusChanged, Qt::UniqueConnection);
  show();
  raise();
  setFocus(Qt::PopupFocusReason);
  placeContent(rect());
  if (openedHook()) openedHook()(this);
}

void GlassModal::onFocusChanged(QWidget*, QWidget* now) {
  if (!isVisible() || !host_) return;
  if (now && (now == this || isAncestorOf(now))) {
    lastFocus_ = now;
    return;
  }
  if (openIn(host_) != this) return;
  // Another window (a menu, a popup, another program) is not the page under the layer.
  if (now && now->window() != host_) return;
  if (!now && QApplication::activeWindow() != host_) return;
  // The page under the layer took the keyboard (or it fell to nobody): it comes back once the
  // page is done with whatever it was doing.
  if (restoreScheduled_) return;
  restoreScheduled_ = true;
  QMetaObject::invokeMethod(this, [this] {
    restoreScheduled_ = false;
    QWidget* focus = QApplication::focusWidget();
    if (!isVisible() || openIn(host_) != this) return;
    if (focus && (focus == this || isAncestorOf(focus) || focus->window() != host_)) return;
    takeKeyboardBack();
  }, Qt::QueuedConnection);
}

void GlassModal::takeKeyboardBack() {
  raise();
  QWidget* target = lastFocus_;
  if (!target || !target->isVisible() || !isAncestorOf(target) || !target->isEnabled()) target = this;
  target->setFocus(Qt::OtherFocusReason);
}

int GlassModal::exec() {
  open();
  QEventLoop loop;
  loop_ = &loop;
  const int result = loop.exec(QEventLoop::DialogExec);
  loop_ = nullptr;
  return result;
}

void GlassModal::done(int result) {
  result_ = result;
  openLayers().removeAll(this);
  disconnect(qApp, &QApplication::focusChanged, this, &GlassModal::onFocusChanged);
  hide();
  // The layer below, if one is still open, has the keyboard again.
  if (GlassModal* below = openIn(host_)) below->takeKeyboardBack();
  Q_EMIT finished(result);
  if (loop_) loop_->exit(result);
}

void GlassModal::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape) {
    reject();
    return;
  }
  QWidget::keyPressEvent(event);
}

bool GlassModal::eventFilter(QObject* watched, QEvent* event) {
  // The layer follows the window's size.
  if (watched == host_ && event->type() == QEvent::Resize && isVisible()) setGeometry(host_->rect());
  return QWidget::eventFilter(watched, event);
}

void GlassModal::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  placeContent(rect());
}

void GlassModal::paintEvent(QPaintEvent*) {
  if (!barrier_) return;
  QPainter p(this);
  p.fillRect(rect(), *barrier_);
}

GlassDialog::GlassDialog(QWidget* window, QWidget* child, int maxWidth, std::optional<int> maxHeight, bool fitHeight,
                         int insetPadding)
    : GlassModal(window), maxWidth_(maxWidth), maxHeight_(maxHeight), fitHeight_(fitHeight), inset_(insetPadding) {
  surface_ = new GlassDialogSurface(child, fitHeight, this);
}

QRect GlassDialog::boxFor(const QRect& area, int maxWidth, std::optional<int> maxHeight, int inset, QSize contentHint,
                          bool fitHeight) {
  const QRect inner = area.adjusted(inset, inset, -inset, -inset);
  const int width = std::min(inner.width(), maxWidth);
  int height = inner.height();
  if (maxHeight) height = std::min(height, *maxHeight);
  if (fitHeight && contentHint.height() > 0) height = std::min(height, contentHint.height());
  return QRect(inner.left() + (inner.width() - width) / 2, inner.top() + (inner.height() - height) / 2, width, height);
}

void GlassDialog::placeContent(const QRect& area) {
  const int width = std::min(area.width() - 2 * inset_, maxWidth_);
  QSize hint = surface_->sizeHint();
  if (fitHeight_ && surface_->layout()) hint.setHeight(surface_->heightForWidth(width) > 0 ? surface_->heightForWidth(width) : hint.height());
  surface_->setGeometry(boxFor(area, maxWidth_, maxHeight_, inset_, hint, fitHeight_));
}

QWidget* GlassAlertDialog::build(const QString& title, QWidget* content, const QList<QWidget*>& actions,
                                 QWidget** row) {
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(24, 24, 24, 16);
  column->setSpacing(0);
  auto* titleLabel = kitLabel(title, 17, QFont::Bold, ColorRole::textPrimary);
  titleLabel->setWordWrap(true);  // a language's longer question takes a second line
  column->addWidget(titleLabel);
  column->addSpacing(10);
  auto* scroll = new AlertTextArea();
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setWidgetResizable(true);
  // The text lies on the glass: nothing of the scroll area paints a background.
  scroll->setStyleSheet(QStringLiteral("QScrollArea { background: transparent; border: none; }"));
  scroll->viewport()->setAutoFillBackground(false);
  scroll->viewport()->setAttribute(Qt::WA_TranslucentBackground);
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  scroll->viewport()->setStyleSheet(QStringLiteral("background: transparent;"));
  scroll->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
  column->addWidget(scroll, 1);
  *row = nullptr;
  if (!actions.isEmpty()) {
    column->addSpacing(20);
    auto* actionRow = new QWidget();
    auto* flow = new FlowLayout(actionRow, 8, 8, Qt::AlignRight);
    // A plain button among the actions takes the theme's secondary look and the height of the
    // tallest action, so that "Cancel" beside a filled red button is a button too. Buttons that
    // bring their own look keep it.
    int height = 0;
    for (QWidget* action : actions) height = std::max(height, action->minimumHeight());
    for (QWidget* action : actions) {
      auto* button = qobject_cast<QPushButton*>(action);
      if (button && button->styleSheet().isEmpty() && !button->property("primary").toBool()) {
        button->setFlat(false);
        button->setProperty("secondary", true);
        button->setCursor(Qt::PointingHandCursor);
        button->setMinimumHeight(std::max(button->minimumHeight(), height));
      }
      flow->addWidget(action);
    }
    column->addWidget(actionRow);
    *row = actionRow;
  }
  return body;
}

GlassAlertDialog::GlassAlertDialog(QWidget* window, const QString& title, QWidget* content, QList<QWidget*> actions,
                                   int maxWidth)
    : GlassDialog(window, nullptr, maxWidth, std::nullopt, true) {
  surface()->panel()->setChild(build(title, content, actions, &actionRow_));
}

GlassAlertDialog::GlassAlertDialog(QWidget* window, const QString& title, const QString& text,
                                   QList<QWidget*> actions, int maxWidth)
    : GlassAlertDialog(window, title, [&] {
        auto* label = kitLabel(text, 14, QFont::Normal, ColorRole::textMuted);
        label->setWordWrap(true);
        return static_cast<QWidget*>(label);
      }(), std::move(actions), maxWidth) {}

AppDialog::AppDialog(QWidget* window, const QString& title, QWidget* child) : GlassModal(window) {
  auto* body = new QWidget();
  auto* column = new QVBoxLayout(body);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* header = new QHBoxLayout();
  header->setContentsMargins(16, 12, 4, 4);
  title_ = kitLabel(title, 16, QFont::Bold, ColorRole::textPrimary);
  header->addWidget(title_, 1);
  auto* close = new QToolButton();
  close->setAutoRaise(true);
  close->setIcon(appIcon(QStringLiteral("close"), ColorRole::textHint));
  close->setIconSize(QSize(20, 20));
  close->setAccessibleName(QStringLiteral("close"));
  close->setStyleSheet(QStringLiteral("QToolButton { border: none; padding: 6px; }"));
  connect(close, &QToolButton::clicked, this, &GlassModal::reject);
  header->addWidget(close);
  column->addLayout(header);
  auto* divider = new QFrame();
  divider->setFixedHeight(1);
  auto paintDivider = [divider] {
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(AppColors::dividerOf().name(QColor::HexArgb)));
  };
  paintDivider();
  onThemeApplied(divider, paintDivider);
  column->addWidget(divider);
  if (child) {
    child->setAutoFillBackground(false);
    column->addWidget(child, 1);
  }
  surface_ = new GlassDialogSurface(body, false, this);
}

QSize AppDialog::boxSize(const QSize& window) {
  return QSize(std::min(qRound(window.width() * 0.9), 480), qRound(window.height() * 0.9));
}

void AppDialog::placeContent(const QRect& area) {
  const QSize box = boxSize(area.size());
  surface_->setGeometry(QRect(area.center().x() - box.width() / 2 + 1, area.center().y() - box.height() / 2 + 1,
                              box.width(), box.height()));
}

int AppDialog::show(QWidget* window, const QString& title, QWidget* child) {
  AppDialog dialog(window, title, child);
  return dialog.exec();
}

}  // namespace tesmo
