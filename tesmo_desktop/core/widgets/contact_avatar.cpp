/*
 * Draws a round avatar in layers: surface, initials or person glyph, picture, hover tint. The
 * constructor and setImageUrl hand the address to load(), which fetches the picture in a coroutine
 * and repaints when it arrives. Each load() raises generation_, and a reply counts only while its
 * own number is still the current one. The initials are worked out anew at each paint, so a
 * changed name needs no more than update().
 */
#include "tesmo_desktop/core/widgets/contact_avatar.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRegularExpression>
#include <QTextBoundaryFinder>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/network/http_client.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"

namespace tesmo {
namespace {

// The first n user-perceived characters of a word.
QString firstGraphemes(const QString& word, int n) {
  // The finder starts at 0 and toNextBoundary gives the end of each character in turn, then -1; a
  // word shorter than n is therefore returned whole.
  QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, word);
  int end = 0;
  for (int i = 0; i < n; ++i) {
    const int next = finder.toNextBoundary();
    if (next < 0) break;
    end = next;
  }
  return word.left(end);
}

constexpr int kImageTimeoutMs = 15000;

// A word that begins like a name: not with a digit, punctuation (brackets, "#", "*") or a
// mathematical or currency sign ("+").
bool beginsLikeName(const QString& word) {
  // Decoding to UCS-4 first makes a character outside the basic plane one code point, where
  // QString would hold two surrogates with a category of their own.
  const char32_t first = word.toUcs4().value(0);
  switch (QChar::category(first)) {
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
    case QChar::Punctuation_Connector:
    case QChar::Punctuation_Dash:
    case QChar::Punctuation_Open:
    case QChar::Punctuation_Close:
    case QChar::Punctuation_InitialQuote:
    case QChar::Punctuation_FinalQuote:
    case QChar::Punctuation_Other:
    case QChar::Symbol_Math:
    case QChar::Symbol_Currency:
      return false;
    // Letters of every script pass, and so do symbols outside the two listed kinds, such as emoji.
    default:
      return true;
  }
}

QStringList nameWords(const QString& text) {
  QStringList words;
  for (const QString& word : text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
    if (beginsLikeName(word)) words << word;
  return words;
}

}  // namespace

QString contactInitials(const QString& name, const QString& fallback) {
  QStringList words = nameWords(name);
  // The fallback also steps in when the name has text but no usable word: "1002" with the fallback
  // "Bob" gives "BO". Skipped words do not count as second words either, so "Anna (Work) Smith"
  // gives "AS".
  if (words.isEmpty()) words = nameWords(fallback);
  if (words.isEmpty()) return {};
  if (words.size() == 1) return firstGraphemes(words[0], 2).toUpper();
  return (firstGraphemes(words[0], 1) + firstGraphemes(words[1], 1)).toUpper();
}

void paintInitialsOrPerson(QPainter& painter, const QRectF& box, const QString& initials, const QColor& color) {
  if (!initials.isEmpty()) {
    painter.setPen(color);
    painter.drawText(box, Qt::AlignCenter, initials);
    return;
  }
  const double side = std::min(box.width(), box.height()) * 0.55;
  paintAppIcon(painter, QRectF(box.center().x() - side / 2, box.center().y() - side / 2, side, side),
               QStringLiteral("person"), color);
}

std::optional<QString> avatarUrlFor(const QString& host, const std::optional<QString>& stored) {
  const QString value = stored.value_or(QString()).trimmed();
  // This test comes before the one for complete addresses, so an empty host gives no picture even
  // for those.
  if (host.isEmpty() || value.isEmpty() || value == QStringLiteral("null")) return std::nullopt;
  if (value.startsWith(QStringLiteral("http://")) || value.startsWith(QStringLiteral("https://"))) return value;
  return QStringLiteral("https://") + host + QStringLiteral(":8443/avr/") + value;
}

ContactAvatar::ContactAvatar(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setFixedSize(options_.size, options_.size);
  setAttribute(Qt::WA_TranslucentBackground);
  if (options_.onTap) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    if (!options_.tooltip.isEmpty()) setToolTip(options_.tooltip);
    setAccessibleName(options_.tooltip);
  }
  load();
}

void ContactAvatar::setName(const QString& name) {
  options_.name = name;
  update();
}

void ContactAvatar::setImageUrl(const std::optional<QString>& url) {
  // Setting the same address again starts no new request, so callers may repeat the call freely.
  if (url == options_.imageUrl) return;
  options_.imageUrl = url;
  load();
}

void ContactAvatar::load() {
  // Raised before the early returns, so that clearing the address or setting an unusable one also
  // outdates a request still under way.
  const quint64 generation = ++generation_;
  if (!options_.imageUrl || options_.imageUrl->isEmpty()) {
    image_ = QImage();
    update();
    return;
  }
  const QUrl url(*options_.imageUrl);
  if (!url.isValid() || (url.scheme() != QStringLiteral("https") && url.scheme() != QStringLiteral("http"))) {
    image_ = QImage();
    update();
    // Reported directly from within load(), whereas an empty address above is no failure and emits
    // nothing.
    Q_EMIT imageLoaded(false);
    return;
  }
  // The old picture stays while the new one loads.
  QPointer<ContactAvatar> self(this);
  // Address and generation are passed by value into the coroutine's frame, so they stay those of
  // this request whatever load() is called with later.
  auto task = [](QPointer<ContactAvatar> self, QUrl url, quint64 generation) -> QCoro::Task<void> {
    const HttpResponse response = co_await HttpClient::send("GET", HttpClient::makeRequest(url), {}, kImageTimeoutMs);
    if (!self || self->generation_ != generation) co_return;
    // Stays null after a failed request, a status other than 200 or data that does not decode. It
    // is assigned all the same, which removes the old picture and brings the initials back.
    QImage image;
    if (!response.failed() && response.status == 200) image.loadFromData(response.body);
    self->image_ = image;
    self->update();
    Q_EMIT self->imageLoaded(!image.isNull());
  };
  QCoro::connect(task(self, url, generation), this, [] {});
}

void ContactAvatar::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  p.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF circle(0, 0, options_.size, options_.size);
  QPainterPath clip;
  clip.addEllipse(circle);
  p.fillPath(clip, AppColors::surfaceLightOf());
  QFont font = this->font();
  font.setPixelSize(std::max(1, qRound(options_.size * 0.35)));
  font.setWeight(QFont::DemiBold);
  p.setFont(font);
  // Painted even when there is a picture, so the initials show through its transparent parts.
  paintInitialsOrPerson(p, circle, initials(), AppColors::textPrimaryOf());
  if (!image_.isNull()) {
    // Cover: scale to fill the circle, cropped to the centre.
    const QSize scaled = image_.size().scaled(options_.size, options_.size, Qt::KeepAspectRatioByExpanding);
    const QRectF target((options_.size - scaled.width()) / 2.0, (options_.size - scaled.height()) / 2.0,
                        scaled.width(), scaled.height());
    p.setClipPath(clip);
    p.drawImage(target, image_);
  }
  if (options_.onTap && hovered_) p.fillPath(clip, AppColors::withOpacity(AppColors::brand(), 0.12));
}

void ContactAvatar::mouseReleaseEvent(QMouseEvent* event) {
  // Letting go outside the widget cancels the tap. The test uses the square, so the corners
  // outside the circle count too.
  if (options_.onTap && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    options_.onTap();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

void ContactAvatar::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QWidget::enterEvent(event);
}

void ContactAvatar::leaveEvent(QEvent* event) {
  hovered_ = false;
  update();
  QWidget::leaveEvent(event);
}

}  // namespace tesmo
