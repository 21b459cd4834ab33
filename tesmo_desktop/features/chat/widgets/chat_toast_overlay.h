#pragma once
// The in-app notice for new customer messages while the agent looks at the chat page: a
// stack of at most three cards at the top right of the navigation layout, oldest on top.
// Each card plays the tenant's chat sound when it arrives, lives four seconds unless closed
// or tapped (a tap opens its conversation), and the fourth card pushes out the first. With
// chat notifications switched off nothing is shown or played.
#include <QAbstractButton>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <vector>

#include "socketio/scheduler.h"
#include "tesmo_desktop/features/chat/models/chat_toast_event.h"

namespace tesmo {

class AudioService;
class ChatService;
class NotificationSettingsService;

// One card: the chat badge, the title ("New message" without one), the message in at most
// two lines, and a close button.
class ChatToastCard : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kWidth = 320;
  static constexpr int kBadge = 36;
  static constexpr int kPadding = 12;

  ChatToastCard(const ChatToastEvent& event, QWidget* parent = nullptr);

  const ChatToastEvent& toastEvent() const { return event_; }
  // The texts as shown (title, and the message lines with their ellipsis).
  QString shownTitle() const;
  QStringList shownMessageLines() const;
  QAbstractButton* closeButton() const { return close_; }
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }

 Q_SIGNALS:
  void tapped();
  void dismissRequested();

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QRect textRect(int width) const;

  ChatToastEvent event_;
  QAbstractButton* close_;
};

class ChatToastOverlay : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kLifetimeMs = 4000;
  static constexpr int kMaxToasts = 3;
  static constexpr int kEdge = 16;     // from the top and right edges of the layout
  static constexpr int kSpacing = 12;  // between cards
  static constexpr int kShadow = 8;    // room around the cards for their shadow

  // Lies over parent, the navigation layout; follows its size.
  ChatToastOverlay(ChatService* chat, AudioService* audio, NotificationSettingsService* settings, QWidget* parent);
  ~ChatToastOverlay() override;

  // The clock of the four-second timers (tests).
  void setScheduler(socketio::Scheduler* scheduler) { scheduler_ = scheduler ? scheduler : &socketio::Scheduler::system(); }

  // The toasts on screen, oldest first.
  QList<int> toastIds() const;
  QList<ChatToastEvent> events() const;
  QList<ChatToastCard*> cards() const;

  // Removes one toast; nothing when it is already gone.
  void dismiss(int id);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

 private:
  struct Toast {
    int id = 0;
    ChatToastEvent event;
    QPointer<ChatToastCard> card;
    std::unique_ptr<socketio::OneShotTimer> timer;
  };

  void onToast(const ChatToastEvent& arrived);
  void handleTap(int id);
  void relayout();

  QPointer<ChatService> chat_;
  QPointer<AudioService> audio_;
  QPointer<NotificationSettingsService> settings_;
  socketio::Scheduler* scheduler_ = &socketio::Scheduler::system();
  std::vector<Toast> toasts_;
  int nextId_ = 0;
};

}  // namespace tesmo
