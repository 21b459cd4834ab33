#pragma once
// Avatars of meeting participants (a photo, or initials on a colour), the per-room palette that
// keeps the first 18 people of a room in distinct colours, the running meeting time and the
// "Powered by Tesmo" mark.
#include <QColor>
#include <QDateTime>
#include <QElapsedTimer>
#include <QHash>
#include <QLabel>
#include <QPixmap>
#include <QSet>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>
#include <functional>
#include <optional>

#include "tesmo_meet/src/core/meet_event.h"
#include "tesmo_meet/src/views/meet_photo_loader.h"

namespace tesmo::meet {

inline constexpr int kMeetAvatarColorCount = 18;
// The avatar colours, ARGB, by index.
QRgb meetAvatarColorAt(int index);

// The name without a trailing "(you)", "(host)" or "(me)" marker, trimmed.
QString meetAvatarName(const QString& name);
// "?" for no name; one word: its first two characters; more: the first characters of the first
// and the last word; upper-cased.
QString meetAvatarInitials(const QString& name);
// The seed's colour bucket (0..17): a 31-multiplier hash over its UTF-16 units, mod 18.
int meetAvatarBucket(const QString& seed);
// The colour of a seed without a palette (the lobby): its bucket's; colour 0 for an empty seed.
QColor meetAvatarColor(const QString& seed);

// One room's colours: each seed keeps the colour it first got; new seeds take the next free
// colour from their bucket on, so the first 18 seeds all differ; from the 19th on colours are
// shared. Photos follow the room's latest participant data.
class MeetAvatarPalette {
 public:
  QColor colorFor(const QString& seed);
  std::optional<QString> photoFor(const QString& seed) const;
  void setPhoto(const QString& identity, const QString& url);
  void clearPhoto(const QString& identity);
  int claimedCount() const { return int(usedBuckets_.size()); }

 private:
  QColor claim(const QString& seed);
  QHash<QString, QColor> colors_;
  QSet<int> usedBuckets_;
  QHash<QString, QString> photos_;
};

// A round avatar: the person's picture covering the circle when there is one (the address given,
// else the palette's photo for the seed), else initials in white bold on the colour. While a new
// picture loads the previous one stays; until the first one is there, and when it cannot be
// loaded, the initials show.
class MeetAvatar : public QWidget {
  Q_OBJECT
 public:
  MeetAvatar(QString name, QString seed, int size, MeetAvatarPalette* palette = nullptr, QWidget* parent = nullptr);
  MeetAvatar(QString name, QString photoUrl, QString seed, int size, MeetAvatarPalette* palette = nullptr,
             QWidget* parent = nullptr);
  QColor color() const { return color_; }
  QString initials() const { return initials_; }
  // The picture's address (empty for none) and whether the picture is what shows now.
  QString photoUrl() const { return picture_.address(); }
  bool photoShown() const { return !picture_.shown().isNull(); }
  // Something drawn over the avatar (a badge), as large as the avatar; none when null.
  void setOverlay(const QPixmap& overlay);
  // The same avatar as a picture (for list rows), with the photo when one is given.
  static QPixmap render(const QString& name, const QColor& color, int size, qreal devicePixelRatio = 1.0,
                        const QImage& photo = {});
  // Paints an avatar into the circle: the photo covering it, clipped round, or the initials.
  static void paint(QPainter& painter, const QRectF& circle, const QString& name, const QColor& color,
                    const QImage& photo = {});

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QString name_;
  QString initials_;
  QColor color_;
  MeetAvatarPicture picture_;
  QPixmap overlay_;
};

// The elapsed time: "mm:ss" below an hour, "hh:mm:ss" from one (hours with at least two digits);
// negative durations read 00:00.
QString formatMeetElapsed(std::chrono::milliseconds elapsed);

// Where each character of `text` starts, and where the last one ends (one more entry than
// characters), when every digit takes a cell as wide as the widest digit (advance names each
// character's own width): the digits of a running time then keep their places, and the text its
// width, whichever digits it shows.
QList<qreal> meetTabularPositions(const QString& text, const std::function<qreal(QChar)>& advance);

// The running meeting time, anchored on a timer event (the server's elapsed time plus the time
// since it was measured) and ticking every second. Its digits sit in cells of one width (the
// widest digit's), so the time neither jiggles nor changes width as it runs; a tick repaints it
// alone (no layout pass) unless the number of characters changes.
class MeetElapsedTimer : public QWidget {
  Q_OBJECT
 public:
  explicit MeetElapsedTimer(QWidget* parent = nullptr);
  // Re-anchors only when the event differs from the held one.
  void setEvent(const MeetEvent& event);
  QString text() const { return text_; }
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override { return sizeHint(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void refresh();
  QList<qreal> positions() const;
  std::optional<MeetEvent> event_;
  qint64 baseElapsedMs_ = 0;
  QElapsedTimer stopwatch_;
  QTimer tick_;
  QString text_;
};

// "Powered by Tesmo" at the foot of the lobby (not a link on this desktop).
class MeetPoweredBy : public QLabel {
  Q_OBJECT
 public:
  explicit MeetPoweredBy(QColor faint, QColor accent, QWidget* parent = nullptr);
};

}  // namespace tesmo::meet
