/*
 * Hosts a widget in a graphics scene so that it can be drawn smaller as a whole. A resize of the
 * view or a layout request from the child leads to relayout, which works out the child's natural
 * size at the viewport width, resizes the proxy to it and sets the view's scale.
 */
#include "tesmo_desktop/core/widgets/scale_down_to_fit.h"

#include <QEvent>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QLayout>

namespace tesmo {

ScaleDownToFit::ScaleDownToFit(QWidget* child, QWidget* parent) : QGraphicsView(parent), child_(child) {
  setFrameShape(QFrame::NoFrame);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setStyleSheet(QStringLiteral("background: transparent;"));
  setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  setRenderHint(QPainter::Antialiasing);
  setRenderHint(QPainter::TextAntialiasing);
  auto* scene = new QGraphicsScene(this);
  child_->setAttribute(Qt::WA_TranslucentBackground);
  proxy_ = scene->addWidget(child_);
  setScene(scene);
  child_->installEventFilter(this);
}

double ScaleDownToFit::factorFor(const QSize& natural, const QSize& box) {
  if (natural.isEmpty() || box.isEmpty()) return 1;
  // The smaller ratio wins, capped at 1: a natural 400 x 800 in a box of 400 x 600 gives 0.75.
  return std::min({1.0, double(box.width()) / natural.width(), double(box.height()) / natural.height()});
}

void ScaleDownToFit::relayout() {
  const int width = viewport()->width();
  if (width <= 0) return;
  int height = child_->hasHeightForWidth() ? child_->heightForWidth(width) : -1;
  if (height <= 0) height = child_->sizeHint().height();
  QSize natural(width, height);
  natural = natural.expandedTo(child_->minimumSizeHint()).expandedTo(child_->minimumSize());
  proxy_->resize(natural);
  scale_ = factorFor(natural, viewport()->size());
  // scale() multiplies onto the present transform, so without the reset the factors would pile up
  // from one layout to the next.
  resetTransform();
  scale(scale_, scale_);
  scene()->setSceneRect(QRectF(QPointF(0, 0), QSizeF(natural)));
}

void ScaleDownToFit::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  relayout();
}

bool ScaleDownToFit::eventFilter(QObject* watched, QEvent* event) {
  if (watched == child_ && event->type() == QEvent::LayoutRequest) relayout();
  return QGraphicsView::eventFilter(watched, event);
}

}  // namespace tesmo
