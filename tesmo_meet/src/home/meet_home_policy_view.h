#pragma once
// The "Meeting controls" disclosure of the meetings home: the host sets the policy the next
// meeting starts with (locks, requests, admission, names, chat and whiteboard where the server
// offers them, the join-request sound) before starting it. It draws and changes the home
// state's policy; the start sends it.
#include <QPointer>
#include <QWidget>

#include "tesmo_meet/src/home/meet_home_state.h"

class QLabel;
class QToolButton;
class QVBoxLayout;

namespace tesmo::meet {

// "Cameras locked · admitting everyone." and the like; the all-open sentence when nothing is
// restricted.
QString meetPolicySummary(const MeetMediaPolicy& policy);

class MeetHomePolicyDisclosure : public QWidget {
  Q_OBJECT
 public:
  explicit MeetHomePolicyDisclosure(MeetHomeState* state, QWidget* parent = nullptr);
  bool expanded() const { return expanded_; }
  void setExpanded(bool open);
  QString summary() const;
  // The keys of the rows shown, in order.
  QStringList rowKeys() const { return keys_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void applyColors();

  QPointer<MeetHomeState> state_;
  bool expanded_ = false;
  QToolButton* header_ = nullptr;
  QLabel* title_ = nullptr;
  QLabel* summary_ = nullptr;
  QLabel* chevron_ = nullptr;
  QWidget* body_ = nullptr;
  QList<QLabel*> muted_;
  QStringList keys_;
};

}  // namespace tesmo::meet
