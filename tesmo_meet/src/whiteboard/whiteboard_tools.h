// The drawing tools and the tool state that the toolbars and pickers replace on every change:
// the chosen tool, the remembered shape, the picked colour and the widths.
#pragma once

#include <QRgb>
#include <QString>
#include <optional>

#include "tesmo_meet/src/whiteboard/whiteboard_element.h"

namespace tesmo::meet {

enum class MeetBoardTool { select, pen, highlighter, eraser, text, line, arrow, rectangle, ellipse, pan };

// The element kind a tool draws; none for select, eraser and pan.
std::optional<MeetBoardKind> meetBoardToolKind(MeetBoardTool tool);
// Every tool except select and pan has a width.
bool meetBoardToolHasWidth(MeetBoardTool tool);
// Line, arrow, rectangle and ellipse.
bool meetBoardIsShapeTool(MeetBoardTool tool);
// The key of the tool's label in the localisation tables ("meetBoardToolPen", ...), for the
// toolbars that show it.
QString meetBoardToolLabelKey(MeetBoardTool tool);

inline constexpr QRgb kMeetBoardHighlighterColor = 0xFFD97706;

// Immutable: every change gives a new state.
struct MeetBoardToolState {
  MeetBoardTool tool = MeetBoardTool::pen;
  MeetBoardTool shape = MeetBoardTool::rectangle;
  std::optional<QRgb> pickedColor;
  double drawWidth = 4;
  double eraserWidth = 4;
  int colorRevision = 0;
  int widthRevision = 0;

  // The whiteboard starts with the pen; slide annotation starts with the pan tool.
  static MeetBoardToolState boardStart() { return {}; }
  static MeetBoardToolState slideStart() { return MeetBoardToolState{}.withTool(MeetBoardTool::pan); }

  // A shape tool is also remembered as the shape.
  MeetBoardToolState withTool(MeetBoardTool next) const;
  MeetBoardToolState withColor(QRgb color) const;
  // Sets the eraser's width while the eraser is chosen, else the drawing width.
  MeetBoardToolState withWidth(double width) const;

  // Eraser: its own width; highlighter: the drawing width but at most 8; others: the drawing width.
  double widthOf(MeetBoardTool of) const;
  double width() const { return widthOf(tool); }
  // The stroke width drawn: three times the highlighter's width, else width; limited to 1..24.
  double inkWidth() const;
  // The picked colour, else amber for the highlighter and blue for the others.
  QRgb color() const;
  // The colour drawn: the highlighter's colour at alpha 0.35 (0x59), else color.
  QRgb inkColor() const;

  friend bool operator==(const MeetBoardToolState&, const MeetBoardToolState&) = default;
};

}  // namespace tesmo::meet
