#pragma once
// The call screen's view while the call is a server-side conference: the clock and the number
// of parties, a tile per participant (ringing, connected or gone; a remove button for the
// parties the user may drop), a tile to add one more, and the conference's action bar.
#include <QList>
#include <QWidget>

#include "tesmo_desktop/core/telephony/conference_state.h"

class QGridLayout;
class QLabel;
class QToolButton;

namespace tesmo {

class CallActionButton;
class CallScreen;

class ConferenceTile : public QWidget {
  Q_OBJECT
 public:
  ConferenceTile(const QString& name, const QString& extension, ConferenceParticipantStatus status, const QString& letter,
                 const std::optional<QString>& imageUrl, bool removable, const QString& ringingText, QWidget* parent);
  QString name() const { return name_; }
  QToolButton* removeButton() const { return remove_; }

 Q_SIGNALS:
  void removeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  ConferenceParticipantStatus status_;
  QToolButton* remove_ = nullptr;
};

class ConferenceView : public QWidget {
  Q_OBJECT
 public:
  explicit ConferenceView(CallScreen* screen);
  void refresh();
  void updateClock();

  QList<ConferenceTile*> tiles() const { return tiles_; }
  QWidget* addTile() const { return addTile_; }
  QString countText() const;
  CallActionButton* muteButton() const { return mute_; }
  CallActionButton* speakerButton() const { return speaker_; }
  CallActionButton* addButton() const { return add_; }
  CallActionButton* endButton() const { return end_; }
  // The name a participant's tile shows ("You" for the user's own tile when the server gave
  // no name or "You", else the name followed by " (You)").
  QString tileName(const ConferenceParticipant& participant) const;
  bool isOwn(const ConferenceParticipant& participant) const;
  bool isRemovable(const ConferenceParticipant& participant) const;

 private:
  CallScreen* screen_;
  QLabel* clock_;
  QLabel* count_;
  QWidget* grid_;
  QGridLayout* gridLayout_;
  QList<ConferenceTile*> tiles_;
  QWidget* addTile_ = nullptr;
  CallActionButton* mute_;
  CallActionButton* speaker_;
  CallActionButton* add_;
  CallActionButton* end_;
};

}  // namespace tesmo
