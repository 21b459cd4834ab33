/*
 * Turns clicks, typed keys and pasted text into single tones for hooks_.send, then reads the
 * result back through hooks_.digits and shows it. The sent digits are not stored here, so a path
 * that changes them has to end in refresh(). Clicks arrive through the Dialpad callback and typed
 * keys through keyPressEvent, while pasted text waits in pending_ and leaves one tone at a time
 * under pasteTimer_.
 */
#include "tesmo_desktop/features/call/widgets/in_call_keypad.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/call/widgets/call_action_button.h"
#include "tesmo_desktop/features/call/widgets/dialpad.h"

namespace tesmo {
namespace {

const QString kToneKeys = QStringLiteral("0123456789*#");

// Keeps the order and drops every other character: "+1 (555) 01#" becomes "155501#".
QString tonesOf(const QString& text) {
  QString out;
  for (const QChar c : text)
    if (kToneKeys.contains(c)) out += c;
  return out;
}

}  // namespace

// Each hook may be empty and is tested before it is called. The Dialpad listens to the same
// flashes object that typed and pasted tones are pushed to, which is how those light up a key.
InCallKeypad::InCallKeypad(Hooks hooks, KeyHighlights* flashes, bool ultraCompact, socketio::Scheduler* scheduler,
                           QWidget* parent)
    : QWidget(parent), hooks_(std::move(hooks)), flashes_(flashes), pasteTimer_(scheduler) {
  setObjectName(QStringLiteral("inCallKeypad"));
  setFocusPolicy(Qt::StrongFocus);
  const auto& l10n = AppLocalizations::of(parent ? static_cast<QObject*>(parent) : this);
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(16, 8, 16, 20);
  column->setSpacing(12);

  auto* handle = new QWidget(this);
  handle->setFixedSize(40, 4);
  handle->setStyleSheet(QStringLiteral("background: rgba(128,128,128,0.45); border-radius: 2px;"));
  column->addWidget(handle, 0, Qt::AlignHCenter);

  auto* row = new QHBoxLayout;
  row->setSpacing(0);
  // As wide as the backspace at the other end, so the digits stay centred.
  auto* leftSpace = new QWidget(this);
  leftSpace->setFixedWidth(48);
  row->addWidget(leftSpace);
  display_ = kitLabel(QStringLiteral(" "), 32, QFont::Bold, CallColors::brand(), this);
  display_->setObjectName(QStringLiteral("keypadDigits"));
  display_->setAlignment(Qt::AlignCenter);
  QFont f = display_->font();
  f.setLetterSpacing(QFont::AbsoluteSpacing, 2);
  display_->setFont(f);
  display_->setMinimumWidth(40);
  // Ignoring the text's own width keeps a long run of digits from widening the sheet.
  display_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  display_->setContextMenuPolicy(Qt::DefaultContextMenu);
  display_->installEventFilter(this);
  row->addWidget(display_, 1);
  backspace_ = new QToolButton(this);
  backspace_->setObjectName(QStringLiteral("keypadBackspace"));
  backspace_->setIcon(appIcon(QStringLiteral("backspace_outlined"), ColorRole::textMuted));
  backspace_->setIconSize(QSize(24, 24));
  backspace_->setFixedSize(48, 48);
  backspace_->setAutoRaise(true);
  backspace_->setToolTip(l10n.callDtmfDeleteTooltip());
  // Without focus on the button, typed tones still reach keyPressEvent after a click on it.
  backspace_->setFocusPolicy(Qt::NoFocus);
  connect(backspace_, &QToolButton::clicked, this, [this] {
    if (hooks_.clear) hooks_.clear();
    refresh();
  });
  row->addWidget(backspace_);
  // Fills the button's place while it is hidden; refresh() shows exactly one of the two, so the
  // row does not shift.
  backspaceSpace_ = new QWidget(this);
  backspaceSpace_->setFixedWidth(48);
  row->addWidget(backspaceSpace_);
  column->addLayout(row);

  dialpad_ = new Dialpad(
      [this](const QString& key) {
        if (hooks_.send) hooks_.send(key);
        refresh();
        // Takes the keyboard back after a click on a key.
        setFocus(Qt::OtherFocusReason);
      },
      flashes, ultraCompact, {}, scheduler, this);
  column->addWidget(dialpad_, 0, Qt::AlignHCenter);
  refresh();
}

QString InCallKeypad::shownDigits() const { return hooks_.digits ? hooks_.digits() : QString(); }

void InCallKeypad::refresh() {
  const QString digits = shownDigits();
  // The single space keeps the label one line high when there are no digits.
  const QString shown = digits.isEmpty() ? QStringLiteral(" ") : digits;
  display_->setText(shown);
  display_->setToolTip(digits);
  backspace_->setVisible(!digits.isEmpty());
  backspaceSpace_->setVisible(digits.isEmpty());
}

void InCallKeypad::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The sheet holds the keyboard while it is open.
  setFocus(Qt::OtherFocusReason);
  // The digits may have changed while the sheet was hidden.
  refresh();
}

void InCallKeypad::keyPressEvent(QKeyEvent* event) {
  if (DialerHelper::isPasteShortcut(event)) {
    paste();
    return;
  }
  if (DialerHelper::isCopyShortcut(event)) {
    copy();
    return;
  }
  // A held key sends its tone once.
  const QString text = event->text();
  // Matching the typed text rather than the key code accepts "*" and "#" on whatever keys the
  // layout puts them. Repeats and other keys go on to the base class.
  if (!event->isAutoRepeat() && text.size() == 1 && kToneKeys.contains(text)) {
    if (hooks_.send) hooks_.send(text);
    if (flashes_) flashes_->push(text);
    refresh();
    return;
  }
  QWidget::keyPressEvent(event);
}

void InCallKeypad::paste() {
  const QString tones = tonesOf(QGuiApplication::clipboard()->text());
  if (tones.isEmpty()) return;
  // At most 64 tones are waiting at any time; the rest of a long text is dropped.
  pending_ += tones.left(std::max(0, kMaxPastedTones - int(pending_.size())));
  // With the timer running, the new tones just join the queue. With 60 waiting, a paste of 10 adds
  // 4.
  if (!pasteTimer_.isActive()) sendNextPasted();
}

// Sends the first tone at once and re-arms the timer only while tones remain: "12#" goes out at
// about 0, 150 and 300 ms.
void InCallKeypad::sendNextPasted() {
  if (pending_.isEmpty()) return;
  const QString key = pending_.left(1);
  pending_.remove(0, 1);
  if (hooks_.send) hooks_.send(key);
  if (flashes_) flashes_->push(key);
  refresh();
  if (!pending_.isEmpty()) pasteTimer_.start(kPasteGap, [this] { sendNextPasted(); });
}

void InCallKeypad::copy() {
  DialerHelper::handleCopy(this, shownDigits(), AppLocalizations::of(this).callDtmfCopied());
}

void InCallKeypad::openMenu(const QPoint& globalPos) {
  // The text handed to the paste callback is ignored, because paste() reads the clipboard itself
  // and applies the limit and the spacing.
  DialerHelper::showContextMenu(
      this, globalPos,
      [this] {
        if (hooks_.clear) hooks_.clear();
        refresh();
      },
      [this] { copy(); }, [this](const QString&) { paste(); }, shownDigits());
}

bool InCallKeypad::eventFilter(QObject* watched, QEvent* event) {
  if (watched == display_ && event->type() == QEvent::ContextMenu) {
    openMenu(static_cast<QContextMenuEvent*>(event)->globalPos());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tesmo
