#pragma once
// Inviting people from inside a running meeting: the meeting link as a QR code, as selectable
// text, shared through the host program and copied to the clipboard.
#include <QPointer>
#include <QUrl>
#include <QVector>
#include <QWidget>
#include <functional>

namespace tesmo::meet {

class MeetRoomState;

// The modules of a QR code (byte mode, error correction M, the smallest version that holds the
// text); row-major, true = dark.
struct MeetQrMatrix {
  int size = 0;
  QVector<bool> dark;
  bool at(int row, int column) const { return dark[row * size + column]; }
  // Empty (size 0) when the text does not fit any version.
  static MeetQrMatrix encode(const QByteArray& text);
};

// A QR code drawn black on white with a quiet zone of 4 modules, centred in the widget, every
// dark module a square of the module size rounded up, without anti-aliasing (neighbouring
// modules overlap instead of leaving hairline gaps).
class MeetQrCode : public QWidget {
  Q_OBJECT
 public:
  explicit MeetQrCode(QWidget* parent = nullptr);
  void setText(const QString& text);
  QString text() const { return text_; }
  int modules() const { return matrix_.size; }
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override { return width; }
  QSize sizeHint() const override { return {208, 208}; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString text_;
  MeetQrMatrix matrix_;
};

// The invite section of the participants panel.
class MeetRoomInvite : public QWidget {
  Q_OBJECT
 public:
  MeetRoomInvite(MeetRoomState* state, QWidget* parent = nullptr);
  QUrl meetingLink() const { return link_; }
  MeetQrCode* qrCode() const { return qr_; }
  void copyLink();
  void shareInvite();
  // Puts text on the system clipboard; true when the clipboard then holds it. Tests replace it.
  void setClipboardWriter(std::function<bool(const QString&)> writer) { writeClipboard_ = std::move(writer); }

 private:
  QPointer<MeetRoomState> state_;
  QUrl link_;
  MeetQrCode* qr_ = nullptr;
  std::function<bool(const QString&)> writeClipboard_;
};

}  // namespace tesmo::meet
