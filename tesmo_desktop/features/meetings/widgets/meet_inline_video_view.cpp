/*
 * Downloads a video attachment, writes it to a temporary file and paints the frames that a
 * TutorialVideo player delivers from it. The constructor starts the download, whose result leads
 * either to the failed state or to play(). After that the player's signals drive the view: each
 * frame replaces frame_ and asks for a repaint, and state changes pass through setState. The
 * install functions register the hooks by which the meetings package creates this view and the
 * emoji picker.
 */
#include "tesmo_desktop/features/meetings/widgets/meet_inline_video_view.h"

#include <QDir>
#include <QPainter>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/features/chat/widgets/chat_emoji_picker.h"
#include "tesmo_desktop/features/tutorial/widgets/tutorial_video.h"
#include "tesmo_meet/src/rules/meet_file_review.h"
#include "tesmo_meet/src/views/meet_file_preview.h"
#include "tesmo_meet/src/views/meet_inline_video.h"

namespace tesmo {

MeetInlineVideoView::MeetInlineVideoView(QUrl link, QNetworkAccessManager* network, QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meetInlineVideo"));
  setMinimumSize(160, 90);
  QPointer<MeetInlineVideoView> self(this);
  QCoro::connect(meet::meetFetchPreviewBytes(network, link, meet::kMeetChatMaxBytes, 60000), this,
                 [self](const std::optional<QByteArray>& bytes) {
                   if (!self) return;
                   if (!bytes) self->setState(State::failed);
                   else self->play(*bytes);
                 });
}

// As a child widget's object the player would otherwise be deleted by the base class destructor,
// which runs after file_ is already destroyed.
MeetInlineVideoView::~MeetInlineVideoView() {
  // The player lets go of the file before the file goes.
  delete video_.data();
}

void MeetInlineVideoView::install() {
  meet::setMeetInlineVideoHook([](const QUrl& link, QNetworkAccessManager* network, QWidget* parent) -> QWidget* {
    return new MeetInlineVideoView(link, network, parent);
  });
}

void installMeetDesktopViews() {
  MeetInlineVideoView::install();
  meet::setMeetEmojiTrayHook([](QWidget* parent, std::function<void(const QString&)> insert) -> QWidget* {
    auto* picker = new ChatEmojiPicker(parent);
    QObject::connect(picker, &ChatEmojiPicker::emojiSelected, picker,
                     [insert](const QString&, const QString& emoji) { insert(emoji); });
    return picker;
  });
}

void MeetInlineVideoView::setState(State state) {
  // Repeated reports of the same state, for example failed from both the signal and start(), emit
  // stateChanged only once.
  if (state_ == state) return;
  state_ = state;
  update();
  Q_EMIT stateChanged();
}

void MeetInlineVideoView::play(const QByteArray& bytes) {
  // Readable by this user only, and removed with the view.
  file_ = std::make_unique<QTemporaryFile>(QDir::tempPath() + QStringLiteral("/tesmo-meet-video-XXXXXX"));
  if (!file_->open() || file_->write(bytes) != bytes.size() || !file_->flush()) {
    setState(State::failed);
    return;
  }
  // Closing leaves the file on disk, since QTemporaryFile removes it only when destroyed; the
  // player is given its name.
  file_->close();
  video_ = new TutorialVideo(this);
  // Connected before start() so that a frame or state reported during the start is not missed.
  connect(video_, &TutorialVideo::frameReady, this, [this] {
    frame_ = video_->frame();
    update();
  });
  connect(video_, &TutorialVideo::stateChanged, this, [this](TutorialVideo::State s) {
    if (s == TutorialVideo::State::playing) setState(State::playing);
    if (s == TutorialVideo::State::failed) setState(State::failed);
  });
  if (!video_->start(file_->fileName())) setState(State::failed);
}

void MeetInlineVideoView::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.fillRect(rect(), Qt::black);
  // Tested before the state, so after a late failure the last frame stays and the message shows
  // only if no frame came. A 640 x 480 frame in a 160 x 90 view is drawn at 120 x 90, with black
  // bars 20 wide on both sides.
  if (!frame_.isNull()) {
    QRectF target(QPointF(0, 0), QSizeF(frame_.size()).scaled(QSizeF(size()), Qt::KeepAspectRatio));
    target.moveCenter(QRectF(rect()).center());
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.drawImage(target, frame_);
    return;
  }
  p.setPen(Qt::white);
  p.drawText(rect(), Qt::AlignCenter,
             state_ == State::failed ? QStringLiteral("Could not play this video.") : QString());
}

}  // namespace tesmo
