/*
 * Keeps one handler per topic and passes a packet to the one registered for its topic.
 */
#include "tesmo_meet/src/controllers/meet_topic_table.h"

#include <algorithm>

namespace tesmo::meet {

void MeetTopicTable::add(const QString& topic, Handler handler) { handlers_.insert(topic, std::move(handler)); }

void MeetTopicTable::remove(const QString& topic) { handlers_.remove(topic); }

QStringList MeetTopicTable::topics() const {
  // A QHash gives its keys in no dependable order, so they are sorted for a stable list.
  QStringList topics = handlers_.keys();
  std::sort(topics.begin(), topics.end());
  return topics;
}

bool MeetTopicTable::route(const MeetRoomDataEvent& event) const {
  const auto it = handlers_.constFind(event.topic);
  if (it == handlers_.cend()) return false;
  // A copy: the handler may change the table.
  const Handler handler = it.value();
  handler(event);
  return true;
}

}  // namespace tesmo::meet
