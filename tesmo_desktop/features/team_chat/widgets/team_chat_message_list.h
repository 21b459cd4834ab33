#pragma once
// The open room's messages: a model of rows (a date separator before the oldest message and
// before every message of another day, then the message) and a delegate that paints each
// message as a bubble (own ones on the right in the brand gradient, others on the left with
// the sender's avatar), system messages as a centred line, and the message jumped to with an
// amber border while the service keeps it highlighted.
#include <QAbstractListModel>
#include <QDate>
#include <QHash>
#include <QListView>
#include <functional>
#include <QLocale>
#include <QStyledItemDelegate>
#include <optional>

#include "tesmo_desktop/features/chat/widgets/chat_paint.h"
#include "tesmo_desktop/features/team_chat/models/team_chat_models.h"

namespace tesmo {

class ChatImageCache;

class TeamChatMessageModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum class Kind { day, message };
  struct Item {
    Kind kind = Kind::message;
    int message = -1;
    QDate day;
  };
  struct Entry {
    TeamChatMessage message;
    bool mine = false;
    std::optional<ChatAgent> agent;
  };
  explicit TeamChatMessageModel(QObject* parent = nullptr);

  // Replaces the messages (in the service's order, the newest last).
  void setMessages(const QList<Entry>& entries, const QString& highlightedId);
  void clear();
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  const Item& item(int row) const { return items_.at(row); }
  const Entry& entry(int index) const { return entries_.at(index); }
  int messageCount() const { return int(entries_.size()); }
  const QString& highlightedId() const { return highlighted_; }
  int rowOfMessage(const QString& id) const;

 private:
  QList<Entry> entries_;
  QList<Item> items_;
  QString highlighted_;
};

class TeamChatMessageDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  static constexpr int kMaxBubbleWidth = 540;
  static constexpr int kImageWidth = 220;
  static constexpr int kImageHeight = 160;
  static constexpr int kFileHeight = 40;

  struct Layout {
    QSizeF size;
    QRectF bubble;
    QRectF avatar;
    QRectF sender;
    QList<QRectF> attachments;
    QRectF text;
    QRectF more;  // the "Show more" link under a text that was cut
    QRectF time;
  };

  TeamChatMessageDelegate(ChatImageCache* images, QObject* parent = nullptr);
  Layout layoutFor(const TeamChatMessageModel::Entry& entry, int width, const QFont& base) const;
  // How much of a message's text its bubble lays out now, and one "Show more" for it.
  qsizetype textLimit(const QString& messageId) const { return limits_.value(messageId, kBubbleTextChars); }
  void showMore(const QString& messageId);
  // Whether an attachment is drawn as a picture: its own bytes, or an address on the tenant's
  // host. A picture anywhere else is shown as a link: fetching it would tell its host who
  // read the message and when.
  bool showsAsImage(const ChatAttachment& attachment) const;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  QString youLabel = QStringLiteral("You");
  QString showMoreText = QStringLiteral("Show more");
  // What a message the server left out for its size says, with its id.
  std::function<QString(const QString& id)> tooLargeText = [](const QString& id) {
    return QStringLiteral("This message is too large to show (ID %1).").arg(id);
  };
  // The text a bubble shows: the message's own, or the too-large note in its place.
  QString bodyOf(const TeamChatMessage& message) const { return message.tooLarge ? tooLargeText(message.id) : message.message; }
  // The tenant's host: pictures are fetched from it only.
  QString tenantHost;
  QString today = QStringLiteral("Today");
  QString yesterday = QStringLiteral("Yesterday");
  QLocale locale;

 private:
  void paintMessage(QPainter& p, const QRectF& row, const TeamChatMessageModel::Entry& e, bool highlighted, const QFont& base) const;
  ChatImageCache* images_;
  QHash<QString, qsizetype> limits_;
};

class TeamChatMessageListView : public QListView {
  Q_OBJECT
 public:
  TeamChatMessageListView(ChatImageCache* images, QWidget* parent = nullptr);
  TeamChatMessageModel* messageModel() const { return model_; }
  TeamChatMessageDelegate* messageDelegate() const { return delegate_; }
  // Whether the newest messages are on screen (the reader is not reading older ones).
  bool isAtLatest() const;
  // The attachment under a viewport point: message index and attachment index.
  std::optional<std::pair<int, int>> attachmentAt(const QPoint& viewportPos) const;
  // The message whose "Show more" link is under a viewport point.
  std::optional<int> showMoreAt(const QPoint& viewportPos) const;

 Q_SIGNALS:
  void attachmentActivated(int messageIndex, int attachmentIndex);

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  TeamChatMessageModel* model_;
  TeamChatMessageDelegate* delegate_;
};

}  // namespace tesmo
