#pragma once
// The corner controls of a participant tile: round buttons (pin, full view, the host's menu)
// that fade in while the pointer is over the tile, and the host's menu itself: rows 48 px high,
// each an 18 px icon, a 10 px gap and the label; destructive rows in red, icon and label.
#include <QMenu>
#include <QToolButton>
#include <QVariantAnimation>

#include "tesmo_meet/src/room/chrome/meet_action_icons.h"

namespace tesmo::meet {

// A host action offered in a tile's menu: the identifier the room finds the action by, its
// label, its icon, and whether it is destructive (drawn in red).
struct MeetTileAction {
  QString id;
  QString label;
  MeetActionIcon icon = MeetActionIcon::none;
  bool destructive = false;
  bool operator==(const MeetTileAction&) const = default;
};

class MeetTileButton : public QToolButton {
  Q_OBJECT
 public:
  enum class Glyph { pin, pinFilled, fullView, exitFullView, more };
  explicit MeetTileButton(Glyph glyph, QWidget* parent = nullptr);

  void setGlyph(Glyph glyph);
  Glyph glyph() const { return glyph_; }
  // Active: drawn on the accent colour.
  void setActive(bool active, QColor accent);
  bool active() const { return active_; }
  void setIconSize(double size);
  // Fades in or out over 120 ms; hidden once faded out (no pointer reaches it then).
  void setRevealed(bool revealed);
  bool revealed() const { return revealed_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  Glyph glyph_;
  bool active_ = false;
  bool revealed_ = false;
  QColor accent_;
  double iconSize_ = 16;
  double opacity_ = 0;
  QVariantAnimation* fade_ = nullptr;
};

// The host's menu of a tile: red icon and text for destructive rows.
class MeetTileMenu : public QMenu {
  Q_OBJECT
 public:
  static constexpr int kRowHeight = 48;
  static constexpr int kIconSize = 18;
  static constexpr int kIconGap = 10;
  explicit MeetTileMenu(QWidget* parent = nullptr);
  // The rows, drawn in `text` on `background` (the room's palette; a popup does not take it
  // from the tile).
  void setActions(const QList<MeetTileAction>& actions, QColor text = {}, QColor background = {});
  QList<MeetTileAction> tileActions() const { return actions_; }

 Q_SIGNALS:
  void chosen(const QString& id);

 private:
  QList<MeetTileAction> actions_;
  QColor text_;
  QColor background_;
};

}  // namespace tesmo::meet
