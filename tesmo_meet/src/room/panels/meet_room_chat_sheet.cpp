// Where the chat panel shows: docked beside the stage when the room is wide and tall enough,
// otherwise as a bottom sheet over the stage (88% of the room's height, the rest of the room
// dimmed; a tap on the dimmed part or Escape closes it). A resize that crosses the line moves
// the same panel to its other place while it is open: the draft, the reply being written and
// the part of the chat in view stay as they were.
#include <QEvent>
#include <QFrame>
#include <QKeySequence>
#include <QPainter>
#include <QShortcut>
#include <QTimer>
#include <QVBoxLayout>

#include "tesmo_meet/src/room/panels/meet_room_chat.h"
#include "tesmo_meet/src/room/state/meet_room_state.h"
#include "tesmo_meet/src/rules/meet_theme.h"

namespace tesmo::meet {

namespace {
constexpr int kDockShortSide = 600;
constexpr int kDockWidth = 720;
constexpr double kSheetHeight = 0.88;

// The sheet under the panel: its strip above the panel's header is in the chat's background of
// the theme of the moment (a live switch of theme included).
class ChatSheet : public QFrame {
 public:
  using QFrame::QFrame;

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter(this).fillRect(rect(), QColor::fromRgba(MeetTheme::colors(this).background));
  }
};
}  // namespace

bool MeetRoomChat::docks(const QSize& room) {
  if (!room.isValid()) return false;
  return std::min(room.width(), room.height()) >= kDockShortSide && room.width() >= kDockWidth;
}

void MeetRoomChat::setRoomSize(const QSize& size) {
  roomSize_ = size;
  const bool dock = docks(size);
  if (dock == docked_ && (dock || !sheet_ || sheet_->isHidden())) {
    if (!dock) place();  // the sheet follows the room's size
    return;
  }
  docked_ = dock;
  place();
}

QWidget* MeetRoomChat::ensureSheet() {
  if (sheet_) return sheet_;
  QWidget* over = room();
  scrim_ = new QWidget(over);
  scrim_->setObjectName(QStringLiteral("meetChatSheetScrim"));
  scrim_->setAttribute(Qt::WA_StyledBackground);
  scrim_->setStyleSheet(QStringLiteral("#meetChatSheetScrim { background: rgba(0, 0, 0, 0.45); }"));
  scrim_->installEventFilter(this);
  scrim_->hide();
  auto* sheet = new ChatSheet(over);
  sheet->setObjectName(QStringLiteral("meetChatSheet"));
  sheet->setFrameShape(QFrame::NoFrame);
  sheet->setAttribute(Qt::WA_OpaquePaintEvent);
  auto* column = new QVBoxLayout(sheet);
  column->setContentsMargins(0, 8, 0, 0);
  auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), sheet);
  escape->setContext(Qt::WidgetWithChildrenShortcut);
  connect(escape, &QShortcut::activated, this, &MeetRoomChat::close);
  sheet->hide();
  sheet_ = sheet;
  return sheet_;
}

bool MeetRoomChat::eventFilter(QObject* watched, QEvent* event) {
  // A press on the dimmed room closes the sheet, as any modal sheet.
  if (watched == scrim_ && event->type() == QEvent::MouseButtonPress) {
    close();
    return true;
  }
  return QObject::eventFilter(watched, event);
}

void MeetRoomChat::place() {
  if (!panel_ || !host_) return;
  const bool open = !panel_->isHidden();
  QWidget* holder = docked_ ? host_.data() : ensureSheet();
  if (panel_->parentWidget() != holder) {
    const MeetChatPanel::ScrollPlace where = panel_->scrollPlace();
    panel_->holdScrollPlace(where);
    const bool focused = panel_->composer()->hasFocus();
    holder->layout()->addWidget(panel_);
    panel_->setVisible(open);
    host_->setVisible(open && docked_);
    layOutSheet(open && !docked_);
    if (open) {
      // The list takes its new width now, then goes back to the messages it showed.
      holder->layout()->activate();
      if (panel_->layout()) panel_->layout()->activate();
      panel_->restoreScrollPlace(where);
      if (focused) panel_->composer()->setFocus();
      // The list may take its final width a turn later (the window's own layout): the place is
      // held for that layout too.
      panel_->holdScrollPlace(where);
    }
    return;
  }
  host_->setVisible(open && docked_);
  layOutSheet(open && !docked_);
}

void MeetRoomChat::layOutSheet(bool shown) {
  if (!sheet_) return;
  if (!shown) {
    sheet_->hide();
    if (scrim_) scrim_->hide();
    return;
  }
  QWidget* over = sheet_->parentWidget();
  const QSize size = over->size();
  const int height = int(std::lround(size.height() * kSheetHeight));
  scrim_->setGeometry(QRect(QPoint(0, 0), size));
  sheet_->setGeometry(0, size.height() - height, size.width(), height);
  scrim_->show();
  scrim_->raise();
  sheet_->show();
  sheet_->raise();
}

}  // namespace tesmo::meet
