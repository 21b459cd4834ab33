#pragma once
// The room's notices (who joined or left, a chat message out of sight, the host's decisions)
// as small toasts stacked in the room's top-left corner, newest on top. They only show: pointer
// input passes through to the room, and a toast goes when the room drops its notice.
#include <QColor>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <optional>

#include "tesmo_meet/src/models/meet_interaction_records.h"
#include "tesmo_meet/src/rules/meet_theme.h"

namespace tesmo::meet {

struct MeetPresenceNotice {
  enum class Icon { chat };
  int id = 0;
  QString message;
  std::optional<MeetPresenceKind> kind;
  std::optional<Icon> icon;

  // A join or leave notice (or, without a kind, a plain one).
  static MeetPresenceNotice presence(int id, QString message, std::optional<MeetPresenceKind> kind) {
    return {id, std::move(message), kind, std::nullopt};
  }
  // Every other announcement: the chat-bubble icon, no kind.
  static MeetPresenceNotice chat(int id, QString message) { return {id, std::move(message), std::nullopt, Icon::chat}; }

  // The Material icon name shown: the chat bubble, else a person added (joined) or removed.
  QString displayIcon() const;
  // Green for joins; the palette's secondary text colour for everything else.
  QColor displayAccent(const MeetColors& colors) const;
  bool operator==(const MeetPresenceNotice&) const = default;
};

class MeetPresenceToast;

// The column of toasts. Placed by the room over its content; sized to its toasts.
class MeetPresenceToasts : public QWidget {
  Q_OBJECT
 public:
  explicit MeetPresenceToasts(QWidget* parent = nullptr);

  // Newest first. Compact shows only the newest.
  void setNotices(const QList<MeetPresenceNotice>& notices, bool compact, const MeetColors& colors);
  // Moves the column to its place in the parent (16 px from the left, 76 px down; compact 8
  // and 44).
  void place();
  QList<MeetPresenceNotice> shown() const { return shown_; }

 private:
  QList<MeetPresenceNotice> shown_;
  QHash<int, QPointer<MeetPresenceToast>> toasts_;
  bool compact_ = false;
};

}  // namespace tesmo::meet
