/*
 * Presents a webinar's announcement: the start time as text, a running countdown, a card with the
 * presenter and the times, and a banner picture fetched from the network. The free functions turn
 * times into text and keep no state of their own; the card calls them for its clock lines and
 * holds the countdown chip, which asks for a new label at each timer tick. Server time is kept as
 * a difference to the device's clock, so one reading serves the later ticks. The widgets restyle
 * themselves on palette and parent changes, with guards against repeating the work. The banner
 * works apart from the card and shows itself once its picture has been decoded.
 */
#include "tesmo_meet/src/home/meet_webinar_views.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

#include "tesmo_meet/src/rules/meet_theme.h"
#include "tesmo_meet/src/views/meet_avatar.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {
namespace {

// Gives "#rrggbb": QColor built from a QRgb ignores the alpha, so this is for opaque colours.
QString css(QRgb color) { return QColor(color).name(); }
// A colour that may be see-through (the dark theme's outlines are).
QString cssArgb(QRgb color) { return QColor::fromRgba(color).name(QColor::HexArgb); }

}  // namespace

// Returns nothing once the start is reached, which the chip takes as the sign to hide. An invalid
// time on either side also gives nothing, because msecsTo() then returns 0.
std::optional<QString> meetWebinarCountdownLabel(const QDateTime& start, const QDateTime& now) {
  const qint64 remainingUs = now.msecsTo(start) * 1000;
  if (remainingUs <= 0) return std::nullopt;
  if (remainingUs < 60'000'000) return meetText("Starting shortly");
  const qint64 seconds = remainingUs / 1'000'000;
  // Rounds up to whole minutes, so the label does not promise less time than is left: 60 s gives 1
  // minute, 61 s gives (61 + 59) / 60 = 2. At 3541 s the result is 60, which moves on to the
  // branch for hours.
  const qint64 minutes = (seconds + 59) / 60;
  if (minutes < 60) return meetText(minutes == 1 ? "Starts in %1 minute" : "Starts in %1 minutes", minutes);
  // Hours are split, not rounded: 125 minutes read as 2h 5m, and 120 as 2 hours.
  if (minutes < 1440) {
    const qint64 hours = minutes / 60;
    const qint64 rest = minutes % 60;
    if (rest > 0) return meetText("Starts in %1h %2m", QString::number(hours), QString::number(rest));
    return meetText(hours == 1 ? "Starts in %1 hour" : "Starts in %1 hours", hours);
  }
  // Days round up like minutes: 1440 minutes are 1 day, 1441 are already 2.
  const qint64 days = (minutes + 1439) / 1440;
  return meetText(days == 1 ? "Starts in %1 day" : "Starts in %1 days", days);
}

// Reads date and time in the offset the value itself carries, so the caller converts it first. The
// date must be valid, since weekday and month index the tables below; meetWebinarClockLines()
// checks this before it calls.
QString meetWebinarDateTimeLabel(const QDateTime& dateTime) {
  const QDate date = dateTime.date();
  const QTime time = dateTime.time();
  const QLocale locale = meetLocale();
  if (locale.language() == QLocale::English || locale.language() == QLocale::C) {
    static const char* const kDays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Maps the 24-hour clock to 12 hours: 0 and 12 both become 12, and 13 becomes 1. With the
    // minute padded to two digits, 0:05 reads "12:05 AM".
    const int hour12 = time.hour() % 12 == 0 ? 12 : time.hour() % 12;
    const QString day = QStringLiteral("%1 %2 %3")
                            .arg(QString::fromLatin1(kDays[date.dayOfWeek() - 1]))
                            .arg(date.day())
                            .arg(QString::fromLatin1(kMonths[date.month() - 1]));
    const QString clock = QStringLiteral("%1:%2 %3")
                              .arg(hour12)
                              .arg(time.minute(), 2, 10, QLatin1Char('0'))
                              .arg(time.hour() < 12 ? QStringLiteral("AM") : QStringLiteral("PM"));
    return meetText("%1, %2", day, clock);
  }
  // The language's long date with its weekday and without the year ("Dienstag, 4. März",
  // "3月4日火曜日"), and its short time of day.
  static const QRegularExpression trailingYear(QStringLiteral("[\\s,.]*(?:'[^']*'\\s*)?y+[\\s.]*$"));
  // Handles languages that put the year first: "yyyy年M月d日dddd" becomes "M月d日dddd". The pattern
  // above handles a year at the end together with a quoted word before it, so " 'de' yyyy" goes as
  // a whole.
  static const QRegularExpression leadingYear(QStringLiteral("^y+[^dMy'\\s]*\\s*"));
  // Both patterns are anchored, so a format with its year in the middle keeps it.
  QString format = locale.dateFormat(QLocale::LongFormat);
  format.remove(trailingYear).remove(leadingYear);
  return meetText("%1, %2", locale.toString(date, format.trimmed()), locale.toString(time, QLocale::ShortFormat));
}

// Gives no line without a valid start, one line when a single clock is enough, and otherwise the
// webinar's time followed by the viewer's. For a start at 15:00 UTC, a webinar offset of 60
// minutes and a device on UTC, the lines show 4:00 PM and then 3:00 PM as "your time".
QStringList meetWebinarClockLines(const MeetWebinarLobby& lobby, const QTimeZone& deviceZone) {
  if (!lobby.startsAt || !lobby.startsAt->isValid()) return {};
  const QDateTime start = lobby.startsAt->toUTC();
  // The device's offset at the start itself: across a change to or from summer time today's
  // offset would be an hour off.
  const int deviceOffset = deviceZone.offsetFromUtc(start);
  const QString local = meetWebinarDateTimeLabel(start.toOffsetFromUtc(deviceOffset));
  if (!lobby.startsAtOffsetMinutes) return {local};
  // The lobby gives minutes, while Qt's offsets are in seconds: 60 becomes 3600.
  const int webinarOffset = *lobby.startsAtOffsetMinutes * 60;
  QString webinar = meetWebinarDateTimeLabel(start.toOffsetFromUtc(webinarOffset));
  if (lobby.timezone && !lobby.timezone->trimmed().isEmpty()) webinar += QStringLiteral(" (") + *lobby.timezone + QLatin1Char(')');
  // Offsets are compared, not zone names: two zones that agree at the start would show the same
  // time twice. The webinar's line is kept because it can carry the zone's name.
  if (deviceOffset == webinarOffset) return {webinar};
  return {webinar, meetText("%1 your time").arg(local)};
}

// ----- MeetWebinarStartsIn -----

MeetWebinarStartsIn::MeetWebinarStartsIn(QDateTime start, std::optional<QDateTime> serverTime, std::function<QDateTime()> now,
                                         QWidget* parent)
    : QLabel(parent), start_(std::move(start)), now_(std::move(now)) {
  setObjectName(QStringLiteral("meetWebinarStartsIn"));
  setTextFormat(Qt::PlainText);
  QFont f = font();
  f.setPixelSize(12);
  f.setWeight(QFont::DemiBold);
  setFont(f);
  applyColors(parent);
  setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
  serverTime_ = serverTime;
  // Server time minus device time at this moment, so the reading passed in has to be fresh. With
  // the server at 12:00:05 and the device at 12:00:00 this is 5000, which refresh() adds at each
  // tick. Without a server time the device's clock is used as it is.
  skewMs_ = serverTime ? deviceNow().msecsTo(*serverTime) : 0;
  timer_ = new QTimer(this);
  timer_->setInterval(kTickMs);
  connect(timer_, &QTimer::timeout, this, &MeetWebinarStartsIn::refresh);
  // The timer keeps running while the chip is hidden, so a corrected server time can bring the
  // countdown back.
  timer_->start();
  followMeetTexts(this, [this] { refresh(); });
}

// The background is the accent colour at an alpha of 41 out of 255, about 16 percent. Setting a
// sheet can itself raise a palette change, which leads back here through changeEvent(); the
// comparison at the end stops that round.
void MeetWebinarStartsIn::applyColors(const QWidget* context) {
  const QColor accent(MeetTheme::colors(context).accent);
  const QString sheet = QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 41); border-radius: 6px; padding: 3px 8px; }")
                            .arg(accent.name())
                            .arg(accent.red())
                            .arg(accent.green())
                            .arg(accent.blue());
  if (styleSheet() != sheet) setStyleSheet(sheet);
}

void MeetWebinarStartsIn::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // The chip follows the meeting theme it is shown in.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors(this);
}

QDateTime MeetWebinarStartsIn::deviceNow() const { return now_ ? now_() : QDateTime::currentDateTimeUtc(); }

// An unchanged value must not be measured again: the same reading set 10 s later would make the
// skew 10 s too small. Passing nothing returns to the device's clock.
void MeetWebinarStartsIn::setServerTime(std::optional<QDateTime> serverTime) {
  if (serverTime == serverTime_) return;
  serverTime_ = serverTime;
  skewMs_ = serverTime ? deviceNow().msecsTo(*serverTime) : 0;
  refresh();
}

// Runs at each tick, on a new server time and on a change of language.
void MeetWebinarStartsIn::refresh() {
  const std::optional<QString> label = meetWebinarCountdownLabel(start_, deviceNow().addMSecs(skewMs_));
  setText(label.value_or(QString()));
  setVisible(label.has_value());
}

// ----- MeetWebinarDetails -----

MeetWebinarDetails::MeetWebinarDetails(const MeetWebinarLobby& lobby, std::optional<QUrl> presenterPhoto,
                                       std::optional<QDateTime> serverTime, bool compact, QWidget* parent,
                                       const QTimeZone& deviceZone)
    : QFrame(parent), lobby_(lobby) {
  setObjectName(QStringLiteral("meetWebinarDetails"));
  const int inner = compact ? 12 : 14;
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(inner, inner, inner, inner);
  column->setSpacing(0);
  // Draws a line ahead of every section but the first, going by sections_. Each section therefore
  // calls this before adding its widgets and raises the count afterwards.
  auto divider = [&] {
    if (sections_ == 0) return;
    column->addSpacing(10);
    auto* line = new QFrame(this);
    line->setFixedHeight(1);
    dividers_ << line;
    column->addWidget(line);
    column->addSpacing(10);
  };
  // A name made of spaces counts as none, and the section is then left out.
  const QString presenter = lobby.presenterName.value_or(QString()).trimmed();
  QLabel* caption = nullptr;
  QList<QLabel*> clockLabels;
  if (!presenter.isEmpty()) {
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    row->addWidget(new MeetAvatar(presenter, presenterPhoto ? presenterPhoto->toString(QUrl::FullyEncoded) : QString(), presenter,
                                  compact ? 28 : 32, nullptr, this));
    auto* texts = new QVBoxLayout;
    texts->setSpacing(1);
    QLabel* name = meetPlainLabel(presenter, this, compact ? 13 : 14, true);
    name->setObjectName(QStringLiteral("meetWebinarPresenter"));
    strong_ << name;
    caption = meetPlainLabel(QString(), this, 11);
    muted_ << caption;
    texts->addWidget(name);
    texts->addWidget(caption);
    row->addLayout(texts, 1);
    column->addLayout(row);
    ++sections_;
  }
  lines_ = meetWebinarClockLines(lobby, deviceZone);
  if (!lines_.isEmpty() || lobby.startsAt) {
    divider();
    auto* row = new QHBoxLayout;
    row->setSpacing(10);
    QLabel* clock = meetPlainLabel(QStringLiteral("\u23F0"), this, 14);
    clock->setWordWrap(false);
    clock->setAlignment(Qt::AlignTop);
    muted_ << clock;
    row->addWidget(clock);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    for (const QString& line : std::as_const(lines_)) {
      QLabel* l = meetPlainLabel(line, this, compact ? 12 : 13);
      l->setObjectName(QStringLiteral("meetWebinarClockLine"));
      muted_ << l;
      texts->addWidget(l);
      clockLabels << l;
    }
    if (lobby.startsAt) {
      texts->addSpacing(6);
      // The empty function makes the chip use the system clock, both for the skew and for the
      // ticks.
      startsIn_ = new MeetWebinarStartsIn(*lobby.startsAt, serverTime, {}, this);
      texts->addWidget(startsIn_, 0, Qt::AlignLeft);
    }
    row->addLayout(texts, 1);
    column->addLayout(row);
    ++sections_;
  }
  if (!lobby.socials.isEmpty()) {
    // The social links section has nothing of its own to show.
    divider();
    column->addWidget(new QWidget(this));
    ++sections_;
  }
  // With no section at all the card hides instead of showing an empty frame.
  setVisible(sections_ > 0);
  applyColors();
  // The caption and the clock lines in the language of the moment (the countdown follows by itself).
  followMeetTexts(this, [this, caption, clockLabels, deviceZone] {
    if (caption) caption->setText(meetText("Presenter"));
    lines_ = meetWebinarClockLines(lobby_, deviceZone);
    // The number of lines depends on the lobby and the zone, not on the language, so each new line
    // meets the label made for it. The second bound keeps the loop inside the shorter list.
    for (qsizetype i = 0; i < clockLabels.size() && i < lines_.size(); ++i) clockLabels[i]->setText(lines_[i]);
  });
}

void MeetWebinarDetails::changeEvent(QEvent* event) {
  QFrame::changeEvent(event);
  // The card follows the meeting theme it is shown in.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
}

void MeetWebinarDetails::applyColors() {
  const MeetColors colors = MeetTheme::colors(this);
  // The fill colour stands for the theme here: as long as it is unchanged, nothing is restyled.
  // hasColors_ lets the first call through whatever styledFor_ holds. Both are set before the
  // sheets, so a palette change raised by the styling ends at this check.
  if (styledFor_ == colors.controlFill && hasColors_) return;
  hasColors_ = true;
  styledFor_ = colors.controlFill;
  // The selector by object name keeps the frame and the rounded corners from spreading to the
  // child widgets.
  setStyleSheet(QStringLiteral("#meetWebinarDetails { background: %1; border: 1px solid %2; border-radius: 12px; }")
                    .arg(css(colors.controlFill), cssArgb(colors.border)));
  for (QFrame* line : std::as_const(dividers_)) line->setStyleSheet(QStringLiteral("background: %1;").arg(cssArgb(colors.border)));
  for (QLabel* l : std::as_const(strong_))
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(css(colors.text)));
  for (QLabel* l : std::as_const(muted_))
    l->setStyleSheet(QStringLiteral("color: %1; background: transparent; border: none;").arg(cssArgb(colors.textMuted)));
}

// Without a start time there is no chip, and the call does nothing.
void MeetWebinarDetails::setServerTime(std::optional<QDateTime> serverTime) {
  if (startsIn_) startsIn_->setServerTime(serverTime);
}

// ----- MeetWebinarBanner -----

MeetWebinarBanner::MeetWebinarBanner(QWidget* parent) : QLabel(parent) {
  setObjectName(QStringLiteral("meetWebinarBanner"));
  setAlignment(Qt::AlignCenter);
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  applyColors();
  // setGraphicsEffect() hands the effect to the label, so the pointer captured by the animation
  // below lives as long as the banner does.
  auto* effect = new QGraphicsOpacityEffect(this);
  effect->setOpacity(1.0);
  setGraphicsEffect(effect);
  fade_ = new QVariantAnimation(this);
  fade_->setDuration(180);
  fade_->setStartValue(0.0);
  fade_->setEndValue(1.0);
  connect(fade_, &QVariantAnimation::valueChanged, this, [effect](const QVariant& v) { effect->setOpacity(v.toDouble()); });
  hide();
}

void MeetWebinarBanner::applyColors() {
  const MeetColors colors = MeetTheme::colors(this);
  const QString sheet = QStringLiteral("#meetWebinarBanner { background: %1; border: 1px solid %2; border-radius: 16px; }")
                            .arg(css(colors.surface), cssArgb(colors.border));
  if (styleSheet() != sheet) setStyleSheet(sheet);
}

void MeetWebinarBanner::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  // The frame follows the meeting theme it is shown in.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::ParentChange) applyColors();
}

// Drops the old picture and any running request before it loads the new one. Nothing passed in
// leaves the banner hidden.
void MeetWebinarBanner::setAddress(std::optional<QUrl> address) {
  // This also holds for an address that failed: setting it again does not fetch it again, unless
  // another value was set in between.
  if (address == address_) return;
  address_ = std::move(address);
  // A new address: whatever failed before is tried again.
  failed_ = false;
  image_ = QImage();
  if (reply_) {
    // abort() emits finished at once, so the handler is disconnected first; otherwise it would run
    // in the middle of this change.
    reply_->disconnect(this);
    reply_->abort();
  }
  clear();
  hide();
  load();
}

// Leaves the banner hidden when the address is absent or invalid. The network manager is made at
// the first real request and reused after that.
void MeetWebinarBanner::load() {
  if (!address_ || !address_->isValid()) return;
  if (!network_) network_ = new QNetworkAccessManager(this);
  QNetworkRequest request(*address_);
  // Follows redirects, but not from https to http.
  request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
  // Ends a transfer that stalls for 30 s; it then finishes with an error and takes the same path
  // as any other failure.
  request.setTransferTimeout(30000);
  QNetworkReply* reply = network_->get(request);
  reply_ = reply;
  // A copy for the handler to compare with, so that an answer to an address replaced in the
  // meantime is dropped.
  const QUrl asked = *address_;
  connect(reply, &QNetworkReply::finished, this, [this, reply, asked] {
    // Deleted later and not at once, because the reply is still emitting this signal.
    reply->deleteLater();
    if (address_ != asked) return;
    QImage image;
    if (reply->error() == QNetworkReply::NoError) {
      // Never more than a banner's worth of bytes.
      const QByteArray bytes = reply->read(8 * 1024 * 1024);
      image.loadFromData(bytes);
    }
    // A network error and bytes that are no picture both arrive here as a null image.
    if (image.isNull()) {
      failed_ = true;
      hide();
      return;
    }
    image_ = image;
    // Placed before it is shown, so it appears at its final height. If the layout then gives it
    // another width, resizeEvent() places it again.
    place();
    show();
    fade_->start();
  });
}

// Fits the picture into the label's width and a height limit that depends on the screen, keeping
// its proportions. It scales from the original image each time, so repeated resizing does not blur
// it.
void MeetWebinarBanner::place() {
  if (image_.isNull()) return;
  // Noted before the height is set, because setFixedHeight() can cause a resize event;
  // resizeEvent() then finds the width unchanged and does not call back here.
  placedWidth_ = width();
  const QScreen* screen = this->screen();
  const int maxHeight = screen && screen->geometry().width() >= 900 ? 220 : 150;
  const int w = std::max(1, width() - 2);
  // The 2 pixels are the border on both sides. On a wide screen a label of 802 offers 800 x 218: a
  // picture of 1600 x 400 becomes 800 x 200 and the label 202 high, while one of 800 x 800 becomes
  // 218 x 218 and the label 220 high.
  QSize fitted = image_.size().scaled(QSize(w, maxHeight - 2), Qt::KeepAspectRatio);
  setFixedHeight(std::min(maxHeight, fitted.height() + 2));
  setPixmap(QPixmap::fromImage(image_.scaled(fitted, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
}

// Reacts to the width alone, since the height is a result of place().
void MeetWebinarBanner::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  if (!image_.isNull() && width() != placedWidth_) place();
}

}  // namespace tesmo::meet
