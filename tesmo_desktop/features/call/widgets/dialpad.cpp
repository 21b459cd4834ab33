/*
 * Provides the dial pad, the display of the dialled number and the copy and paste rules they need.
 * A click on a DialpadKey becomes tapped(), which Dialpad hands to the owner's callback;
 * highlights from the flash source travel the other way and light a key for a moment. The pad
 * holds no number: the owner gives it to DialerNumberDisplay through setNumber(). The display's
 * menu passes pasted text through DialerHelper, which filters it and reports the complete new
 * number to the owner.
 */
#include "tesmo_desktop/features/call/widgets/dialpad.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <cmath>

#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/snack_bar.h"

namespace tesmo {

// ---------------------------------------------------------------------------------------
// Metrics
// ---------------------------------------------------------------------------------------

DialpadMetrics DialpadMetrics::of(bool ultraCompact, double maxWidth) {
  const double key = ultraCompact ? 52 : 64;
  const double largest = ultraCompact ? 20 : 28;
  double gap = largest;
  // The gap is what three keys leave over, split in two. With 64 px keys a width of 240 gives (240
  // - 192) / 2 = 24; a width of 200 would give 4 and is raised to 8, and 300 would give 54 and is
  // cut to 28.
  if (std::isfinite(maxWidth)) gap = std::clamp((maxWidth - 3 * key) / 2, 8.0, largest);
  return {key, gap, ultraCompact ? 4.0 : 6.0};
}

// ---------------------------------------------------------------------------------------
// One key
// ---------------------------------------------------------------------------------------

DialpadKey::DialpadKey(const QString& label, int size, QWidget* parent)
    : QAbstractButton(parent), label_(label), size_(size), longPressTimer_(new QTimer(this)) {
  setObjectName(QStringLiteral("dialpadKey_") + label);
  setCursor(Qt::PointingHandCursor);
  // Clicking a key leaves the keyboard focus where it was.
  setFocusPolicy(Qt::NoFocus);
  setFixedSize(size, size);
  setAccessibleName(label);
  setText(label);
  longPressTimer_->setSingleShot(true);
  longPressTimer_->setInterval(kLongPressMs);
  connect(longPressTimer_, &QTimer::timeout, this, [this] {
    if (!longPress_) return;
    // Set before the action runs: the button is still held down, and the release that follows
    // would otherwise also count as a click and emit tapped().
    longPressed_ = true;
    pressed_ = false;
    update();
    longPress_();
  });
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (longPressed_) return;
    Q_EMIT tapped(label_);
  });
}

QString DialpadKey::lettersOf(const QString& label) {
  static const QHash<QString, QString> letters{
      {QStringLiteral("2"), QStringLiteral("ABC")},  {QStringLiteral("3"), QStringLiteral("DEF")},
      {QStringLiteral("4"), QStringLiteral("GHI")},  {QStringLiteral("5"), QStringLiteral("JKL")},
      {QStringLiteral("6"), QStringLiteral("MNO")},  {QStringLiteral("7"), QStringLiteral("PQRS")},
      {QStringLiteral("8"), QStringLiteral("TUV")},  {QStringLiteral("9"), QStringLiteral("WXYZ")},
      {QStringLiteral("0"), QStringLiteral("+")}};
  // Labels without letters, such as "1" or "*", give an empty string.
  return letters.value(label);
}

void DialpadKey::setFlashing(bool on) {
  if (flashing_ == on) return;
  flashing_ = on;
  update();
}

void DialpadKey::enterEvent(QEnterEvent* event) {
  hovered_ = true;
  update();
  QAbstractButton::enterEvent(event);
}

void DialpadKey::leaveEvent(QEvent* event) {
  hovered_ = false;
  pressed_ = false;
  update();
  QAbstractButton::leaveEvent(event);
}

void DialpadKey::mousePressEvent(QMouseEvent* event) {
  // Cleared at the press, not at the release, because the clicked handler still needs the flag
  // when the button comes up.
  longPressed_ = false;
  pressed_ = true;
  if (longPress_) longPressTimer_->start();
  update();
  QAbstractButton::mousePressEvent(event);
}

void DialpadKey::mouseReleaseEvent(QMouseEvent* event) {
  // The timer stops before the base class emits clicked, so a short press ends as a tap and the
  // long-press action no longer fires.
  longPressTimer_->stop();
  pressed_ = false;
  update();
  QAbstractButton::mouseReleaseEvent(event);
}

// QAbstractButton asks this to decide what counts as a press, so the corners of the square widget
// do not react. On a 64 px key the corner lies about 45 px from the centre, beyond the radius of
// 32.
bool DialpadKey::hitButton(const QPoint& pos) const {
  const QPointF c = QRectF(rect()).center();
  return std::hypot(pos.x() - c.x(), pos.y() - c.y()) <= size_ / 2.0;
}

void DialpadKey::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const bool dark = AppColors::isDark();
  const QColor base = (pressed_ || flashing_) ? AppColors::dialKeyPressedOf()
                      : hovered_              ? AppColors::dialKeyHoverOf()
                                              : AppColors::dialKeyOf();
  // Pressed or flashing keys shrink to 94 %.
  const double scale = (pressed_ || flashing_) ? 0.94 : 1.0;
  // The 1 px taken off leaves room for the outline. A 64 px key is drawn 63 px wide at rest and
  // about 59 px wide while pressed; the widget itself keeps its size, so the neighbouring keys do
  // not move.
  const double d = size_ * scale - 1;
  const QRectF circle(QRectF(rect()).center() - QPointF(d / 2, d / 2), QSizeF(d, d));
  QLinearGradient fill(circle.topLeft(), circle.bottomLeft());
  fill.setColorAt(0, AppColors::blend(AppColors::withOpacity(Qt::white, dark ? 0.07 : 0.70), base));
  fill.setColorAt(1, base);
  p.setBrush(fill);
  p.setPen(QPen(dark ? AppColors::withOpacity(Qt::white, 0.10) : AppColors::withOpacity(Qt::black, 0.06), 1));
  p.drawEllipse(circle);

  const bool compact = size_ < 60;
  QFont digit = font();
  digit.setPixelSize(compact ? 20 : 24);
  digit.setWeight(QFont::DemiBold);
  QFont letters = font();
  letters.setPixelSize(compact ? 9 : 11);
  letters.setWeight(QFont::DemiBold);
  letters.setLetterSpacing(QFont::AbsoluteSpacing, 0.84);
  const double digitHeight = compact ? 20 : 24;
  // Digit line, a 2 px space and a 12 px letter line are centred as one block, 38 px high on a
  // large key. Keys without letters use the same block, which keeps the digits of a row level.
  const double block = digitHeight + 2 + 12;
  const double top = circle.center().y() - block / 2;
  p.setPen(AppColors::textPrimaryOf());
  p.setFont(digit);
  p.drawText(QRectF(circle.left(), top, circle.width(), digitHeight), Qt::AlignCenter, label_);
  p.setPen(AppColors::dialSubTextOf());
  p.setFont(letters);
  p.drawText(QRectF(circle.left(), top + digitHeight + 2, circle.width(), 12), Qt::AlignCenter, lettersOf(label_));
}

// ---------------------------------------------------------------------------------------
// The pad
// ---------------------------------------------------------------------------------------

const QStringList& Dialpad::labels() {
  // The order is the layout: relayout() fills rows of three from it.
  static const QStringList all{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3"), QStringLiteral("4"),
                               QStringLiteral("5"), QStringLiteral("6"), QStringLiteral("7"), QStringLiteral("8"),
                               QStringLiteral("9"), QStringLiteral("*"), QStringLiteral("0"), QStringLiteral("#")};
  return all;
}

Dialpad::Dialpad(std::function<void(const QString&)> onKey, KeyHighlights* flashes, bool ultraCompact,
                 std::function<void()> onZeroLongPress, socketio::Scheduler* scheduler, QWidget* parent)
    : QWidget(parent), onKey_(std::move(onKey)), ultraCompact_(ultraCompact), flashTimer_(scheduler) {
  setObjectName(QStringLiteral("dialpad"));
  metrics_ = DialpadMetrics::of(ultraCompact);
  for (const QString& label : labels()) {
    auto* key = new DialpadKey(label, int(metrics_.keySize), this);
    // Without an action the "0" key never starts its long-press timer and behaves like the others.
    if (label == QLatin1String("0") && onZeroLongPress) key->setLongPressAction(onZeroLongPress);
    connect(key, &DialpadKey::tapped, this, [this](const QString& l) {
      if (onKey_) onKey_(l);
    });
    keys_.append(key);
  }
  setFlashSource(flashes);
  relayout();
}

void Dialpad::setFlashSource(KeyHighlights* flashes) {
  // Setting the same connected source again is ignored. A different one first loses the old
  // connection, so the keys flash for one source at a time; null just disconnects.
  if (flashes == flashes_ && flashConnection_) return;
  disconnect(flashConnection_);
  flashes_ = flashes;
  if (flashes) flashConnection_ = connect(flashes, &KeyHighlights::highlighted, this, &Dialpad::flash);
}

DialpadKey* Dialpad::key(const QString& label) const {
  for (DialpadKey* k : keys_) {
    if (k->label() == label) return k;
  }
  return nullptr;
}

void Dialpad::flash(const QString& label) {
  // One pass lights the matching key and puts out the previous one. A label that is not on the pad
  // therefore clears the flash and starts no timer.
  for (DialpadKey* k : keys_) k->setFlashing(k->label() == label);
  flashing_ = key(label) ? label : QString();
  if (flashing_.isEmpty()) return;
  flashTimer_.start(std::chrono::milliseconds(kFlashMs), [this, label] {
    // A timeout for an earlier label must not put out the key that has been lit since.
    if (flashing_ != label) return;
    flashing_.clear();
    for (DialpadKey* k : keys_) k->setFlashing(false);
  });
}

void Dialpad::resizeEvent(QResizeEvent*) { relayout(); }

void Dialpad::relayout() {
  // The keys keep their size; only the gap between the columns follows the width.
  metrics_ = DialpadMetrics::of(ultraCompact_, width() > 0 ? double(width()) : std::numeric_limits<double>::infinity());
  const int key = int(metrics_.keySize);
  const int gap = int(std::lround(metrics_.columnGap));
  const int rowGap = int(std::lround(metrics_.rowGap));
  const int rowWidth = 3 * key + 2 * gap;
  const int left = std::max(0, (width() - rowWidth) / 2);
  for (int i = 0; i < keys_.size(); ++i) {
    // Column is i % 3 and row is i / 3. On a 300 px wide pad with 64 px keys the row takes 248 px
    // and starts at 26, so "0" at index 10 lands at x = 26 + 92 = 118 and y = 3 * 70 = 210.
    keys_[i]->move(left + (i % 3) * (key + gap), (i / 3) * (key + rowGap));
  }
  const DialpadMetrics widest = DialpadMetrics::of(ultraCompact_);
  // The 8 matches the smallest gap DialpadMetrics::of() allows, so at this width the three columns
  // just fit: 208 by 274 px for large keys.
  setMinimumSize(int(3 * key + 2 * 8), 4 * key + 3 * rowGap);
  Q_UNUSED(widest);
}

// ---------------------------------------------------------------------------------------
// Number display
// ---------------------------------------------------------------------------------------

DialerNumberDisplay::DialerNumberDisplay(std::function<void(const QString&)> onChanged, AudioService* audio,
                                         std::function<void()> onClear, double fontSize, QColor color,
                                         QFont::Weight weight, QString prefix, QWidget* parent)
    : QWidget(parent),
      onChanged_(std::move(onChanged)),
      audio_(audio),
      onClear_(std::move(onClear)),
      fontSize_(fontSize),
      color_(std::move(color)),
      weight_(weight),
      prefix_(std::move(prefix)) {
  setObjectName(QStringLiteral("dialerNumberDisplay"));
  setMinimumHeight(int(fontSize * 1.4));
  setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void DialerNumberDisplay::setNumber(const QString& number) {
  if (number_ == number) return;
  number_ = number;
  update();
}

QFont DialerNumberDisplay::textFont() const {
  QFont f = font();
  f.setPixelSize(int(fontSize_));
  f.setWeight(weight_);
  // Bold text gets a fixed spacing in pixels, other weights 2 % of the font size, such as 0.6 px
  // at size 30.
  f.setLetterSpacing(QFont::AbsoluteSpacing, weight_ == QFont::Bold ? 1.2 : fontSize_ * 0.02);
  return f;
}

double DialerNumberDisplay::fitScale() const {
  const QFontMetricsF fm(textFont());
  const double natural = fm.horizontalAdvance(prefix_ + (number_.isEmpty() ? QStringLiteral(" ") : number_));
  // Text that fits is never enlarged, and the checks for zero keep the division below valid. A
  // text 400 px wide in a 300 px display gives 0.75, which turns a 32 px font into 24 px.
  if (natural <= 0 || width() <= 0 || natural <= width()) return 1.0;
  return width() / natural;
}

QSize DialerNumberDisplay::sizeHint() const {
  const QFontMetrics fm(textFont());
  return {fm.horizontalAdvance(prefix_ + number_) + 8, fm.height()};
}

void DialerNumberDisplay::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::TextAntialiasing);
  QFont f = textFont();
  const double scale = fitScale();
  if (scale < 1.0) f.setPixelSize(std::max(1, int(fontSize_ * scale)));
  p.setFont(f);
  // Measured again with the reduced font, since rounding to whole pixels makes the real width
  // differ from the scaled one.
  const QFontMetricsF fm(f);
  const QString shown = number_.isEmpty() ? QStringLiteral(" ") : number_;
  const double total = fm.horizontalAdvance(prefix_ + shown);
  double x = (width() - total) / 2;
  // Centres the span from ascent to descent. With a height of 40, an ascent of 24 and a descent of
  // 6 the baseline is 29, and the text reaches from 5 to 35.
  const double baseline = (height() + fm.ascent() - fm.descent()) / 2;
  if (!prefix_.isEmpty()) {
    p.setPen(AppColors::withOpacity(color_, 0.35));
    p.drawText(QPointF(x, baseline), prefix_);
    x += fm.horizontalAdvance(prefix_);
  }
  p.setPen(color_);
  p.drawText(QPointF(x, baseline), shown);
}

void DialerNumberDisplay::contextMenuEvent(QContextMenuEvent* event) {
  // The menu's actions run after this handler has returned, so they check that the display still
  // exists.
  QPointer<DialerNumberDisplay> self(this);
  DialerHelper::showContextMenu(
      this, event->globalPos(),
      [self] {
        if (self && self->onClear_) self->onClear_();
      },
      [self] {
        if (self) DialerHelper::handleCopy(self, self->number_);
      },
      [self](const QString& number) {
        if (self) DialerHelper::handlePaste(self->audio_, number, self->onChanged_);
      },
      number_);
}

// ---------------------------------------------------------------------------------------
// Copy and paste
// ---------------------------------------------------------------------------------------

namespace {

bool isShortcut(const QKeyEvent* event, int key) {
  if (!event || event->type() != QEvent::KeyPress) return false;  // key-down and its repeats
  // Further modifiers do not matter, so Ctrl+Shift+C matches as well. On macOS Qt reports the
  // Command key as ControlModifier.
  return (event->modifiers() & Qt::ControlModifier) && event->key() == key;
}

}  // namespace

bool DialerHelper::isCopyShortcut(const QKeyEvent* event) { return isShortcut(event, Qt::Key_C); }
bool DialerHelper::isPasteShortcut(const QKeyEvent* event) { return isShortcut(event, Qt::Key_V); }

// Keeps what can be dialled and drops spaces, brackets and letters. Pasting "+12 (34) 5-6" into an
// empty number yields "+123456"; after an existing "9" it yields "123456", because a plus is valid
// only at the very start.
QString DialerHelper::dialablePart(const QString& currentNumber, const QString& pasted) {
  QString out;
  bool seenDialable = false;
  for (const QChar c : pasted) {
    // isDigit() also accepts the digits of other scripts, so the range check limits it to 0 to 9.
    if (c.isDigit() && c.unicode() < 128) {
      out += c;
      seenDialable = true;
    } else if (c == QLatin1Char('*') || c == QLatin1Char('#')) {
      out += c;
      seenDialable = true;
    } else if (c == QLatin1Char('+') && !seenDialable && currentNumber.isEmpty()) {
      // An international number's "+" stays: without it the digits dial somewhere else.
      out += c;
      seenDialable = true;
    }
  }
  // A plus with nothing after it is no number; the empty result makes handlePaste() leave
  // everything unchanged.
  return out == QLatin1String("+") ? QString() : out;
}

void DialerHelper::handleCopy(QWidget* context, const QString& number, const QString& message) {
  if (number.isEmpty()) return;
  QGuiApplication::clipboard()->setText(number);
  // The clipboard is already filled here: without a widget or a snack bar host in its window, only
  // the message is missing.
  if (!context) return;
  QWidget* window = context->window();
  auto* host = window ? window->findChild<SnackBarHost*>() : nullptr;
  if (host) host->show(message, 2000, true);
}

void DialerHelper::handlePaste(AudioService* audio, const QString& currentNumber,
                               const std::function<void(const QString&)>& onChanged) {
  const QString text = QGuiApplication::clipboard()->text();
  if (text.isEmpty()) return;
  const QString kept = dialablePart(currentNumber, text);
  if (kept.isEmpty()) return;
  // The callback receives the whole new number, not just the pasted part. Text with nothing to
  // dial returns earlier, so neither the callback nor the beep happens.
  if (onChanged) onChanged(currentNumber + kept);
  if (audio) audio->playBeep();
}

void DialerHelper::showContextMenu(QWidget* context, const QPoint& globalPos, const std::function<void()>& onClear,
                                   const std::function<void()>& onCopy,
                                   const std::function<void(const QString&)>& onPaste, const QString& number) {
  const AppLocalizations& l10n = AppLocalizations::of(context);
  auto* menu = new QMenu(context);
  menu->setObjectName(QStringLiteral("dialerNumberMenu"));
  // A new menu is built for every request; without this attribute closed ones would pile up as
  // children of the widget.
  menu->setAttribute(Qt::WA_DeleteOnClose);
  menu->addAction(appIcon(QStringLiteral("content_copy"), ColorRole::textPrimary), l10n.dialerMenuCopy(), context,
                  [onCopy] { onCopy(); })
      ->setObjectName(QStringLiteral("copy"));
  menu->addAction(appIcon(QStringLiteral("content_paste"), ColorRole::textPrimary), l10n.dialerMenuPaste(), context,
                  [onPaste, number] { onPaste(number); })
      ->setObjectName(QStringLiteral("paste"));
  // The choice is made once, from the number at the time of opening.
  if (!number.isEmpty()) {
    QAction* clear = menu->addAction(appIcon(QStringLiteral("delete_outlined"), AppColors::missedRedOf()),
                                     l10n.dialerMenuClear(), context, [onClear] { onClear(); });
    clear->setObjectName(QStringLiteral("clear"));
  }
  // popup() returns at once, which is why the actions above hold copies of the callbacks:
  // references to the parameters would be dead when an item is chosen.
  menu->popup(globalPos);
}

}  // namespace tesmo
