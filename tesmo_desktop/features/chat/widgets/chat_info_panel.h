#pragma once
// The customer details drawer of the open conversation: channel, name and badge, then the
// IDENTITY, STATUS and FEEDBACK sections from the thread and its raw server map.
#include <QPointer>
#include <QWidget>

#include "tesmo_desktop/features/chat/models/chat_thread.h"

class QVBoxLayout;

namespace tesmo {

class ChatService;

class ChatDisplayInfoPanel : public QWidget {
  Q_OBJECT
 public:
  ChatDisplayInfoPanel(ChatService* chat, QWidget* parent = nullptr);
  void setThread(const ChatThread& thread);
  // "label: value" of every row shown, in order (tests).
  QStringList rows() const;
  QStringList sections() const;

 Q_SIGNALS:
  void closeRequested();

 private:
  QPointer<ChatService> chat_;
  QWidget* content_ = nullptr;
  QVBoxLayout* column_ = nullptr;
  QStringList rows_;
  QStringList sections_;
};

}  // namespace tesmo
