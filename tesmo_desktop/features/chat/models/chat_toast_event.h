#pragma once
// One in-app chat toast: a customer wrote in a conversation that is not open while the agent
// looks at the chat page. The overlay shows it and plays its sound.
#include <QMetaType>
#include <QString>

namespace tesmo {

struct ChatToastEvent {
  QString title;     // the conversation's title
  QString message;   // the message, or "Attachment received"
  QString threadId;  // what opening the toast selects
  QString sound;     // the tenant's chat sound (one of the bundled ones)

  bool operator==(const ChatToastEvent&) const = default;
};

}  // namespace tesmo

Q_DECLARE_METATYPE(tesmo::ChatToastEvent)
