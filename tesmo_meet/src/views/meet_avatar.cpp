/*
 * Draws participants' avatars and the running meeting time, and builds the lobby's two-coloured
 * mark. A name is stripped of its marker, then gives the initials and, when no seed is passed, the
 * seed; the seed picks the colour and the palette's photo. The widget and the static painting
 * functions share paintAvatar(), so they look alike. The timer adds a monotonic stopwatch to a
 * base taken from the last event, and uses the same character positions for its size and its
 * painting.
 */
#include "tesmo_meet/src/views/meet_avatar.h"

#include <QAccessible>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <algorithm>
#include <cmath>
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {
namespace {

constexpr QRgb kColors[kMeetAvatarColorCount] = {
    0xFF1D4ED8, 0xFFB45309, 0xFF6D28D9, 0xFF047857, 0xFFBE185D, 0xFF0F766E, 0xFFB91C1C, 0xFF0369A1, 0xFFC2410C,
    0xFF7C2D12, 0xFF15803D, 0xFFA21CAF, 0xFF854D0E, 0xFF155E75, 0xFF9F1239, 0xFF3F6212, 0xFF6B21A8, 0xFF57534E,
};

// The painter may be the caller's own (MeetAvatar::paint), so both ways out restore the state
// saved here, clip included.
void paintAvatar(QPainter& painter, const QRectF& circle, const QString& initials, const QColor& color,
                 const QImage& photo) {
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  painter.setPen(Qt::NoPen);
  painter.setBrush(color);
  // The disc is painted even under a photo, so the colour shows through a photo's transparent
  // parts.
  painter.drawEllipse(circle);
  if (!photo.isNull()) {
    // Cover: scaled to fill the circle, cropped to its centre, clipped round.
    QPainterPath clip;
    clip.addEllipse(circle);
    // Intersecting keeps a clip the caller has already set; replacing it would let the photo paint
    // outside that area.
    painter.setClipPath(clip, Qt::IntersectClip);
    // A 200x100 photo in a 40x40 circle becomes 80x40 and starts 20 to the left of the circle, so
    // its middle half shows.
    const QSizeF scaled = QSizeF(photo.size()).scaled(circle.size(), Qt::KeepAspectRatioByExpanding);
    const QRectF target(circle.center().x() - scaled.width() / 2, circle.center().y() - scaled.height() / 2,
                        scaled.width(), scaled.height());
    painter.drawImage(target, photo);
    painter.restore();
    return;
  }
  QFont font = painter.font();
  font.setBold(true);
  // A 40 pixel circle gets 15 pixel letters; the lower bound is there because a font's pixel size
  // must be above zero.
  font.setPixelSize(std::max(1, int(circle.width() * 0.38)));
  painter.setFont(font);
  painter.setPen(Qt::white);
  painter.drawText(circle, Qt::AlignCenter, initials);
  painter.restore();
}

}  // namespace

// The remainder of a negative index is negative in C++, hence the second step: -1 gives -1 + 18 =
// 17, and 18 gives 0.
QRgb meetAvatarColorAt(int index) { return kColors[((index % kMeetAvatarColorCount) + kMeetAvatarColorCount) % kMeetAvatarColorCount]; }

QString meetAvatarName(const QString& name) {
  static const QRegularExpression marker(QStringLiteral("\\s*\\((you|host|me)\\)$"),
                                         QRegularExpression::CaseInsensitiveOption);
  QString n = name.trimmed();
  // The pattern is tied to the end, so one marker goes: "Ana (host) (you)" becomes "Ana (host)",
  // and a bare "(you)" becomes empty.
  n.remove(marker);
  return n.trimmed();
}

QString meetAvatarInitials(const QString& name) {
  static const QRegularExpression space(QStringLiteral("\\s+"));
  const QStringList parts = meetAvatarName(name).split(space, Qt::SkipEmptyParts);
  if (parts.isEmpty()) return QStringLiteral("?");
  if (parts.size() == 1) return parts.first().left(2).toUpper();
  // "Ana Maria Silva" gives "AS"; the words between the first and the last do not count.
  return (parts.first().left(1) + parts.last().left(1)).toUpper();
}

int meetAvatarBucket(const QString& seed) {
  quint32 h = 0;
  // Masking to 31 bits at each step keeps the value non-negative as an int. "A" is 65, bucket 11;
  // "AB" is 65 * 31 + 66 = 2081, also bucket 11.
  for (const QChar c : seed) h = (h * 31u + c.unicode()) & 0x7FFFFFFFu;
  return int(h % kMeetAvatarColorCount);
}

QColor meetAvatarColor(const QString& seed) {
  if (seed.isEmpty()) return QColor::fromRgba(kColors[0]);
  return QColor::fromRgba(kColors[meetAvatarBucket(seed)]);
}

QColor MeetAvatarPalette::colorFor(const QString& seed) {
  // An empty seed gets colour 0 without claiming it, so nameless people do not use up a free
  // colour.
  if (seed.isEmpty()) return meetAvatarColor(seed);
  const auto known = colors_.constFind(seed);
  if (known != colors_.constEnd()) return *known;
  const QColor color = claim(seed);
  colors_.insert(seed, color);
  return color;
}

// Probes from the seed's own bucket and wraps after 17: if "A" has taken 11, "AB" with the same
// bucket gets 12. Colours are not given back, so the order in which seeds first appear decides who
// gets which.
QColor MeetAvatarPalette::claim(const QString& seed) {
  const int bucket = meetAvatarBucket(seed);
  for (int i = 0; i < kMeetAvatarColorCount; ++i) {
    const int j = (bucket + i) % kMeetAvatarColorCount;
    if (!usedBuckets_.contains(j)) {
      usedBuckets_.insert(j);
      return QColor::fromRgba(kColors[j]);
    }
  }
  // All colours are taken: the seed shares its own bucket's colour, and colorFor() remembers that
  // as well.
  return QColor::fromRgba(kColors[bucket]);
}

std::optional<QString> MeetAvatarPalette::photoFor(const QString& seed) const {
  if (seed.isEmpty()) return std::nullopt;
  const auto it = photos_.constFind(seed);
  if (it == photos_.constEnd()) return std::nullopt;
  return *it;
}

void MeetAvatarPalette::setPhoto(const QString& identity, const QString& url) {
  // An empty address is removed rather than stored, so photoFor() does not return an empty string
  // as a photo. The identity must equal the seed the avatar is built with, or the lookup misses.
  if (url.isEmpty()) photos_.remove(identity);
  else photos_.insert(identity, url);
}

void MeetAvatarPalette::clearPhoto(const QString& identity) { photos_.remove(identity); }

MeetAvatar::MeetAvatar(QString name, QString seed, int size, MeetAvatarPalette* palette, QWidget* parent)
    : MeetAvatar(std::move(name), QString(), std::move(seed), size, palette, parent) {}

MeetAvatar::MeetAvatar(QString name, QString photoUrl, QString seed, int size, MeetAvatarPalette* palette,
                       QWidget* parent)
    : QWidget(parent), name_(std::move(name)), initials_(meetAvatarInitials(name_)) {
  // The stripped name is the seed, so "Ana (you)" and "Ana" get the same colour.
  if (seed.isEmpty()) seed = meetAvatarName(name_);
  color_ = palette ? palette->colorFor(seed) : meetAvatarColor(seed);
  photoUrl = photoUrl.trimmed();
  // The palette is asked only here; a photo set in it later does not reach an avatar that already
  // exists.
  if (photoUrl.isEmpty() && palette) photoUrl = palette->photoFor(seed).value_or(QString());
  setFixedSize(size, size);
  setAccessibleName(meetAvatarName(name_));
  if (photoUrl.isEmpty()) return;
  picture_.follow(photoUrl);
  connect(&MeetPhotoLoader::instance(), &MeetPhotoLoader::finished, this, [this](const QString& address) {
    // The loader is shared and reports other avatars' addresses too, so those are passed over
    // before following again.
    if (address == picture_.address() && picture_.follow(address)) update();
  });
}

void MeetAvatar::setOverlay(const QPixmap& overlay) {
  overlay_ = overlay;
  update();
}

void MeetAvatar::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  paintAvatar(painter, QRectF(rect()), initials_, color_, picture_.shown());
  if (!overlay_.isNull()) painter.drawPixmap(0, 0, overlay_);
}

QPixmap MeetAvatar::render(const QString& name, const QColor& color, int size, qreal devicePixelRatio,
                           const QImage& photo) {
  // The pixmap has device pixels while painting stays in logical ones: size 40 at ratio 1.5 makes
  // 60x60 pixels, still painted as 40x40.
  QPixmap pixmap(QSize(size, size) * devicePixelRatio);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  paintAvatar(painter, QRectF(0, 0, size, size), meetAvatarInitials(name), color, photo);
  return pixmap;
}

void MeetAvatar::paint(QPainter& painter, const QRectF& circle, const QString& name, const QColor& color,
                       const QImage& photo) {
  paintAvatar(painter, circle, meetAvatarInitials(name), color, photo);
}

QString formatMeetElapsed(std::chrono::milliseconds elapsed) {
  // Part seconds are dropped: 3725900 ms is 3725 s, so 1 h, 62 % 60 = 2 min and 5 s, "01:02:05".
  const qint64 s = elapsed.count() < 0 ? 0 : elapsed.count() / 1000;
  const qint64 h = s / 3600;
  const qint64 m = (s / 60) % 60;
  const qint64 sec = s % 60;
  const QString mmss = QStringLiteral("%1:%2").arg(m, 2, 10, QLatin1Char('0')).arg(sec, 2, 10, QLatin1Char('0'));
  if (h == 0) return mmss;
  return QStringLiteral("%1:").arg(h, 2, 10, QLatin1Char('0')) + mmss;
}

// With digits at most 8 wide and a colon of 4, "12:05" gives 0, 8, 16, 20, 28, 36. An empty text
// still gives one entry, 0.
QList<qreal> meetTabularPositions(const QString& text, const std::function<qreal(QChar)>& advance) {
  qreal cell = 0;
  for (char d = '0'; d <= '9'; ++d) cell = std::max(cell, advance(QLatin1Char(d)));
  QList<qreal> out;
  out.reserve(text.size() + 1);
  qreal x = 0;
  for (const QChar c : text) {
    out.append(x);
    x += c.isDigit() ? cell : advance(c);
  }
  out.append(x);
  return out;
}

MeetElapsedTimer::MeetElapsedTimer(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("meet_elapsed_timer"));
  setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Preferred);
  tick_.setInterval(1000);
  connect(&tick_, &QTimer::timeout, this, &MeetElapsedTimer::refresh);
  // Started before the first refresh(), which reads it; that refresh sets "00:00", so the size
  // hint has a text to measure.
  stopwatch_.start();
  tick_.start();
  refresh();
}

void MeetElapsedTimer::setEvent(const MeetEvent& event) {
  // The same anchor arriving again is ignored, so the base is not worked out anew from the wall
  // clock.
  if (event_ && event_->elapsedMs == event.elapsedMs && event_->measuredAt == event.measuredAt &&
      event_->meetingId == event.meetingId) {
    return;
  }
  event_ = event;
  const qint64 since = event.measuredAt.isValid() ? event.measuredAt.msecsTo(QDateTime::currentDateTime()) : 0;
  // 60000 ms measured 2500 ms ago gives a base of 62500, shown as 01:02. A measuring time ahead of
  // this computer's clock counts as no delay instead of taking time off.
  baseElapsedMs_ = event.elapsedMs + std::max<qint64>(0, since);
  // The base already reaches up to now, so the stopwatch must start again from zero or its earlier
  // run would be added on top.
  stopwatch_.restart();
  refresh();
}

QList<qreal> MeetElapsedTimer::positions() const {
  const QFontMetricsF metrics(font());
  return meetTabularPositions(text_, [&metrics](QChar c) { return metrics.horizontalAdvance(c); });
}

QSize MeetElapsedTimer::sizeHint() const {
  const QFontMetricsF metrics(font());
  // The last position is the whole text's width; rounding up keeps a fraction of a pixel from
  // being cut off.
  return QSize(int(std::ceil(positions().constLast())), int(std::ceil(metrics.height())));
}

void MeetElapsedTimer::refresh() {
  const QString next = formatMeetElapsed(std::chrono::milliseconds(baseElapsedMs_ + stopwatch_.elapsed()));
  if (next == text_) return;
  // Only a change in the number of characters (past the hour) changes the width.
  const bool reshaped = next.size() != text_.size();
  text_ = next;
  setAccessibleName(text_);
  if (reshaped) updateGeometry();
  update();
}

void MeetElapsedTimer::changeEvent(QEvent* event) {
  QWidget::changeEvent(event);
  // A new font changes the size while the text stays the same, so refresh() would not tell the
  // layout.
  if (event->type() == QEvent::FontChange) updateGeometry();
}

void MeetElapsedTimer::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setPen(palette().color(foregroundRole()));
  const QList<qreal> at = positions();
  const qreal top = (height() - QFontMetricsF(font()).height()) / 2;
  for (qsizetype i = 0; i < text_.size(); ++i)
    p.drawText(QRectF(at.at(i), top, at.at(i + 1) - at.at(i), QFontMetricsF(font()).height()),
               Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine, QString(text_.at(i)));
}

MeetPoweredBy::MeetPoweredBy(QColor faint, QColor accent, QWidget* parent) : QLabel(parent) {
  // Our own fixed text with two colours: the one rich-text label of these views.
  setTextFormat(Qt::RichText);
  // The colours are captured by value because the function can run again after the constructor's
  // parameters are gone.
  followMeetTexts(this, [this, faint, accent] {
    // The words around the name in the faint colour, the name in the accent colour; the
    // language decides where the name goes.
    const QString brand = QStringLiteral("Tesmo");
    const QString words = meetText("Powered by %1");
    const qsizetype at = words.indexOf(QLatin1String("%1"));
    const auto faintPart = [&faint](const QString& part) {
      return part.isEmpty() ? QString()
                            : QStringLiteral("<span style=\"color:%1\">%2</span>")
                                  .arg(faint.name(QColor::HexArgb), part.toHtmlEscaped());
    };
    // For "Powered by %1" the mark is at 11: the left part is "Powered by ", and the rest from 13
    // is empty and gets no span.
    setText(faintPart(words.left(at)) +
            QStringLiteral("<b style=\"color:%1\">%2</b>").arg(accent.name(QColor::HexArgb), brand) +
            faintPart(words.mid(at + 2)));
    // Set separately as plain words, so the accessible name carries no markup.
    setAccessibleName(QString(words).replace(QLatin1String("%1"), brand));
  });
  QFont f = font();
  f.setPixelSize(12);
  f.setLetterSpacing(QFont::AbsoluteSpacing, 0.2);
  setFont(f);
  setAlignment(Qt::AlignCenter);
  setContentsMargins(10, 8 + 18, 10, 8 + 2);
  setTextInteractionFlags(Qt::NoTextInteraction);
}

}  // namespace tesmo::meet
