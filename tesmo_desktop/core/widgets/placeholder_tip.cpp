#include "tesmo_desktop/core/widgets/placeholder_tip.h"

#include <algorithm>

#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionFrame>

namespace tesmo {
namespace {

// The margin QLineEdit keeps on either side of its text inside the contents rectangle.
constexpr int kLineEditTextMargin = 2;

class PlaceholderTip : public QObject {
 public:
  explicit PlaceholderTip(QLineEdit* edit) : QObject(edit), edit_(edit) { edit->installEventFilter(this); }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == edit_) {
      switch (event->type()) {
        case QEvent::Paint:
        case QEvent::Resize:
        case QEvent::ToolTip:
        case QEvent::FontChange:
        case QEvent::StyleChange:
          update();
          break;
        default:
          break;
      }
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  void update() {
    const QString hint = edit_->placeholderText();
    const bool cut = edit_->text().isEmpty() && !hint.isEmpty() && isPlaceholderCut(edit_);
    const QString tip = edit_->toolTip();
    if (cut) {
      if (tip != hint) {
        if (tip != shown_) own_ = tip;  // a tooltip of the field's own, back when the hint fits
        shown_ = hint;
        edit_->setToolTip(hint);
      }
    } else if (!shown_.isEmpty() && tip == shown_) {
      shown_.clear();
      edit_->setToolTip(own_);
    }
  }

  QLineEdit* edit_;
  QString shown_;  // the hint last set as the tooltip
  QString own_;    // the tooltip the field had before
};

}  // namespace

bool isPlaceholderCut(const QLineEdit* edit) {
  const QString hint = edit->placeholderText();
  if (hint.isEmpty()) return false;
  // The text rectangle as QLineEdit lays it out: the style's contents rectangle, less the text
  // margins, the icons and buttons shown inside the field, and the text's own margin.
  QStyleOptionFrame option;
  option.initFrom(edit);
  option.rect = edit->rect();
  option.lineWidth = edit->hasFrame() ? edit->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, edit) : 0;
  option.midLineWidth = 0;
  option.state |= QStyle::State_Sunken;
  if (edit->isReadOnly()) option.state |= QStyle::State_ReadOnly;
  option.features = QStyleOptionFrame::None;
  QRect r = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
  r = r.marginsRemoved(edit->textMargins());
  for (const QWidget* inside : edit->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (!inside->isVisibleTo(edit) || !inside->geometry().intersects(r)) continue;
    if (inside->geometry().center().x() >= r.center().x()) {
      r.setRight(std::min(r.right(), inside->geometry().left() - 1));
    } else {
      r.setLeft(std::max(r.left(), inside->geometry().right() + 1));
    }
  }
  const int width = r.width() - 2 * kLineEditTextMargin;
  return edit->fontMetrics().elidedText(hint, Qt::ElideRight, width) != hint;
}

void showCutPlaceholderAsTooltip(QLineEdit* edit) {
  if (edit) new PlaceholderTip(edit);
}

}  // namespace tesmo
