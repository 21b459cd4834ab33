// The tool bar of the shared whiteboard, in two forms: a rail down the left of the board that
// wraps into further columns when the board is too short, or a compact bar centred at the top.
// It owns no state: it shows the tool state and the surface's abilities, and turns every choice
// into a new tool state or an action signal.
#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QPointer>
#include <QString>

#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/whiteboard/ui/meet_tool_rail.h"
#include "tesmo_meet/src/whiteboard/whiteboard_tools.h"

class QMenu;
class QToolButton;

namespace tesmo::meet {

// "Select", "Pen", ... as the toolbars show them ("Circle" for the ellipse).
QString meetBoardToolLabel(MeetBoardTool tool);
// The program icon's name for a tool ("edit" for the pen...).
QString meetBoardToolIconName(MeetBoardTool tool);
// Gives a tool bar button the program's icon of that name in one colour; the button keeps its
// glyph as the text shown when the program installed no icons.
void meetBoardSetButtonIcon(QToolButton* button, const QString& iconName, const QColor& color, int size = 20);

struct MeetWhiteboardToolbarInputs {
  MeetBoardToolState tools;
  bool railForm = true;
  bool editable = true;
  bool canManage = false;
  bool compact = false;
  bool canUndo = false;
  bool canRedo = false;
  double scale = 1;
  bool canExport = false;
  bool presenting = false;
  bool presentingBusy = false;
  bool canPresent = false;
  friend bool operator==(const MeetWhiteboardToolbarInputs&, const MeetWhiteboardToolbarInputs&) = default;
};

class MeetWhiteboardToolbar : public QFrame {
  Q_OBJECT
 public:
  explicit MeetWhiteboardToolbar(QWidget* parent = nullptr);

  // Rebuilds the items when anything differs.
  void setInputs(const MeetWhiteboardToolbarInputs& inputs);
  const MeetWhiteboardToolbarInputs& inputs() const { return inputs_; }
  // Only the zoom percentage changes.
  void setScale(double scale);
  // The rail's width for that height (its columns side by side), and the bar's height.
  int railWidthFor(int height) const;
  int heightForWidth(int width) const override;
  bool hasHeightForWidth() const override { return true; }

  // The button with that accessible name (tests and screen readers), or null.
  QToolButton* button(const QString& label) const;
  // The zoom as shown, e.g. "125%".
  QString zoomText() const;
  // The entries of the more menu as it would open now (their texts; separators as "").
  QStringList moreEntries();
  // The ink colour and width the toolbar shows for its tool state.
  QRgb inkColor() const;
  // Chooses an entry of the more menu by its value ("export", "clear", "present", a tool's name,
  // "width:<n>").
  void chooseMore(const QString& value);

 Q_SIGNALS:
  void toolsChanged(const MeetBoardToolState& tools);
  void undoRequested();
  void redoRequested();
  void zoomInRequested();
  void zoomOutRequested();
  void fitRequested();
  void clearRequested();
  void closeRequested();
  void exportRequested();
  void presentRequested();
  // A colour from the colour popover, applied at once.
  void colorPicked(QRgb color);

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void rebuild();
  void place();
  QToolButton* makeButton(const QString& label, const QString& glyph, bool active, bool enabled, bool dense,
                          const QString& icon = QString());
  QToolButton* toolButton(MeetBoardTool tool, bool dense);
  QWidget* zoomLabel();
  QToolButton* moreButton();
  QToolButton* shapeSlot();
  QToolButton* colorButton(bool enabled);
  QToolButton* sizeButton(bool enabled);
  void pickCustomWidth();
  void fillMoreMenu(QMenu* menu);

  MeetWhiteboardToolbarInputs inputs_;
  bool built_ = false;
  QList<MeetRailItem> items_;
  QPointer<QWidget> zoomLabel_;
  MeetColors builtColors_;
};

}  // namespace tesmo::meet
