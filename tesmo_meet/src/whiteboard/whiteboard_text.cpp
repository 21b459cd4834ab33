/*
 * Holds the one text being typed or edited on the board and turns the finished text into board
 * operations. beginAt or editExisting opens it, restyle may change it while it is open, and commit
 * closes it whatever the outcome. A set anchor is what marks the text as open, and a set element
 * id is what makes commit an update or an erase instead of a new element.
 */
#include "tesmo_meet/src/whiteboard/whiteboard_text.h"

#include <QJsonArray>

namespace tesmo::meet {

QString meetBoardCutText(const QString& text, int limit) {
  if (text.size() <= limit) return text;
  int cut = limit;
  // With limit 5 and a pair at indexes 4 and 5, the cut moves back to 4. Reading at(cut) is in
  // range because the text is longer than the limit here.
  if (cut > 0 && text.at(cut - 1).isHighSurrogate() && text.at(cut).isLowSurrogate()) --cut;
  return text.left(cut);
}

void MeetBoardTextSession::beginAt(QPointF anchor, QRgb color, double width) {
  anchor_ = anchor;
  editingId_.reset();
  original_.reset();
  color_ = color;
  width_ = width;
}

void MeetBoardTextSession::editExisting(const MeetBoardElement& element) {
  // An element without points opens at the origin, since an unset anchor would count as closed.
  anchor_ = element.points().isEmpty() ? QPointF() : element.points().front();
  editingId_ = element.id();
  color_ = element.color();
  width_ = element.width();
  original_ = Original{element.text(), color_, width_};
}

void MeetBoardTextSession::restyle(std::optional<QRgb> color, std::optional<double> width) {
  if (!anchor_) return;
  if (color) color_ = *color;
  if (width) width_ = *width;
}

std::optional<MeetBoardOperations> MeetBoardTextSession::commit(const QString& typed) {
  // Copied because clear() resets both before they are used; the colour and width survive it.
  const std::optional<QPointF> anchor = anchor_;
  const std::optional<QString> editingId = editingId_;
  const QString text = typed.trimmed();
  // An existing text closed as it was opened writes nothing.
  const bool unchanged = editingId && original_ && original_->text == meetBoardCutText(text, kMaxTextLength) &&
                         original_->color == color_ && original_->width == width_;
  clear();
  if (!anchor || unchanged) return std::nullopt;
  if (!text.isEmpty()) {
    const MeetBoardElement element(editingId ? *editingId : newMeetBoardId(), MeetBoardKind::text, {*anchor},
                                   color_, width_, meetBoardCutText(text, kMaxTextLength));
    return MeetBoardOperations{element.toOperation()};
  }
  if (editingId) {
    return MeetBoardOperations{QJsonObject{{QStringLiteral("type"), QStringLiteral("erase")},
                                           {QStringLiteral("elementIds"), QJsonArray{*editingId}}}};
  }
  return std::nullopt;
}

void MeetBoardTextSession::clear() {
  anchor_.reset();
  editingId_.reset();
  original_.reset();
}

}  // namespace tesmo::meet
