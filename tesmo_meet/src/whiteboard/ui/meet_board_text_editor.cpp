/*
 * Shows a one-line text field on a white card over the board, so a text can be typed where it will
 * appear. The owner calls place() to fit the card to the session's open text and the camera, and
 * open() to show it with its starting text. Enter and Escape both emit commitRequested; the editor
 * neither reads the result into the session nor hides itself, so the owner must do that and call
 * close().
 */
#include "tesmo_meet/src/whiteboard/ui/meet_board_text_editor.h"

#include <QGraphicsDropShadowEffect>
#include <QKeyEvent>
#include <QLineEdit>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>

#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

MeetBoardTextEditor::MeetBoardTextEditor(QWidget* parent) : QFrame(parent) {
  setObjectName(QStringLiteral("meetWhiteboardTextCard"));
  setStyleSheet(QStringLiteral("#meetWhiteboardTextCard { background: white; border-radius: 4px; }"));
  auto* shadow = new QGraphicsDropShadowEffect(this);
  shadow->setBlurRadius(6);
  shadow->setOffset(0, 1);
  shadow->setColor(QColor(0, 0, 0, 80));
  setGraphicsEffect(shadow);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("meetWhiteboardText"));
  field_->setPlaceholderText(meetText("Type, then press Enter"));
  field_->setMaxLength(MeetBoardTextSession::kMaxTextLength);
  // The filter sees key presses before the field does, which is how eventFilter() catches Escape.
  field_->installEventFilter(this);
  layout->addWidget(field_);
  connect(field_, &QLineEdit::returnPressed, this, &MeetBoardTextEditor::commitRequested);
  hide();
}

void MeetBoardTextEditor::place(const MeetBoardTextSession& session, const MeetBoardCamera& camera, QSizeF viewSize,
                                QPoint origin) {
  // The anchor is dereferenced below, so there must be an open text.
  if (!session.isOpen()) return;
  const MeetBoardBox board = camera.boardRect(viewSize);
  // The size the painters draw the text at (a width of 4 is 18 px on a 720-high board).
  const double f = session.width() * 4.5 * board.height() / 720;
  const QPointF anchor = camera.localFromWorld(*session.anchor(), viewSize);
  // Twelve times the font size, held between 160 and 420, then cut at the board's right edge but
  // never below 120. At 18 px that is 216; with 150 left it is 150, with 50 left it is 120.
  const double width = std::max(120.0, std::min(board.right - anchor.x(), std::clamp(12 * f, 160.0, 420.0)));
  QFont font = field_->font();
  font.setPixelSize(std::max(1, int(std::lround(f))));
  field_->setFont(font);
  field_->setStyleSheet(QStringLiteral("QLineEdit { color: %1; background: white; border: 1px solid #94A3B8; "
                                       "border-radius: 4px; padding: 2px 6px; }")
                            .arg(QColor::fromRgba(session.color()).name(QColor::HexArgb)));
  // Asked for only after the font and style are set, since both change the height.
  const int height = field_->sizeHint().height();
  setGeometry(origin.x() + int(std::lround(anchor.x())), origin.y() + int(std::lround(anchor.y())),
              int(std::lround(width)), height);
}

void MeetBoardTextEditor::open(const QString& text) {
  field_->setText(text);
  show();
  raise();
  field_->setFocus(Qt::OtherFocusReason);
}

void MeetBoardTextEditor::close() {
  field_->clear();
  hide();
}

bool MeetBoardTextEditor::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field_ && event->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
    // Escape ends the typing and keeps what was typed: throwing a sentence away on a reflex
    // key would lose the user's work.
    Q_EMIT commitRequested();
    // Consumed here, so the key does not travel on to the field or its parents.
    return true;
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace tesmo::meet
