#pragma once
// The call screen's view while the call is a server-side conference: the clock and the number
// of parties, a tile per participant (ringing, connected or gone; a remove button for the
// parties the user may drop), a tile to add one more, and the conference's action bar.
#include <QList>
#include <QWidget>
#include <functional>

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
  // The initials on the avatar; empty for the person glyph.
  QString initials() const { return initials_; }
  QToolButton* removeButton() const { return remove_; }

 Q_SIGNALS:
  void removeRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  QString initials_;
  ConferenceParticipantStatus status_;
  QToolButton* remove_ = nullptr;
};

// The tile that starts the add-participant flow.
class ConferenceAddTile : public QWidget {
 public:
  ConferenceAddTile(const QString& text, std::function<void()> onTap, QWidget* parent);
  QString text() const { return text_; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  QString text_;
  std::function<void()> onTap_;
};

class ConferenceView : public QWidget {
  Q_OBJECT
 public:
  explicit ConferenceView(CallScreen* screen);
  void refresh();
  void updateClock();

  QList<ConferenceTile*> tiles() const { return tiles_; }
  ConferenceAddTile* addTile() const { return addTile_; }
  QString countText() const;
  CallActionButton* muteButton() const { return mute_; }
  CallActionButton* speakerButton() const { return speaker_; }
  CallActionButton* addButton() const { return add_; }
  CallActionButton* endButton() const { return end_; }
  // The name a participant's tile shows: the caller's name as the call screen knows it, else the
  // exchange's name for the leg, else its number. The user's own tile says "You" when the
  // exchange gave no name, else the name followed by " (You)", in the window's language.
  QString tileName(const ConferenceParticipant& participant) const;
  // The avatar's initials of a tile: from a name only, never from digits; empty for the glyph.
  QString tileInitials(const ConferenceParticipant& participant) const;
  bool isOwn(const ConferenceParticipant& participant) const;
  bool isRemovable(const ConferenceParticipant& participant) const;

 private:
  // The party's name without the own-tile suffix; empty for the user's own leg without a name.
  QString partyName(const ConferenceParticipant& participant) const;

  CallScreen* screen_;
  QLabel* clock_;
  QLabel* count_;
  QWidget* grid_;
  QGridLayout* gridLayout_;
  QList<ConferenceTile*> tiles_;
  ConferenceAddTile* addTile_ = nullptr;
  CallActionButton* mute_;
  CallActionButton* speaker_;
  CallActionButton* add_;
  CallActionButton* end_;
};

}  // namespace tesmo
