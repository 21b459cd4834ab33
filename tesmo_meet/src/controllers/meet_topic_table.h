#pragma once
// Where each data packet of the room goes, by its topic: one handler per topic, registered by
// whoever reads that topic (the controllers and the room); a packet of a topic nobody reads is
// ignored.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>

#include "tesmo_meet/src/session/meet_room_session.h"

namespace tesmo::meet {

class MeetTopicTable {
 public:
  using Handler = std::function<void(const MeetRoomDataEvent&)>;

  // The topic's handler (a later one for the same topic replaces it).
  void add(const QString& topic, Handler handler);
  // The topic is no longer read.
  void remove(const QString& topic);
  bool contains(const QString& topic) const { return handlers_.contains(topic); }
  QStringList topics() const;
  // Hands the packet to its topic's handler: whether the topic has one.
  bool route(const MeetRoomDataEvent& event) const;

 private:
  QHash<QString, Handler> handlers_;
};

}  // namespace tesmo::meet
