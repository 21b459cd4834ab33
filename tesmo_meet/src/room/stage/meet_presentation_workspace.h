#pragma once
// The presented file in the room body: the page on a black ground, zoomed and panned by the
// viewer alone; the pager (previous, "Page n of m", next) for files of more than one page; the
// corner actions (full screen, stop) shown while the pointer is over the workspace or for three
// seconds after a touch; the paging keys; and the neighbour pages loaded ahead so that a turn
// shows the next page at once. The page changes only when the room's presentation changes.
#include <QHash>
#include <QImage>
#include <QSet>
#include <QPointer>
#include <QTimer>
#include <QTransform>
#include <QUrl>
#include <QWidget>
#include <functional>
#include <optional>

#include "tesmo_meet/src/models/meet_presentation_records.h"
#include "tesmo_meet/src/whiteboard/ui/meet_annotation_layer.h"

class QAbstractButton;
class QLabel;
class QNetworkAccessManager;
class QPushButton;
class QToolButton;

namespace tesmo::meet {

struct MeetPresentationWorkspaceInputs {
  MeetFilePresentation presentation;
  MeetFileAsset asset;
  QString presenterLabel;
  bool canNavigate = false;
  bool canStop = false;
  std::function<void(qint64)> onPage;
  std::function<void()> onStop;
  bool fullscreen = false;
  std::function<void()> onToggleFullscreen;
  // Marks on the page.
  MeetPresentationAnnotations annotations;
  MeetBoardToolState tools = MeetBoardToolState::slideStart();
  std::function<void(MeetBoardToolState)> onTools;
  bool canAnnotate = false;
  std::function<void(MeetBoardOperations)> onSubmit;
  bool canUndo = false;
  bool canRedo = false;
  std::function<void()> onUndo;
  std::function<void()> onRedo;
  std::optional<MeetAnnotationMode> annotationMode;  // only for those who manage the marks
  std::function<void(MeetAnnotationMode)> onAnnotationMode;
  std::function<void()> onClear;  // only for those who manage the marks
  bool busy = false;
  QList<MeetWhiteboardPresence> pens;
  QString participantId;
  std::function<void(const QJsonObject&)> onPresence;
};

// Page images by address, shared by every workspace of the process: the shown page and its
// neighbours are read once. A page's answer is read up to a byte limit, and its picture decoded
// on a worker thread once the decoder has said its size is within a pixel limit; the pictures
// kept are bounded in number and in bytes, the oldest going first.
class MeetPageImages : public QObject {
  Q_OBJECT
 public:
  // A page's picture file is read up to this size.
  static constexpr qint64 kMaxFileBytes = 32 * 1024 * 1024;
  // A picture is decoded only up to this many pixels (4096 x 4096; 64 MiB decoded).
  static constexpr qint64 kMaxPixels = 4096 * 4096;
  // Pictures kept, in number and in decoded bytes.
  static constexpr int kKeptImages = 24;
  static constexpr qint64 kKeptBytes = 192 * 1024 * 1024;

  static MeetPageImages& instance();
  // The image when it is loaded; none while loading or after a failure.
  std::optional<QImage> image(const QUrl& url) const;
  bool failed(const QUrl& url) const;
  // The picture was refused for its size (file or pixels); failed() holds too.
  bool tooLarge(const QUrl& url) const { return tooLarge_.contains(url); }
  // Starts loading the image unless it is loaded or on its way.
  void load(QNetworkAccessManager* network, const QUrl& url);
  // Decoded bytes of the pictures kept.
  qint64 keptBytes() const { return keptBytes_; }
  // Forgets every picture and failure (tests).
  void clear();

 Q_SIGNALS:
  void finished(const QUrl& url);

 private:
  void decoded(const QUrl& url, const QImage& image, bool tooLarge);

  QHash<QUrl, QImage> images_;
  QList<QUrl> order_;  // oldest first
  qint64 keptBytes_ = 0;
  QSet<QUrl> loading_;
  QSet<QUrl> failed_;
  QSet<QUrl> tooLarge_;
};

class MeetPresentationPageView;

class MeetFilePresentationWorkspace : public QWidget {
  Q_OBJECT
 public:
  static constexpr double kMinZoom = 0.5;
  static constexpr double kMaxZoom = 4.0;
  static constexpr int kTouchRevealMs = 3000;

  // Pages are read with that HTTP client (an own one when none is given).
  explicit MeetFilePresentationWorkspace(QNetworkAccessManager* network = nullptr, QWidget* parent = nullptr);
  ~MeetFilePresentationWorkspace() override;

  void setInputs(MeetPresentationWorkspaceInputs inputs);
  const MeetPresentationWorkspaceInputs& inputs() const { return in_; }

  // The page number shown (the presentation's, else 1) and its page, if the asset has it.
  qint64 shownPage() const;
  const MeetFilePage* page() const;
  qint64 pageTotal() const { return in_.asset.pages.size(); }
  // Width / height of the page, 16:9 when the page gives no size.
  static double aspectOf(const MeetFilePage& page);
  // Width / height of the page as shown: its picture's once the picture is here (marks are
  // placed on the picture, whatever size the page claims), else the page's declared size.
  double shownAspect() const;

  // Asks for the page delta away (nothing without the right, or beyond the file).
  void step(int delta);
  // Zooms the page about the centre of the view, within 0.5 to 4.
  void zoomBy(double factor);
  void fitZoom();
  double zoomScale() const;
  const QTransform& zoom() const { return zoom_; }

  bool revealed() const { return revealed_; }
  // The parts a user sees (tests and screen readers).
  QAbstractButton* previousButton() const;
  QAbstractButton* nextButton() const;
  QString pagerText() const;
  bool pagerShown() const;
  QAbstractButton* fullscreenAction() const;
  QAbstractButton* stopAction() const;
  MeetPresentationPageView* pageView() const { return view_; }
  MeetPresentationAnnotationLayer* annotationLayer() const { return layer_; }
  MeetPresentationAnnotationToolbar* toolbar() const { return toolbar_; }
  // Drags draw on the page rather than pan it.
  bool inkActive() const { return in_.canAnnotate && in_.tools.tool != MeetBoardTool::pan; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void layoutParts();
  void refresh();
  // Takes the keyboard for the paging keys once as the workspace appears, becomes navigable or
  // fills the room, unless the user is typing somewhere else.
  void autoFocus();
  void precacheNeighbours();
  void onHover(bool inside);
  void revealForTouch();
  void setRevealed(bool value);
  void pointerDown();
  void placeLayer();
  // The page's shape changed (its picture arrived): the annotation layer takes it.
  void frameChanged();
  void refreshToolbar();

  MeetPresentationWorkspaceInputs in_;
  QPointer<QNetworkAccessManager> network_;
  MeetPresentationPageView* view_ = nullptr;
  QToolButton* fullscreen_ = nullptr;
  QToolButton* stop_ = nullptr;
  QWidget* pager_ = nullptr;
  QToolButton* previous_ = nullptr;
  QToolButton* next_ = nullptr;
  QLabel* pageLabel_ = nullptr;
  MeetPresentationAnnotationLayer* layer_ = nullptr;
  MeetPresentationAnnotationToolbar* toolbar_ = nullptr;
  QTimer touchTimer_;
  QTransform zoom_;
  bool revealed_ = false;
  bool textEditing_ = false;
  // The keyboard was offered to the paging keys for the present appearance (and its mode).
  bool autoFocused_ = false;
  bool autoFocusedFullscreen_ = false;
  friend class MeetPresentationPageView;
};

// The page image fitted into the view (contain) under the viewer's zoom; the last image stays
// while the next one loads; a page that cannot be read says so.
class MeetPresentationPageView : public QWidget {
  Q_OBJECT
 public:
  explicit MeetPresentationPageView(MeetFilePresentationWorkspace* workspace);
  // The page's rectangle in the view, zoom applied: where the page's own picture is drawn and
  // the annotation layer lies (whole pixels, so that both cover the same pixels).
  QRectF pageRect() const;
  // Where the image on screen is drawn (the previous page's stays contained in the page's
  // rectangle while the next one loads); empty while there is none.
  QRectF pictureRect() const;
  // The image on screen; a null image while none has arrived.
  const QImage& shownImage() const { return shown_; }
  // The shown image is the picture of the page shown now.
  bool showsOwnPicture() const { return !shown_.isNull() && shownUrl_ == url_; }
  bool failedToLoad() const { return failed_; }
  // The page's picture was refused for its size.
  bool tooLargeToShow() const { return failed_ && tooLarge_; }
  // Takes the page's image from the shared images (keeping the old one while it loads).
  void sync(const QUrl& url);
  // Whether a drag pans the page (the annotation layer takes drags while drawing).
  void setPanEnabled(bool on) { panEnabled_ = on; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  QRectF fitted() const;

  MeetFilePresentationWorkspace* workspace_;
  QUrl url_;
  QImage shown_;
  QUrl shownUrl_;
  bool failed_ = false;
  bool tooLarge_ = false;
  bool panEnabled_ = true;
  std::optional<QPointF> panFrom_;
  friend class MeetFilePresentationWorkspace;
};

}  // namespace tesmo::meet
