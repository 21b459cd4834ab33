// The in-place editor of a text on a board or a presented page: a one-line field on a white
// card, its top-left at the text's anchor, its font the size the painters will draw the text at.
// Enter commits, Escape cancels; what that does is up to the owner.
#pragma once

#include <QFrame>

#include "tesmo_meet/src/whiteboard/whiteboard_camera.h"
#include "tesmo_meet/src/whiteboard/whiteboard_text.h"

class QLineEdit;

namespace tesmo::meet {

class MeetBoardTextEditor : public QFrame {
  Q_OBJECT
 public:
  explicit MeetBoardTextEditor(QWidget* parent);

  QLineEdit* field() const { return field_; }
  // Places and styles the card for the open text of the session; `origin` is where the board's
  // local (0, 0) lies in the card's parent.
  void place(const MeetBoardTextSession& session, const MeetBoardCamera& camera, QSizeF viewSize,
             QPoint origin = QPoint());
  // Shows the card with the text and gives the field the focus.
  void open(const QString& text);
  // Hides the card and empties the field.
  void close();

 Q_SIGNALS:
  void commitRequested();
  void cancelRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  QLineEdit* field_ = nullptr;
};

}  // namespace tesmo::meet
