#pragma once
// The corner controls of a participant tile: round buttons (pin, full view, the host's menu)
// that fade in while the pointer is over the tile, and the host's menu itself, whose
// destructive rows are drawn in red.
#include <QMenu>
#include <QToolButton>
#include <QVariantAnimation>

namespace tesmo::meet {

// A host action offered in a tile's menu: the identifier the room finds the action by, its
// label, and whether it is destructive (drawn in red).
struct MeetTileAction {
  QString id;
  QString label;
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

// The host's menu of a tile: red text for destructive rows.
class MeetTileMenu : public QMenu {
  Q_OBJECT
 public:
  explicit MeetTileMenu(QWidget* parent = nullptr);
  void setActions(const QList<MeetTileAction>& actions);
  QList<MeetTileAction> tileActions() const { return actions_; }

 Q_SIGNALS:
  void chosen(const QString& id);

 protected:
  void initStyleOption(QStyleOptionMenuItem* option, const QAction* action) const override;

 private:
  QList<MeetTileAction> actions_;
};

}  // namespace tesmo::meet
