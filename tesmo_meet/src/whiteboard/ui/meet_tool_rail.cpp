/*
 * Lays out a tool rail as columns of equal cells with thin rules between groups. Items are tidied
 * and split into columns, and that one result then feeds the size, the placing of the widgets and
 * the painting. Those three step through it with the same extents, so a change to one must be made
 * in the others or rules and buttons drift apart.
 */
#include "tesmo_meet/src/whiteboard/ui/meet_tool_rail.h"

#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QSet>
#include <QToolButton>
#include <algorithm>

#include "tesmo_meet/src/rules/meet_theme.h"

namespace tesmo::meet {

// Drops rules that separate nothing: rule, A, rule, rule, B, rule becomes A, rule, B.
QList<MeetRailItem> meetRailTidy(const QList<MeetRailItem>& items) {
  QList<MeetRailItem> out;
  for (const MeetRailItem& item : items) {
    if (item.isRule() && (out.isEmpty() || out.back().isRule())) continue;
    out.append(item);
  }
  while (!out.isEmpty() && out.back().isRule()) out.removeLast();
  return out;
}

// Fills each column in order and starts another when the next item would not fit. An item taller
// than maxHeight still gets a column of its own.
QList<QList<MeetRailItem>> meetRailColumns(const QList<MeetRailItem>& items, int maxHeight) {
  QList<QList<MeetRailItem>> columns;
  QList<MeetRailItem> current;
  int used = 0;
  const auto close = [&] {
    while (!current.isEmpty() && current.back().isRule()) current.removeLast();
    if (!current.isEmpty()) columns.append(current);
    current.clear();
    used = 0;
  };
  for (const MeetRailItem& item : meetRailTidy(items)) {
    const int extent = item.isRule() ? kMeetRailRuleExtent : kMeetRailCellHeight;
    // The column is closed before the rule check below, so a rule that falls on a break is dropped
    // instead of heading the next column.
    if (used + extent > maxHeight && !current.isEmpty()) close();
    if (item.isRule() && current.isEmpty()) continue;
    current.append(item);
    used += extent;
  }
  close();
  return columns;
}

QList<QList<MeetRailItem>> meetRailColumnsFor(const QList<MeetRailItem>& items, int railHeight) {
  // At least one cell of height remains, however short the rail is.
  return meetRailColumns(items, std::max(kMeetRailCellHeight, railHeight - 2 * kMeetRailPadding));
}

QSize meetRailSize(const QList<QList<MeetRailItem>>& columns) {
  if (columns.isEmpty()) return {};
  int tallest = 0;
  for (const auto& column : columns) {
    int h = 0;
    for (const MeetRailItem& item : column) h += item.isRule() ? kMeetRailRuleExtent : kMeetRailCellHeight;
    tallest = std::max(tallest, h);
  }
  return {int(columns.size()) * kMeetRailCellWidth + 2 * kMeetRailPadding, tallest + 2 * kMeetRailPadding};
}

// Expects the columns built from the same items. Every item in them that is not a rule must have a
// widget, as it is used unchecked.
void meetRailPlace(const QList<MeetRailItem>& items, const QList<QList<MeetRailItem>>& columns) {
  QSet<QWidget*> placed;
  for (qsizetype c = 0; c < columns.size(); ++c) {
    int y = kMeetRailPadding;
    const int x = kMeetRailPadding + int(c) * kMeetRailCellWidth;
    for (const MeetRailItem& item : columns[c]) {
      if (item.isRule()) {
        y += kMeetRailRuleExtent;  // drawn by meetRailPaint
        continue;
      }
      QWidget* w = item.widget;
      // Labels fill the cell's width at 20 px high; other widgets keep their size and are centred.
      const QSize size = qobject_cast<QLabel*>(w) ? QSize(kMeetRailCellWidth, 20) : w->size();
      w->setGeometry(x + (kMeetRailCellWidth - size.width()) / 2, y + (kMeetRailCellHeight - size.height()) / 2,
                     size.width(), size.height());
      w->show();
      placed.insert(w);
      y += kMeetRailCellHeight;
    }
  }
  // Hides widgets that did not make it into a column, so none stays at an old position.
  for (const MeetRailItem& item : items) {
    if (item.widget && !placed.contains(item.widget)) item.widget->hide();
  }
}

void meetRailPaint(QPainter& p, const QList<QList<MeetRailItem>>& columns, bool onDark, const MeetColors& colors) {
  if (columns.isEmpty()) return;
  p.setRenderHint(QPainter::Antialiasing);
  QPainterPath panel;
  panel.addRoundedRect(QRectF(QPointF(0, 0), meetRailSize(columns)), 16, 16);
  p.fillPath(panel, onDark ? QColor(0, 0, 0, 184) : QColor::fromRgba(colors.surface));
  // Rules turn translucent white on a dark panel, whether onDark or the dark theme makes it so.
  const bool light = onDark || colors == MeetColors::dark();
  const QColor ruleColor = light ? QColor(255, 255, 255, 61) : QColor::fromRgba(colors.border);
  for (qsizetype c = 0; c < columns.size(); ++c) {
    int y = kMeetRailPadding;
    const int x = kMeetRailPadding + int(c) * kMeetRailCellWidth;
    for (const MeetRailItem& item : columns[c]) {
      if (item.isRule()) {
        p.fillRect(QRectF(x + 10, y + 6, 24, 1), ruleColor);
        y += kMeetRailRuleExtent;
      } else {
        y += kMeetRailCellHeight;
      }
    }
  }
}

QPoint meetRailPopupPlacement(QToolButton* button, QWidget* rail) {
  if (!rail) return button->mapToGlobal(QPoint(0, button->height()));
  // Level with the button, just beside the rail's right edge.
  const QPoint inRail = button->mapTo(rail, QPoint(0, 0));
  return rail->mapToGlobal(QPoint(rail->width() + 8, inRail.y()));
}

void meetRailAttachMenu(QToolButton* button, QMenu* menu, QWidget* rail) {
  if (!rail) {
    button->setMenu(menu);
    button->setPopupMode(QToolButton::InstantPopup);
    return;
  }
  // The place is worked out at each click, so it follows a rail that has moved. The menu is the
  // context object, so the connection ends with it.
  QObject::connect(button, &QToolButton::clicked, menu, [button, menu, rail] {
    menu->popup(meetRailPopupPlacement(button, rail));
  });
}

}  // namespace tesmo::meet
