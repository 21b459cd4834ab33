/*
 * Shows a picture or a video in a rounded 16:9 frame, with a placeholder when it cannot be loaded.
 * Nothing is read until the widget is first shown; a picture then loads at once, while a video
 * waits for the event loop and for GStreamer. The video is played from a copy in the user's cache
 * folder. Painting follows the display state, which leaves preparing on the first frame, on
 * playing or on failure. Hiding the widget pauses the video and showing it resumes.
 */
#include "tesmo_desktop/features/tutorial/widgets/tutorial_media_player.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>
#include <QSaveFile>
#include <QStandardPaths>
#include <QTimer>
#include <unistd.h>

#include "platform/gstreamer_start.h"

#include "tesmo_desktop/core/alerting/sound_player.h"
#include "tesmo_desktop/core/l10n/app_localizations.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/theme/app_theme.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/features/tutorial/widgets/tutorial_video.h"

namespace tesmo {
namespace {

constexpr double kRadius = 12;

QString& assetsRootOverride() {
  static QString root;
  return root;
}

// The fallback serves a widget with no localisation scope around it.
QString textOf(const QWidget* w, TutorialText text, const char* fallback) {
  if (AppLocalizationsScope* scope = AppLocalizationsScope::find(w)) return (scope->table().*text)();
  return QString::fromUtf8(fallback);
}

}  // namespace

void TutorialMediaPlayer::setAssetsRoot(const QString& folder) { assetsRootOverride() = folder; }

// Maps an asset name to a path below the assets folder, without testing that the file exists. With
// the root /opt/app/assets, "assets/a/b.png" gives /opt/app/assets/a/b.png, while
// "assets/../b.png" cleans to /opt/app/b.png and yields an empty string.
QString TutorialMediaPlayer::assetFile(const QString& asset) {
  const QString prefix = QStringLiteral("assets/");
  if (!asset.startsWith(prefix)) return {};
  // The root is cleaned as well, since a trailing slash or a ".." in it would make the prefix
  // comparison below fail.
  const QString root = QDir::cleanPath(assetsRootOverride().isEmpty() ? appAssetsDir() : assetsRootOverride());
  const QString file = QDir::cleanPath(root + QLatin1Char('/') + asset.mid(prefix.size()));
  // The added slash keeps a sibling such as /opt/app/assets2 from passing as the root.
  if (!file.startsWith(root + QLatin1Char('/'))) return {};
  return file;
}

QString TutorialMediaPlayer::workingFolder() {
  // The user's own cache folder, never a shared temporary folder: nobody else can put a file
  // under the name the player opens.
  const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
  if (base.isEmpty()) return {};
  const QString folder = base + QStringLiteral("/tesmo/tutorial");
  if (!QDir().mkpath(folder)) return {};
  const QFileInfo info(folder);
  // mkpath() also succeeds for a folder that already exists, so its kind and owner are checked
  // here.
  if (info.isSymLink() || !info.isDir() || info.ownerId() != ::getuid()) return {};
  // Narrows the rights to the owner on each call, which also covers a folder made earlier with
  // wider ones.
  if (!QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner)) return {};
  return folder;
}

TutorialMediaPlayer::TutorialMediaPlayer(const QString& asset, TutorialMedia media, QWidget* parent)
    : QWidget(parent), asset_(asset), media_(media) {
  setObjectName(QStringLiteral("tutorialMediaPlayer"));
  QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
  // Layouts ask for heightForWidth() only when the policy carries this flag.
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
  onThemeApplied(this, [this] { update(); });
  if (media_ == TutorialMedia::none) setFixedHeight(0);
}

TutorialMediaPlayer::~TutorialMediaPlayer() { disposePlayer(); }

int TutorialMediaPlayer::heightForWidth(int width) const {
  // A width of 640 gives 360; the integer division rounds down, so 333 gives 187.
  return media_ == TutorialMedia::none ? 0 : width * 9 / 16;
}

void TutorialMediaPlayer::setMedia(const QString& asset, TutorialMedia media) {
  if (asset == asset_ && media == media_) return;
  disposePlayer();
  asset_ = asset;
  media_ = media;
  // A hidden widget loads the new media at its next show event; a visible one does so at the end
  // of this method.
  prepared_ = false;
  picture_ = QImage();
  // Undoes setFixedHeight(0), which had set both the minimum and the maximum to 0 for a step
  // without media.
  setMinimumHeight(0);
  setMaximumHeight(media_ == TutorialMedia::none ? 0 : QWIDGETSIZE_MAX);
  updateGeometry();
  if (isVisible()) prepare();
}

QString TutorialMediaPlayer::placeholderText() const {
  if (display_ != Display::placeholder) return {};
  return textOf(this, &AppLocalizations::tutorialMediaUnavailable, "Preview coming soon");
}

void TutorialMediaPlayer::setDisplay(Display display) {
  if (display_ == display) return;
  display_ = display;
  update();
  Q_EMIT displayChanged(display);
}

void TutorialMediaPlayer::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!prepared_) {
    prepare();
  } else if (video_) {
    video_->setPaused(false);
  }
}

void TutorialMediaPlayer::hideEvent(QHideEvent* event) {
  QWidget::hideEvent(event);
  if (video_) video_->setPaused(true);
}

void TutorialMediaPlayer::prepare() {
  // Set before loading, so a failed load is not tried again on each show, only after setMedia()
  // brings other media.
  prepared_ = true;
  switch (media_) {
    case TutorialMedia::none:
      setDisplay(Display::nothing);
      return;
    case TutorialMedia::image: {
      const QString file = assetFile(asset_);
      picture_ = file.isEmpty() ? QImage() : QImage(file);
      setDisplay(picture_.isNull() ? Display::placeholder : Display::image);
      return;
    }
    case TutorialMedia::video: {
      setDisplay(Display::preparing);
      // After the current event (the view may be gone by then), and not before GStreamer has
      // started: on a first launch it is still building its plug-in registry on its worker.
      platform::GstreamerStart& start = platform::GstreamerStart::instance();
      start.begin();
      if (start.isReady()) {
        QTimer::singleShot(0, this, [this] { initVideo(); });
      } else {
        connect(&start, &platform::GstreamerStart::ready, this, [this] { initVideo(); }, Qt::SingleShotConnection);
      }
      return;
    }
  }
}

void TutorialMediaPlayer::initVideo() {
  // The media may have changed while the call was waiting, or an earlier waiting call may already
  // have made the player or failed; then there is nothing to do.
  if (media_ != TutorialMedia::video || display_ != Display::preparing || video_) return;
  auto fail = [this](const QString& why) {
    qWarning().noquote() << "TutorialMediaPlayer:" << why << asset_;
    setDisplay(Display::placeholder);
  };
  const QString source = assetFile(asset_);
  QFile in(source);
  if (source.isEmpty() || !in.open(QIODevice::ReadOnly)) return fail(QStringLiteral("no video"));
  const QByteArray bytes = in.readAll();
  const QString folder = workingFolder();
  if (folder.isEmpty()) return fail(QStringLiteral("no private folder for"));
  const QString name = QFileInfo(asset_).fileName();
  workingFile_ = folder + QStringLiteral("/tesmo-tutorial-") + name;
  const QFileInfo existing(workingFile_);
  // A copy with the same byte count is used again, so later openings write nothing.
  if (!existing.exists() || existing.isSymLink() || existing.size() != bytes.size()) {
    // QSaveFile writes to a temporary file and renames it on commit, so the working name does not
    // hold a half-written video.
    QSaveFile out(workingFile_);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit()) {
      return fail(QStringLiteral("cannot write the working copy of"));
    }
  }
  auto* video = new TutorialVideo(this);
  // Stored before start(), because the handlers and disposePlayer() work through video_.
  video_ = video;
  connect(video, &TutorialVideo::frameReady, this, [this] {
    if (display_ == Display::preparing) setDisplay(Display::video);
    update();
  });
  connect(video, &TutorialVideo::stateChanged, this, [this](TutorialVideo::State state) {
    if (state == TutorialVideo::State::failed) {
      disposePlayer();
      setDisplay(Display::placeholder);
    } else if (state == TutorialVideo::State::playing && display_ == Display::preparing) {
      setDisplay(Display::video);
    }
  });
  if (!video->start(workingFile_)) {
    disposePlayer();
    setDisplay(Display::placeholder);
    return;
  }
  // The widget may have been hidden during the wait, when hideEvent() had no video to pause.
  if (!isVisible()) video->setPaused(true);
}

void TutorialMediaPlayer::disposePlayer() {
  if (video_) {
    TutorialVideo* video = video_;
    // The pointer is cleared and the signals are cut before the deletion, so nothing emitted while
    // the video shuts down reaches this widget.
    video_ = nullptr;
    video->disconnect(this);
    delete video;
  }
}

void TutorialMediaPlayer::paintEvent(QPaintEvent*) {
  if (media_ == TutorialMedia::none || display_ == Display::nothing) return;
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  // The half pixel puts the 1 px placeholder outline on pixel centres, where it is drawn sharp.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  QPainterPath clip;
  clip.addRoundedRect(box, kRadius, kRadius);
  switch (display_) {
    case Display::image: {
      p.setClipPath(clip);
      // Cover: fill the frame, cropping what does not fit.
      const QSizeF scaled = QSizeF(picture_.size()).scaled(box.size(), Qt::KeepAspectRatioByExpanding);
      const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                          scaled.width(), scaled.height());
      p.drawImage(target, picture_);
      break;
    }
    case Display::video: {
      p.setClipPath(clip);
      p.fillRect(box, Qt::black);
      const QImage frame = video_ ? video_->frame() : QImage();
      if (!frame.isNull()) {
        // Unlike a picture, a frame is fitted whole, and the black fill shows as bars beside it.
        // Before the first frame there is only black.
        const QSizeF scaled = QSizeF(frame.size()).scaled(box.size(), Qt::KeepAspectRatio);
        const QRectF target(box.center().x() - scaled.width() / 2, box.center().y() - scaled.height() / 2,
                            scaled.width(), scaled.height());
        p.drawImage(target, frame);
      }
      break;
    }
    case Display::preparing: {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::surfaceLightOf());
      p.drawPath(clip);
      // A small ring in the middle.
      QPen ring(AppColors::brand(), 2.5);
      ring.setCapStyle(Qt::RoundCap);
      p.setPen(ring);
      p.setBrush(Qt::NoBrush);
      const QRectF r(box.center().x() - 11, box.center().y() - 11, 22, 22);
      // Angles count in sixteenths of a degree, counter-clockwise from three o'clock: the arc
      // starts at twelve and runs clockwise for 270 degrees, leaving the upper left quarter open.
      p.drawArc(r, 90 * 16, -270 * 16);
      break;
    }
    case Display::placeholder: {
      p.setPen(QPen(AppColors::borderOf(), 1));
      p.setBrush(AppColors::surfaceLightOf());
      p.drawPath(clip);
      const QString icon = media_ == TutorialMedia::video ? QStringLiteral("movie_outlined") : QStringLiteral("image_outlined");
      QFont small = font();
      small.setPointSizeF(11);
      const QFontMetricsF fm(small);
      // Icon, gap and text line are centred as one block: a text height of 16 makes it 60, so
      // around a centre at 90 it starts at 60.
      const double block = 36 + 8 + fm.height();
      const double top = box.center().y() - block / 2;
      paintAppIcon(p, QRectF(box.center().x() - 18, top, 36, 36), icon, AppColors::textMutedOf());
      p.setFont(small);
      p.setPen(AppColors::textMutedOf());
      p.drawText(QRectF(box.left() + 8, top + 36 + 8, box.width() - 16, fm.height()), Qt::AlignCenter, placeholderText());
      break;
    }
    case Display::nothing:
      break;
  }
}

}  // namespace tesmo
