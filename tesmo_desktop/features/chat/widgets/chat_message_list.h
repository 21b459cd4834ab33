#pragma once
// The open conversation's messages as a list: a model over the chat service's messages with a
// date separator before each new day (and a progress row on top while an older page loads), a
// delegate that paints each message as a bubble with its sender, avatar, attachment and time,
// and the view that asks for older history near the top and keeps the reader's place when it
// arrives. Images are drawn from ChatImageCache, so only rows on screen decode anything.
#include <QAbstractListModel>
#include <QDate>
#include <QFontMetricsF>
#include <QHash>
#include <QListView>
#include <QStyledItemDelegate>
#include <functional>
#include <optional>

#include "tesmo_desktop/features/chat/models/chat_agent.h"
#include "tesmo_desktop/features/chat/models/chat_message.h"
#include "tesmo_desktop/features/chat/widgets/chat_paint.h"

namespace tesmo {

class ChatImageCache;

class ChatMessageListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum class Kind { loadingOlder, day, message };
  struct Item {
    Kind kind = Kind::message;
    int message = -1;  // index into messages() for message rows
    QDate day;         // for day rows
  };
  enum Roles { KindRole = Qt::UserRole + 1, MessageIdRole };

  explicit ChatMessageListModel(QObject* parent = nullptr);

  // Replaces the messages (oldest first); rows that stay keep their place, so the view only
  // lays out what changed (a page in front, a message at the end, an echo replaced).
  void setMessages(const QList<ChatMessage>& messages, const QList<std::optional<ChatAgent>>& agents, bool loadingOlder);
  void clear();

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  const Item& item(int row) const { return items_.at(row); }
  const ChatMessage& message(int index) const { return messages_.at(index); }
  const std::optional<ChatAgent>& agent(int index) const { return agents_.at(index); }
  const QList<ChatMessage>& messages() const { return messages_; }
  // The row of the message with that id, or -1.
  int rowOfMessage(const QString& id) const;

 private:
  QString keyOf(const Item& item) const;
  QList<ChatMessage> messages_;
  QList<std::optional<ChatAgent>> agents_;
  QList<Item> items_;
};

class ChatMessageDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kMaxBubbleWidth = 540;
  static constexpr int kImageWidth = 240;
  static constexpr int kImageHeight = 180;

  // Where the parts of one message row go, for a row of the given width.
  struct Layout {
    QSizeF size;
    QRectF bubble;
    QRectF avatar;
    QRectF sender;
    QRectF attachment;
    QRectF text;
    QRectF more;  // the "Show more" link under a text that was cut
    QRectF time;
    bool outgoing = false;
  };

  ChatMessageDelegate(ChatImageCache* images, QObject* parent = nullptr);

  Layout layoutFor(const ChatMessage& message, const std::optional<ChatAgent>& agent, int width, const QFont& base) const;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  // Day separators' texts ("Today", "Yesterday").
  void setDayTexts(const QString& today, const QString& yesterday, const QLocale& locale);
  void clearLayoutCache() { heights_.clear(); }
  // How much of a message's text its bubble lays out now, and one "Show more" for it.
  qsizetype textLimit(const QString& messageId) const { return limits_.value(messageId, kBubbleTextChars); }
  void showMore(const QString& messageId);
  QString showMoreText = QStringLiteral("Show more");

 private:
  void paintMessage(QPainter& p, const QRectF& row, const ChatMessage& message, const std::optional<ChatAgent>& agent,
                    const QFont& base) const;
  void paintAttachment(QPainter& p, const QRectF& box, const ChatMessage& message, const QColor& textColor,
                       const QFont& base) const;
  // Fonts and metrics of the bubble's parts for one base font, made once.
  struct Fonts {
    QFont base;
    QFont sender, body, time, file, status;
    QFontMetricsF senderM{QFont()}, bodyM{QFont()}, timeM{QFont()}, fileM{QFont()}, statusM{QFont()};
  };
  const Fonts& fontsFor(const QFont& base) const;
  mutable std::optional<Fonts> fonts_;
  ChatImageCache* images_;
  QString today_ = QStringLiteral("Today");
  QString yesterday_ = QStringLiteral("Yesterday");
  QLocale locale_;
  mutable QHash<QString, QSizeF> heights_;  // message id + width + text limit -> row size
  QHash<QString, qsizetype> limits_;
};

class ChatMessageListView : public QListView {
  Q_OBJECT
 public:
  static constexpr int kLoadOlderDistance = 80;

  ChatMessageListView(ChatImageCache* images, QWidget* parent = nullptr);

  ChatMessageListModel* messageModel() const { return model_; }
  ChatMessageDelegate* messageDelegate() const { return delegate_; }
  // Lays out now (pending row changes included), so scroll positions read true.
  void layoutNow();
  // The message row under a point of the viewport, and whether it hit the attachment.
  std::optional<int> messageAt(const QPoint& viewportPos, bool* onAttachment = nullptr) const;
  // The message whose "Show more" link is under a point of the viewport.
  std::optional<int> showMoreAt(const QPoint& viewportPos) const;
  bool isNearTop() const;

 Q_SIGNALS:
  // The reader is within 80 px of the top (or pulled past it).
  void nearTop();
  void attachmentActivated(int messageIndex);
  // A right click on a message (onAttachment: on its file).
  void messageMenuRequested(int messageIndex, bool onAttachment, const QPoint& globalPos);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  ChatMessageListModel* model_;
  ChatMessageDelegate* delegate_;
};

}  // namespace tesmo
