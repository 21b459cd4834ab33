#pragma once
// Customer chat: what the start-up data gives it. The tenant's chat settings, the queue
// references of each chat channel, the queues the user is assigned to, the agent directory
// and the tenant's queue labels.
#include <QList>
#include <QMap>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include "tesmo_desktop/features/chat/models/chat_agent.h"

namespace tesmo {

class ChatService : public QObject {
  Q_OBJECT
 public:
  static inline const QString kDefaultChatSound = QStringLiteral("sounds/chat1.mp3");
  // The chat channels with queue references, in the order the settings name them.
  static const QStringList& channelNames();

  using QObject::QObject;

  bool enableOwnerManagerAssign() const { return enableOwnerManagerAssign_; }
  bool enableEveryAgentQ() const { return enableEveryAgentQ_; }
  bool enableRoundRobin() const { return enableRoundRobin_; }
  const QString& defaultChatSound() const { return defaultChatSound_; }
  // Queue id -> references (pages, apps, numbers) of one channel ("facebook", "whatsapp",
  // "website", "telegram", "line", "telnyx", "twilio").
  QVariantMap channelQueueRefs(const QString& channel) const { return channelRefs_.value(channel); }
  const QStringList& assignedQueueIds() const { return assignedQueueIds_; }
  const QList<ChatAgent>& agents() const { return agents_; }
  const QMap<QString, QString>& queueLabels() const { return queueLabels_; }

  // Reads the chat settings from the whole start-up data object.
  void loadSettings(const QVariantMap& data);
  void loadAgents(const QVariantList& rows);
  // Replaces the assigned queues only when the cleaned list is not empty.
  void loadAssignedQueueIds(const QStringList& queueExtensions);
  void loadQueues(const QVariantList& queues);

  // Trimmed, empty ones and repeats dropped, sorted as extensions.
  static QStringList cleanQueueIds(const QStringList& ids);

 Q_SIGNALS:
  void changed();

 private:
  bool enableOwnerManagerAssign_ = false;
  bool enableEveryAgentQ_ = false;
  bool enableRoundRobin_ = false;
  QString defaultChatSound_ = kDefaultChatSound;
  QMap<QString, QVariantMap> channelRefs_;
  QStringList assignedQueueIds_;
  QList<ChatAgent> agents_;
  QMap<QString, QString> queueLabels_;
};

}  // namespace tesmo
