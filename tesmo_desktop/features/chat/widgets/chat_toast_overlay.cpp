/*
 * Keeps the chat toasts of the page in one vector, oldest first, and builds a card and a timer for
 * each arriving event. The service's signal enters at onToast(), which appends the toast and drops
 * the oldest beyond the limit; close click, tap and timeout end in dismiss(). Both paths finish in
 * relayout(), which places the cards and sizes the overlay around them. Each card draws its own
 * box and texts, while the overlay paints the shadows beneath. Toasts are found again by id, since
 * positions in the vector shift.
 */
#include "tesmo_desktop/features/chat/widgets/chat_toast_overlay.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>
#include <qcoro/qcorotask.h>

#include "tesmo_desktop/core/alerting/audio_service.h"
#include "tesmo_desktop/core/alerting/notification_settings_service.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/utils/safe_text.h"
#include "tesmo_desktop/features/chat/services/chat_service.h"
#include "tesmo_desktop/features/shell/widgets/nav_icons.h"

namespace tesmo {
namespace {

// Used for the button's size and for the room textRect() keeps free on the right, so the text does
// not run under the cross.
constexpr int kCloseSize = 24;
constexpr int kRadius = 12;

// The two icons of a toast, drawn in one place.
enum class ToastIcon { chatBubble, close };

// The bubble is handed to the shared navigation icon painter; only the cross changes the painter
// here, hence the save and restore around it.
void paintToastIcon(QPainter& p, ToastIcon icon, const QRectF& box, const QColor& colour) {
  if (icon == ToastIcon::chatBubble) {
    paintNavIcon(p, NavIcon::chat, box, colour, false);
    return;
  }
  p.save();
  p.setRenderHint(QPainter::Antialiasing);
  QPen pen(colour, 1.6);
  pen.setCapStyle(Qt::RoundCap);
  p.setPen(pen);
  // The cross is inset by 30% on each side: in the 24 pixel button that is 7.2, which leaves
  // strokes across a 9.6 pixel square.
  const QRectF x = box.adjusted(box.width() * 0.3, box.height() * 0.3, -box.width() * 0.3, -box.height() * 0.3);
  p.drawLine(x.topLeft(), x.bottomRight());
  p.drawLine(x.topRight(), x.bottomLeft());
  p.restore();
}

// Measuring and painting both take their fonts from here and from messageFont(); a size set in
// only one place would make the card's height disagree with its text.
QFont titleFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(14);
  f.setWeight(QFont::DemiBold);
  return f;
}

QFont messageFont(const QFont& base) {
  QFont f = base;
  f.setPixelSize(13);
  return f;
}

// The text in at most maxLines lines of width, the last one cut with an ellipsis.
QStringList wrappedLines(const QString& text, const QFont& font, int width, int maxLines) {
  // Line breaks and runs of blanks become single spaces, so the message flows as one paragraph.
  // The offsets of the layout below refer to this string, not to text.
  const QString plain = text.simplified();
  QStringList lines;
  if (plain.isEmpty() || width <= 0) return lines;
  QTextLayout layout(plain, font);
  layout.beginLayout();
  for (;;) {
    QTextLine line = layout.createLine();
    if (!line.isValid()) break;
    line.setLineWidth(width);
    // The last allowed line takes the whole rest of the text, not just what the layout fitted, so
    // elidedText() adds an ellipsis only when that rest is too wide. With maxLines 2 the first
    // pass stores a plain line and the second, at size 1, ends the loop.
    if (int(lines.size()) == maxLines - 1) {
      lines << QFontMetrics(font).elidedText(plain.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    lines << plain.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  return lines;
}

// The cross on a card, with a round tint under the mouse. It handles its own left clicks, so
// closing a card does not also count as a tap on it.
class ToastCloseButton : public QAbstractButton {
 public:
  explicit ToastCloseButton(QWidget* parent) : QAbstractButton(parent) {
    setObjectName(QStringLiteral("chatToastClose"));
    setCursor(Qt::PointingHandCursor);
    setFixedSize(kCloseSize, kCloseSize);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (underMouse()) {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(AppColors::textMutedOf(), 0.12));
      p.drawEllipse(QRectF(rect()));
    }
    paintToastIcon(p, ToastIcon::close, QRectF(rect()), AppColors::textMutedOf());
  }
  // The tint depends on underMouse(), so entering and leaving must each ask for a repaint.
  void enterEvent(QEnterEvent* event) override {
    QAbstractButton::enterEvent(event);
    update();
  }
  void leaveEvent(QEvent* event) override {
    QAbstractButton::leaveEvent(event);
    update();
  }
};

}  // namespace

// ---------------------------------------------------------------------------------------
// The card
// ---------------------------------------------------------------------------------------

ChatToastCard::ChatToastCard(const ChatToastEvent& event, QWidget* parent) : QWidget(parent), event_(event) {
  setObjectName(QStringLiteral("chatToastCard"));
  setCursor(Qt::PointingHandCursor);
  close_ = new ToastCloseButton(this);
  close_->setToolTip(AppLocalizations::of(this).chatToastDismiss());
  close_->setAccessibleName(close_->toolTip());
  connect(close_, &QAbstractButton::clicked, this, &ChatToastCard::dismissRequested);
  setAccessibleName(shownTitle());
  setAccessibleDescription(event_.message);
}

// A title of blanks only counts as missing; any other title is returned as it came, untrimmed.
QString ChatToastCard::shownTitle() const {
  return event_.title.trimmed().isEmpty() ? AppLocalizations::of(this).chatToastNewMessage() : event_.title;
}

// Only left, top and width are meaningful; the height is 0 because callers derive it from the
// fonts. At width 320 the text starts at 12 + 36 + 12 = 60 and is 320 - 60 - 24 - 12 = 224 wide.
// The clamp keeps a very narrow card from a negative width.
QRect ChatToastCard::textRect(int width) const {
  const int left = kPadding + kBadge + kPadding;
  return QRect(left, kPadding, std::max(0, width - left - kCloseSize - kPadding), 0);
}

QStringList ChatToastCard::shownMessageLines() const {
  return wrappedLines(event_.message, messageFont(font()), textRect(width()).width(), 2);
}

// Wraps for the width passed in, not the current one, because relayout() asks before it sets the
// geometry. The badge sets the lower bound: 12 + 36 + 12 = 60 pixels. The gap of 4 between title
// and message must match the one in paintEvent().
int ChatToastCard::heightForWidth(int width) const {
  const QFontMetrics title(titleFont(font()));
  const QFontMetrics message(messageFont(font()));
  const int lines = int(wrappedLines(event_.message, messageFont(font()), textRect(width).width(), 2).size());
  const int text = title.height() + (lines > 0 ? 4 + lines * message.lineSpacing() : 0);
  return kPadding + std::max(kBadge, text) + kPadding;
}

void ChatToastCard::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Sits half a padding from the corner: at width 320 it starts at 320 - 6 - 24 = 290, six pixels
  // after the text ends at 284.
  close_->move(width() - kPadding / 2 - kCloseSize, kPadding / 2);
}

void ChatToastCard::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Half a pixel inwards, so the one pixel border falls on whole pixels and is not cut at the
  // widget's edge.
  const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
  p.setPen(QPen(AppColors::borderOf(), 1));
  p.setBrush(AppColors::surfaceOf());
  p.drawRoundedRect(box, kRadius, kRadius);

  // The round badge with the chat bubble in the brand colour.
  const QRectF badge(kPadding, kPadding, kBadge, kBadge);
  p.setPen(Qt::NoPen);
  p.setBrush(AppColors::withOpacity(AppColors::brand(), 0.14));
  p.drawEllipse(badge);
  paintToastIcon(p, ToastIcon::chatBubble, badge.adjusted(9, 9, -9, -9), AppColors::brand());

  const QRect text = textRect(width());
  const QFont tf = titleFont(font());
  const QFont mf = messageFont(font());
  const QFontMetrics tm(tf);
  const QFontMetrics mm(mf);
  p.setFont(tf);
  p.setPen(AppColors::textPrimaryOf());
  p.drawText(QRect(text.left(), text.top(), text.width(), tm.height()), Qt::AlignLeft | Qt::AlignVCenter,
             tm.elidedText(shownTitle(), Qt::ElideRight, text.width()));
  p.setFont(mf);
  p.setPen(AppColors::textMutedOf());
  int y = text.top() + tm.height() + 4;
  for (const QString& line : shownMessageLines()) {
    p.drawText(QRect(text.left(), y, text.width(), mm.lineSpacing()), Qt::AlignLeft | Qt::AlignVCenter, line);
    y += mm.lineSpacing();
  }
}

// Only a left release inside the card is a tap; dragging off the card before letting go cancels
// it.
void ChatToastCard::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
    Q_EMIT tapped();
    return;
  }
  QWidget::mouseReleaseEvent(event);
}

// ---------------------------------------------------------------------------------------
// The overlay
// ---------------------------------------------------------------------------------------

ChatToastOverlay::ChatToastOverlay(ChatService* chat, AudioService* audio, NotificationSettingsService* settings, QWidget* parent)
    : QWidget(parent), chat_(chat), audio_(audio), settings_(settings) {
  setObjectName(QStringLiteral("chatToastOverlay"));
  // The parent's resize events reach eventFilter() this way, which keeps the stack at the right
  // edge.
  if (parent) parent->installEventFilter(this);
  if (chat) connect(chat, &ChatService::chatToast, this, &ChatToastOverlay::onToast);
  hide();
}

ChatToastOverlay::~ChatToastOverlay() {
  // Every timer stops with its toast; the subscription ends with this object.
  toasts_.clear();
}

QList<int> ChatToastOverlay::toastIds() const {
  QList<int> out;
  for (const Toast& t : toasts_) out << t.id;
  return out;
}

QList<ChatToastEvent> ChatToastOverlay::events() const {
  QList<ChatToastEvent> out;
  for (const Toast& t : toasts_) out << t.event;
  return out;
}

QList<ChatToastCard*> ChatToastOverlay::cards() const {
  QList<ChatToastCard*> out;
  for (const Toast& t : toasts_) out << t.card.data();
  return out;
}

void ChatToastOverlay::onToast(const ChatToastEvent& arrived) {
  // Checked before the sound, so switched-off notifications stay silent as well as unseen. Without
  // a settings object toasts are shown.
  if (settings_ && !settings_->chatEnabled()) return;
  if (audio_) audio_->playChatSound(arrived.sound);
  // A card shows two lines at most: only their worth of a message (of any size) is kept and
  // ever laid out.
  ChatToastEvent event = arrived;
  event.title = clipForDisplay(event.title, kPreviewChars);
  event.message = clipForDisplay(event.message, kPreviewChars);
  Toast toast;
  // Ids only count up, so a late callback for a removed toast finds nothing rather than hitting a
  // newer one.
  toast.id = nextId_++;
  toast.event = event;
  toast.card = new ChatToastCard(event, this);
  const int id = toast.id;
  connect(toast.card, &ChatToastCard::tapped, this, [this, id] { handleTap(id); });
  connect(toast.card, &ChatToastCard::dismissRequested, this, [this, id] { dismiss(id); });
  // The scheduler is read here, so setScheduler() affects only toasts that arrive after it.
  toast.timer = std::make_unique<socketio::OneShotTimer>(scheduler_);
  // The timer's callback is not a Qt connection with a context object, so it needs its own check
  // that the overlay still exists.
  QPointer<ChatToastOverlay> self(this);
  toast.timer->start(std::chrono::milliseconds(kLifetimeMs), [self, id] {
    if (self) self->dismiss(id);
  });
  toasts_.push_back(std::move(toast));
  // The oldest goes, with its timer, while more than three are shown.
  while (int(toasts_.size()) > kMaxToasts) {
    // Done here rather than through dismiss(), so that one relayout() after the loop serves both
    // the removal and the new card.
    if (toasts_.front().card) toasts_.front().card->deleteLater();
    toasts_.erase(toasts_.begin());
  }
  relayout();
}

void ChatToastOverlay::dismiss(int id) {
  const auto it = std::find_if(toasts_.begin(), toasts_.end(), [id](const Toast& t) { return t.id == id; });
  if (it == toasts_.end()) return;
  if (it->card) {
    it->card->hide();
    // The call may come from a signal of this card or its button, so the card must outlive the
    // handler; hide() takes it off the screen at once.
    it->card->deleteLater();
  }
  toasts_.erase(it);  // stops its timer
  relayout();
}

void ChatToastOverlay::handleTap(int id) {
  const auto it = std::find_if(toasts_.begin(), toasts_.end(), [id](const Toast& t) { return t.id == id; });
  if (it == toasts_.end()) return;
  // Copied, and the toast is looked up anew by dismiss(), so nothing here depends on the iterator
  // after the service was called.
  const QString threadId = it->event.threadId;
  // Shows the chat page and opens the conversation, or remembers it until the list has it.
  if (chat_) QCoro::connect(chat_->selectThreadById(threadId), this, [] {});
  // The toast goes without waiting for the selection task to end.
  dismiss(id);
}

void ChatToastOverlay::relayout() {
  QWidget* host = parentWidget();
  if (toasts_.empty() || !host) {
    hide();
    return;
  }
  // Narrow layouts shrink the cards, but not below 160: a host 300 wide gives 300 - 32 = 268, one
  // 180 wide gives 160.
  const int width = std::max(160, std::min(ChatToastCard::kWidth, host->width() - 2 * kEdge));
  int y = kShadow;
  for (const Toast& t : toasts_) {
    if (!t.card) continue;
    const int h = t.card->heightForWidth(width);
    t.card->setGeometry(kShadow, y, width, h);
    t.card->show();
    y += h + kSpacing;
  }
  // Takes off the spacing added after the last card. One card of 60: y ends at 8 + 60 + 12 = 80,
  // and 80 - 12 + 8 = 76 is the card with 8 pixels of shadow room above and below.
  const int height = y - kSpacing + kShadow;
  // The overlay reaches kShadow beyond the cards, so the cards themselves keep kEdge: in a host
  // 1000 wide it starts at 656, and the card spans 664 to 984.
  setGeometry(host->width() - kEdge - width - kShadow, kEdge - kShadow, width + 2 * kShadow, height);
  show();
  raise();
  // The geometry can stay the same while cards of other heights moved inside it, and the shadows
  // must follow them.
  update();
}

bool ChatToastOverlay::eventFilter(QObject* watched, QEvent* event) {
  // With no toasts there is nothing to place; the next arrival reads the host's width itself. The
  // event is passed on, not consumed.
  if (watched == parentWidget() && event->type() == QEvent::Resize && !toasts_.empty()) relayout();
  return QWidget::eventFilter(watched, event);
}

void ChatToastOverlay::paintEvent(QPaintEvent*) {
  // A soft shadow under each card.
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  const AppShadow shadow = AppShadows::md();
  p.setPen(Qt::NoPen);
  for (const Toast& t : toasts_) {
    if (!t.card) continue;
    const QRectF card = QRectF(t.card->geometry()).translated(shadow.dx, shadow.dy / 2);
    // Three layers, each with a third of the shadow's opacity, overlap near the card and thin out
    // to 3 pixels at the sides and 4 below. That must stay within kShadow, or the overlay's edge
    // would cut it.
    for (int i = 3; i >= 1; --i) {
      QColor c = shadow.color;
      c.setAlphaF(shadow.color.alphaF() / 3);
      p.setBrush(c);
      p.drawRoundedRect(card.adjusted(-i, -i + 1, i, i + 1), kRadius + i, kRadius + i);
    }
  }
}

}  // namespace tesmo
