/*
 * Maps drawing tools to element kinds, label keys, widths and colours, and derives changed tool
 * states. The with... methods copy the current state, alter the copy and return it, so a state
 * already held elsewhere stays as it was. width and color give the chosen values, while inkWidth
 * and inkColor turn them into what is drawn.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_tools.h"

#include <algorithm>

namespace tesmo::meet {

std::optional<MeetBoardKind> meetBoardToolKind(MeetBoardTool tool) {
  switch (tool) {
    case MeetBoardTool::pen:
      return MeetBoardKind::pen;
    case MeetBoardTool::highlighter:
      return MeetBoardKind::highlighter;
    case MeetBoardTool::text:
      return MeetBoardKind::text;
    case MeetBoardTool::line:
      return MeetBoardKind::line;
    case MeetBoardTool::arrow:
      return MeetBoardKind::arrow;
    case MeetBoardTool::rectangle:
      return MeetBoardKind::rectangle;
    case MeetBoardTool::ellipse:
      return MeetBoardKind::ellipse;
    // Listed by name instead of a default, so the compiler can warn when a new tool is not handled
    // here.
    case MeetBoardTool::select:
    case MeetBoardTool::eraser:
    case MeetBoardTool::pan:
      break;
  }
  return std::nullopt;
}

bool meetBoardToolHasWidth(MeetBoardTool tool) { return tool != MeetBoardTool::select && tool != MeetBoardTool::pan; }

bool meetBoardIsShapeTool(MeetBoardTool tool) {
  return tool == MeetBoardTool::line || tool == MeetBoardTool::arrow || tool == MeetBoardTool::rectangle ||
         tool == MeetBoardTool::ellipse;
}

QString meetBoardToolLabelKey(MeetBoardTool tool) {
  // Indexed by the enum's value, so the order must match MeetBoardTool: select is 0, pan is 9. A
  // new tool needs its key at the same position.
  static const char* const keys[] = {"meetBoardToolSelect", "meetBoardToolPen",  "meetBoardToolHighlighter",
                                     "meetBoardToolEraser", "meetBoardToolText", "meetBoardToolLine",
                                     "meetBoardToolArrow",  "meetBoardToolRectangle", "meetBoardToolCircle",
                                     "meetBoardToolPan"};
  return QString::fromLatin1(keys[static_cast<int>(tool)]);
}

MeetBoardToolState MeetBoardToolState::withTool(MeetBoardTool next) const {
  MeetBoardToolState state = *this;
  state.tool = next;
  // Other tools leave the remembered shape alone, so it outlasts a switch to the pen.
  if (meetBoardIsShapeTool(next)) state.shape = next;
  return state;
}

MeetBoardToolState MeetBoardToolState::withColor(QRgb color) const {
  MeetBoardToolState state = *this;
  state.pickedColor = color;
  // Counts picks, not differences: picking the same colour again still gives a state that compares
  // unequal.
  state.colorRevision = colorRevision + 1;
  return state;
}

MeetBoardToolState MeetBoardToolState::withWidth(double width) const {
  MeetBoardToolState state = *this;
  if (tool == MeetBoardTool::eraser) {
    state.eraserWidth = width;
  } else {
    state.drawWidth = width;
  }
  state.widthRevision = widthRevision + 1;
  return state;
}

double MeetBoardToolState::widthOf(MeetBoardTool of) const {
  if (of == MeetBoardTool::eraser) return eraserWidth;
  if (of == MeetBoardTool::highlighter) return std::min(drawWidth, 8.0);
  return drawWidth;
}

double MeetBoardToolState::inkWidth() const {
  // A drawing width of 4 gives the highlighter 12; a width of 10 is first held to 8 and gives 24,
  // the upper limit.
  const double w = tool == MeetBoardTool::highlighter ? 3 * widthOf(MeetBoardTool::highlighter) : width();
  return meetBoardLimit(w, 1, 24);
}

QRgb MeetBoardToolState::color() const {
  if (pickedColor) return *pickedColor;
  return tool == MeetBoardTool::highlighter ? kMeetBoardHighlighterColor : kMeetBoardDefaultColor;
}

QRgb MeetBoardToolState::inkColor() const {
  if (tool != MeetBoardTool::highlighter) return color();
  // The mask drops the colour's own alpha before 0x59 is set, so 0xFFD97706 becomes 0x59D97706.
  return (pickedColor.value_or(kMeetBoardHighlighterColor) & 0x00FFFFFFu) | 0x59000000u;
}

}  // namespace tesmo::meet
