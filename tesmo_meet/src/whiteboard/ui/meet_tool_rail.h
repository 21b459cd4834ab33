// The rail that both board toolbars are built from: items (buttons and rules between groups) in
// cells 44 wide and 42 tall, wrapped into further columns when the rail is too short for them,
// on a rounded panel; and the placement of the menus its buttons open (beside the rail).
#pragma once

#include <QList>
#include <QPoint>
#include <QSize>

class QMenu;
class QPainter;
class QToolButton;
class QWidget;

namespace tesmo::meet {

struct MeetColors;

// One item of a rail: a widget, or a rule between groups (widget null).
struct MeetRailItem {
  QWidget* widget = nullptr;
  bool isRule() const { return widget == nullptr; }
  friend bool operator==(const MeetRailItem&, const MeetRailItem&) = default;
};

inline constexpr int kMeetRailCellWidth = 44;
inline constexpr int kMeetRailCellHeight = 42;
inline constexpr int kMeetRailRuleExtent = 13;
inline constexpr int kMeetRailPadding = 6;

// The items without redundant rules: none at the start, none twice in a row, none at the end.
QList<MeetRailItem> meetRailTidy(const QList<MeetRailItem>& items);
// The tidied items split into columns of at most that height (an item always goes into an
// empty column, however tall); no column starts or ends with a rule.
QList<QList<MeetRailItem>> meetRailColumns(const QList<MeetRailItem>& items, int maxHeight);
// The items' columns for a rail of that height (its padding taken off, at least one cell).
QList<QList<MeetRailItem>> meetRailColumnsFor(const QList<MeetRailItem>& items, int railHeight);
// The panel's size around those columns (padding included); empty without columns.
QSize meetRailSize(const QList<QList<MeetRailItem>>& columns);
// Puts every item widget of the columns centred in its cell and hides the items left out.
void meetRailPlace(const QList<MeetRailItem>& items, const QList<QList<MeetRailItem>>& columns);
// The panel and the rules between groups. On dark: black at 72 % with light rules.
void meetRailPaint(QPainter& painter, const QList<QList<MeetRailItem>>& columns, bool onDark, const MeetColors& colors);

// Opens `menu` from `button`: inside a rail level with the button and just right of the rail,
// whichever column the button is in; outside a rail (null) under the button.
void meetRailAttachMenu(QToolButton* button, QMenu* menu, QWidget* rail);
QPoint meetRailPopupPlacement(QToolButton* button, QWidget* rail);

}  // namespace tesmo::meet
