#pragma once
// A panel drawn over the room from one of its edges, the rest of the room dimmed behind a scrim:
// the participants and host-control panels from the end edge when the window is too small to dock
// them, and the host's leave-or-end question from the bottom edge. Escape or a click on the scrim
// dismisses it; Tab stays inside while it is open. The content is lent to the drawer: taken out of
// the layout it lives in and given back, in its place and hidden, when the drawer closes.
#include <QPointer>
#include <QWidget>

class QBoxLayout;
class QFrame;
class QVBoxLayout;
class QVariantAnimation;

namespace tesmo::meet {

class MeetRoomDrawer : public QWidget {
  Q_OBJECT
 public:
  enum class Edge { end, bottom };
  // Covers `room` (following its size) while open; hidden otherwise.
  MeetRoomDrawer(QWidget* room, Edge edge);

  // Shows the drawer with this content (the content is shown too).
  void open(QWidget* content);
  // Hides it and gives the content back (hidden) to its layout.
  void close();
  bool isOpen() const { return isVisible(); }
  QWidget* content() const { return content_; }
  QFrame* panel() const { return panel_; }
  // Where the panel stands in the room now.
  QRect panelRect() const;

 Q_SIGNALS:
  // Escape or a click on the scrim: the room decides what closing means.
  void dismissRequested();
  // The drawer closed (whoever closed it).
  void closed();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  bool focusNextPrevChild(bool next) override;

 private:
  void place();
  void giveBack();
  QList<QWidget*> focusables() const;

  QPointer<QWidget> room_;
  Edge edge_;
  QFrame* panel_ = nullptr;
  QVBoxLayout* panelLayout_ = nullptr;
  QPointer<QWidget> content_;
  QPointer<QBoxLayout> home_;
  int homeIndex_ = -1;
  int homeStretch_ = 0;
  int homeMinimumWidth_ = 0;
  int homeMaximumWidth_ = QWIDGETSIZE_MAX;
  QVariantAnimation* slide_ = nullptr;
  double shown_ = 1;  // 0: off the edge, 1: in place
};

}  // namespace tesmo::meet
