// A text being typed on the board or edited in place.
#pragma once

#include <optional>

#include "tesmo_meet/src/whiteboard/whiteboard_batch.h"

namespace tesmo::meet {

class MeetBoardTextSession {
 public:
  // Longest text a text element carries, in UTF-16 code units.
  static constexpr int kMaxTextLength = 1000;

  void beginAt(QPointF anchor, QRgb color, double width);
  void editExisting(const MeetBoardElement& element);
  // Only while a text is open; a given colour or width replaces the session's.
  void restyle(std::optional<QRgb> color, std::optional<double> width);
  // The operations for the typed text, or none; closes the text. An emptied existing text is erased.
  std::optional<MeetBoardOperations> commit(const QString& typed);
  void clear();

  bool isOpen() const { return anchor_.has_value(); }
  const std::optional<QPointF>& anchor() const { return anchor_; }
  const std::optional<QString>& editingId() const { return editingId_; }
  QRgb color() const { return color_; }
  double width() const { return width_; }

 private:
  std::optional<QPointF> anchor_;
  std::optional<QString> editingId_;
  // An existing text as it was when opened.
  struct Original {
    QString text;
    QRgb color;
    double width;
  };
  std::optional<Original> original_;
  double width_ = 4;
  QRgb color_ = kMeetBoardDefaultColor;
};

// The first `limit` UTF-16 code units of the text, one fewer when the cut would split a
// surrogate pair.
QString meetBoardCutText(const QString& text, int limit);

}  // namespace tesmo::meet
