#pragma once
// Lets view tests and the screenshot program run team chat without a channel: requests are
// recorded (and count as sent), and the socket counts as connected.
#include <QList>
#include <QString>

#include "tesmo_desktop/features/team_chat/services/team_chat_service.h"

namespace tesmo {

class TeamChatServiceTestAccess {
 public:
  static void connectOffline(TeamChatService& team, QList<QByteArray>* sent = nullptr) {
    team.hooks_.emitEvent = [sent](const QString&, const OrderedJson& payload) {
      if (sent) *sent << payload.toJson();
      return true;
    };
    team.hooks_.isConnected = [] { return true; };
  }
};

}  // namespace tesmo
