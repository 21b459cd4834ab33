/*
 * Draws one call per row and answers the mouse on the row's three request buttons. Painting,
 * clicking and tooltips all take their boxes from buttonRect, which builds on the columns of
 * CallBoardColumns::of, so the area drawn is the area that reacts. What a row shows is read from
 * the model's roles at each call. The one thing kept between mouse events is pressed_, filled by a
 * left press on a button and emptied by the next left release.
 */
#include "tesmo_desktop/features/supervisor/widgets/call_board_delegate.h"

#include <QAbstractItemView>
#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>
#include <utility>

#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/features/supervisor/models/queue_call.h"
#include "tesmo_desktop/features/supervisor/models/queue_call_model.h"

namespace tesmo {
namespace {

// Three buttons and two gaps take 3 * 28 + 2 * 4 = 92 pixels, which must stay within kActionWidth
// (100).
constexpr int kButton = 28;
constexpr int kButtonGap = 4;
constexpr int kIcon = 18;

const QColor kRed = QColor::fromRgba(0xFFEF5350);
const QColor kOrange = QColor::fromRgba(0xFFFFA726);
const QColor kGreen = QColor::fromRgba(0xFF66BB6A);

struct ButtonLook {
  const char* icon;
  QRgb color;
};
// The index is the button number shared with actions(), buttonRect and the tooltips, so a new
// order here has to be made there too.
const ButtonLook kButtons[3] = {
    {"call_rounded", 0xFF4CAF50},        // barge in: handset, green
    {"mic_rounded", 0xFFFFC107},         // whisper: microphone, amber
    {"headphones_rounded", 0xFF607D8B},  // observe: headphones, blue grey
};

}  // namespace

// Splits what the padding and the action area leave into four equal columns. A row 1000 wide from
// x = 0 with actions leaves 1000 - 48 - 100 = 852, so the columns start at 24, 237, 450 and 663,
// and the action box at 876.
CallBoardColumns CallBoardColumns::of(const QRect& row, bool withActions) {
  const int left = row.left() + CallBoardDelegate::kPadding;
  const int width = row.width() - 2 * CallBoardDelegate::kPadding - (withActions ? CallBoardDelegate::kActionWidth : 0);
  const double w = std::max(0, width) / 4.0;
  // Each width is the difference of two rounded edges, so neighbours meet without a gap or
  // overlap: 850 pixels give widths of 213, 212, 213 and 212.
  auto col = [&](int i) { return QRect(left + qRound(i * w), row.top(), qRound((i + 1) * w) - qRound(i * w), row.height()); };
  CallBoardColumns c{col(0), col(1), col(2), col(3), QRect()};
  if (withActions) c.action = QRect(left + width, row.top(), CallBoardDelegate::kActionWidth, row.height());
  return c;
}

CallBoardDelegate::CallBoardDelegate(QObject* parent) : QStyledItemDelegate(parent) {}

// The position in this list is the button number. The same strings go out with actionClicked and
// are compared with ActiveActionRole to find the button to highlight.
const QStringList& CallBoardDelegate::actions() {
  static const QStringList list{QStringLiteral("supervisor"), QStringLiteral("supervisor2"),
                                QStringLiteral("supervisor3")};
  return list;
}

void CallBoardDelegate::setTexts(const QString& waiting, const QString& ringing, const QString& abandoned) {
  waiting_ = waiting;
  ringing_ = ringing;
  abandoned_ = abandoned;
}

// Asks for the columns with actions whatever withActions_ says, so callers check the flag
// themselves. In a row of 52 from y = 0 the centre is 25, so a button covers 12 to 39 with 12
// pixels free above and below.
QRect CallBoardDelegate::buttonRect(const QRect& row, int button) {
  const QRect action = CallBoardColumns::of(row, true).action;
  return QRect(action.left() + button * (kButton + kButtonGap), action.center().y() - kButton / 2 + 1, kButton, kButton);
}

QSize CallBoardDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const {
  return QSize(option.rect.width(), kRowHeight);
}

void CallBoardDelegate::paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  p->save();
  p->setRenderHint(QPainter::Antialiasing);
  const QRect row = option.rect;
  const CallBoardColumns cols = CallBoardColumns::of(row, withActions_);
  const QColor primary = AppColors::textPrimaryOf();
  const QColor muted = AppColors::textMutedOf();
  if (option.state & QStyle::State_MouseOver) p->fillRect(row, AppColors::withOpacity(primary, 0.03));

  QFont f = option.font;
  p->setFont(f);
  const QFontMetrics fm(f);
  // Keeps 8 pixels free at the right, so that a shortened text does not touch the next column.
  auto text = [&](const QRect& box, const QString& s, const QColor& c) {
    p->setPen(c);
    p->drawText(box.adjusted(0, 0, -8, 0), Qt::AlignLeft | Qt::AlignVCenter,
                fm.elidedText(s, Qt::ElideRight, std::max(0, box.width() - 8)));
  };
  text(cols.queue, index.data(QueueCallModel::QueueRole).toString(), primary);
  text(cols.caller, index.data(QueueCallModel::CallerRole).toString(), primary);
  // Whether somebody serves the call is decided by ServingAgentRole, while the name shown comes
  // from AgentRole.
  const bool noAgent = index.data(QueueCallModel::ServingAgentRole).toString().isEmpty();
  text(cols.agent, noAgent ? waiting_ : index.data(QueueCallModel::AgentRole).toString(), noAgent ? muted : primary);

  const auto status = QueueCallModel::RowStatus(index.data(QueueCallModel::StatusRole).toInt());
  QString label;
  QColor dot;
  // There is no default case: a status outside these three leaves the label empty.
  switch (status) {
    case QueueCallModel::abandoned:
      label = abandoned_;
      dot = kRed;
      break;
    case QueueCallModel::ringing:
      label = ringing_;
      dot = kOrange;
      break;
    case QueueCallModel::answered:
      // An answered call shows its talk time in place of a status word.
      label = QueueCall::formatSeconds(index.data(QueueCallModel::TalkSecondsRole).toLongLong());
      dot = kGreen;
      break;
  }
  p->setPen(Qt::NoPen);
  p->setBrush(dot);
  p->drawEllipse(QRectF(cols.status.left(), cols.status.center().y() - 3.0, 7, 7));
  // 15 is the dot's 7 pixels plus a gap of 8.
  text(cols.status.adjusted(15, 0, 0, 0), label, primary);

  // editorEvent and helpEvent test for the same status; the three must agree, or buttons that are
  // not drawn would react.
  if (withActions_ && status == QueueCallModel::answered) {
    const QString active = index.data(QueueCallModel::ActiveActionRole).toString();
    // Without a pulse function the active button stays at full glow. The clamp keeps the spread
    // and the opacities below in range.
    const double t = pulse_ ? std::clamp(pulse_(), 0.0, 1.0) : 1.0;
    for (int i = 0; i < 3; ++i) {
      const QRect box = buttonRect(row, i);
      const QColor color = QColor::fromRgba(kButtons[i].color);
      if (active == actions().at(i)) {
        // The active request: a plate of the button's colour, glowing with the pulse.
        const QRectF plate = QRectF(box);
        // The rings overlap, so the glow is densest next to the plate. At t = 1 they reach out 9,
        // 6.3 and 3.7 pixels, less than the 12 free above and below the button; at t = 0 they are
        // fully transparent.
        for (int ring = 3; ring >= 1; --ring) {
          const double spread = t + 8.0 * t * ring / 3.0;
          QPainterPath glow;
          glow.addRoundedRect(plate.adjusted(-spread, -spread, spread, spread), 6 + spread, 6 + spread);
          p->fillPath(glow, AppColors::withOpacity(color, 0.4 * t / 3.0));
        }
        QPainterPath path;
        path.addRoundedRect(plate, 6, 6);
        p->fillPath(path, AppColors::withOpacity(color, 0.15 + 0.25 * t));
      }
      paintAppIcon(*p, QRectF(box.center().x() - kIcon / 2.0 + 0.5, box.center().y() - kIcon / 2.0 + 0.5, kIcon, kIcon),
                   QString::fromLatin1(kButtons[i].icon), color);
    }
  }

  // The divider below the row, indented on both sides.
  if (index.row() + 1 < index.model()->rowCount()) {
    // bottom() is the row's last pixel line, and the half pixel centres the pen on it, so the
    // divider stays inside its own row.
    p->setPen(QPen(AppColors::dividerOf(), 1));
    p->drawLine(QPointF(row.left() + kPadding, row.bottom() + 0.5), QPointF(row.right() - kPadding, row.bottom() + 0.5));
  }
  // Takes back the font, pen, brush and render hint, as the view uses one painter for many rows.
  p->restore();
}

bool CallBoardDelegate::editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                                    const QModelIndex& index) {
  const bool press = event->type() == QEvent::MouseButtonPress;
  const bool release = event->type() == QEvent::MouseButtonRelease;
  if (!withActions_ || (!press && !release)) return QStyledItemDelegate::editorEvent(event, model, option, index);
  const auto* mouse = static_cast<QMouseEvent*>(event);
  // Another mouse button leaves pressed_ alone, so a right click in between does not cancel a left
  // press.
  if (mouse->button() != Qt::LeftButton) return false;
  const QPoint at = mouse->position().toPoint();
  if (release) {
    // The request goes to the call pressed, whatever row shows under the pointer now.
    const std::optional<Pressed> pressed = std::exchange(pressed_, std::nullopt);
    // The box is the one stored at the press. pressed_ is already empty here, so a release outside
    // it drops the request for good.
    if (!pressed || !pressed->box.contains(at)) return false;
    Q_EMIT actionClicked(pressed->callKey, pressed->action);
    return true;
  }
  // A press beside the buttons also forgets the earlier one, so its release cannot send an old
  // request.
  pressed_.reset();
  if (index.data(QueueCallModel::StatusRole).toInt() != QueueCallModel::answered) return false;
  for (int i = 0; i < 3; ++i) {
    const QRect box = buttonRect(option.rect, i);
    if (box.contains(at)) {
      // Holds the call's key and not the index, since the index may stand for another call by the
      // time of the release.
      pressed_ = Pressed{index.data(QueueCallModel::CallKeyRole).toString(), actions().at(i), box};
      return true;
    }
  }
  return false;
}

bool CallBoardDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) {
  if (withActions_ && event->type() == QEvent::ToolTip &&
      index.data(QueueCallModel::StatusRole).toInt() == QueueCallModel::answered) {
    // With fewer than three tooltips set, the remaining buttons show none.
    for (int i = 0; i < 3 && i < tooltips_.size(); ++i) {
      if (buttonRect(option.rect, i).contains(event->pos())) {
        QToolTip::showText(event->globalPos(), tooltips_.at(i), view);
        return true;
      }
    }
  }
  // Anywhere else an open tooltip is closed, and true keeps the view from handling the event
  // further.
  QToolTip::hideText();
  return true;
}

}  // namespace tesmo
