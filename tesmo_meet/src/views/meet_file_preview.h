#pragma once
// The private preview of a chat attachment inside the meeting: a header with the file's name,
// sender, type and size and its Download and Close buttons, then the converted pages (one at a
// time, with a page bar and zoom), the image, or the text of a plain-text or CSV file (at most
// 1 MiB). Nothing is written to disk unless the user downloads. Every file it shows is fetched
// only over https, without credentials.
#include <QImage>
#include <QNetworkAccessManager>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <qcoro/qcorotask.h>

#include "tesmo_meet/src/models/meet_chat_records.h"
#include "tesmo_meet/src/models/meet_presentation_records.h"

class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QStackedLayout;
class QToolButton;

namespace tesmo::meet {

// The preview's notes in English; shown through meetText (in the user's language).
inline constexpr char kMeetPreviewPageFailed[] = "Could not load this page.";
inline constexpr char kMeetPreviewTextFailed[] = "Could not preview this text file.";
inline constexpr char kMeetPreviewUnavailable[] = "Preview is not available for this file.";
constexpr qint64 kMeetPreviewTextMaxBytes = 1048576;

// "1023 B", "1.5 KiB", "1.0 MiB" in English; another language writes its own ("1,5 KiB",
// "1023 octets").
QString meetPreviewSizeLabel(qint64 bytes);

// The body of a GET of link without credentials, within timeoutMs; none when the link is not
// https, the status is outside 200-299, the time runs out, or the body grows past maxBytes (the
// read stops there, before the rest arrives).
QCoro::Task<std::optional<QByteArray>> meetFetchPreviewBytes(QNetworkAccessManager* network, QUrl link, qint64 maxBytes,
                                                             int timeoutMs = 20000);

// An image that can be zoomed (0.5 to 5 times the fitted size, with the wheel or Ctrl +/-) and
// panned by dragging; fitted inside the view at scale 1.
class MeetZoomImageView : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kMinScale = 0.5;
  static constexpr double kMaxScale = 5.0;
  explicit MeetZoomImageView(QWidget* parent = nullptr);
  void setImage(const QImage& image);
  const QImage& image() const { return image_; }
  double scale() const { return scale_; }
  void setScale(double scale);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private:
  QImage image_;
  double scale_ = 1.0;
  QPointF pan_;
  QPointF dragFrom_;
};

struct MeetFilePreviewInputs {
  MeetFileAsset asset;            // ready, links resolved
  MeetChatAttachment attachment;  // what it was made from
  QString senderName;             // as this viewer may see it
  QPointer<QNetworkAccessManager> network;
  std::function<void()> onDownload;
  std::function<void()> onClose;
};

class MeetFilePreview : public QWidget {
  Q_OBJECT
 public:
  explicit MeetFilePreview(MeetFilePreviewInputs inputs, QWidget* parent = nullptr);
  ~MeetFilePreview() override;

  int pageIndex() const { return page_; }
  void setPage(int index);
  // What the body shows now.
  enum class Body { page, image, video, text, loading, message };
  Body body() const { return body_; }
  QString message() const;
  QString text() const;
  MeetZoomImageView* viewer() const { return viewer_; }
  // The inline video view while a video is shown.
  QWidget* video() const { return video_; }
  const MeetFilePreviewInputs& inputs() const { return in_; }

 Q_SIGNALS:
  // The body changed (an image or the text arrived, or a failure is shown).
  void bodyChanged();

 private:
  void showBody();
  void showMessage(const QString& text);
  void showImage(const QImage& image, Body kind);
  static QCoro::Task<void> loadImage(QPointer<MeetFilePreview> self, QUrl link, int forPage);
  static QCoro::Task<void> loadText(QPointer<MeetFilePreview> self, QUrl link);

  MeetFilePreviewInputs in_;
  int page_ = 0;
  int shownPage_ = -1;
  Body body_ = Body::message;
  bool textStarted_ = false;
  QStackedLayout* stack_ = nullptr;
  MeetZoomImageView* viewer_ = nullptr;
  QPlainTextEdit* textView_ = nullptr;
  QLabel* messageLabel_ = nullptr;
  QWidget* video_ = nullptr;
  QProgressBar* spinner_ = nullptr;
  QWidget* pageBar_ = nullptr;
  QToolButton* previous_ = nullptr;
  QToolButton* next_ = nullptr;
  QLabel* pageLabel_ = nullptr;
};

}  // namespace tesmo::meet
