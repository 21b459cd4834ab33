/*
 * Lets the agent write a message, add emojis and files, and send it. The draft lives in two
 * places: the text in the field and the files in attachments_, from which rebuildStrip() makes the
 * cards anew after a change. The send button and Enter both end in send(), which clears the draft
 * only when the owner's onSend callback accepts it. Text changes pass through one textChanged
 * handler that applies the length limit, the height and the typing callback. applyTexts() must
 * follow a change of the picker's visibility, because the emoji button's icon and tooltip depend
 * on it.
 */
#include "tesmo_desktop/features/chat/widgets/chat_composer.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QTextBlock>
#include <QToolButton>
#include <QVBoxLayout>

#include "platform/log.h"
#include "tesmo_desktop/core/l10n/app_localizations_scope.h"
#include "tesmo_desktop/core/theme/app_colors.h"
#include "tesmo_desktop/core/widgets/app_icon.h"
#include "tesmo_desktop/core/widgets/kit_text.h"
#include "tesmo_desktop/features/chat/widgets/chat_emoji_picker.h"
#include "tesmo_desktop/features/chat/widgets/chat_image_cache.h"
#include "tesmo_desktop/features/shell/widgets/follow_language.h"

namespace tesmo {
namespace {

const platform::Logger log(QStringLiteral("ChatComposer"));

// The round send button: brand gradient and shadow while enabled.
class SendButton : public QToolButton {
 public:
  explicit SendButton(QWidget* parent) : QToolButton(parent) {
    setFixedSize(48, 48);
    setCursor(Qt::PointingHandCursor);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The insets leave a 42x42 circle in the 48x48 button, with 4 px below it so the shadow,
    // shifted down by 2, is not cut off.
    const QRectF circle = QRectF(rect()).adjusted(3, 2, -3, -4);
    if (isEnabled()) {
      p.setPen(Qt::NoPen);
      p.setBrush(QColor(0x1E, 0x82, 0xCF, 60));
      p.drawEllipse(circle.translated(0, 2));
      QLinearGradient g(circle.topLeft(), circle.bottomRight());
      g.setColorAt(0, QColor(0x3B, 0xA8, 0xE6));
      g.setColorAt(1, QColor(0x1E, 0x82, 0xCF));
      p.setBrush(g);
    } else {
      p.setPen(Qt::NoPen);
      p.setBrush(AppColors::withOpacity(AppColors::textHintOf(), 0.3));
    }
    p.drawEllipse(circle);
    paintAppIcon(p, QRectF(circle.center().x() - 10, circle.center().y() - 10, 20, 20), QStringLiteral("send"),
                 isEnabled() ? QColor(Qt::white) : AppColors::textHintOf());
  }
};

// One picked file: thumbnail, name, size and the remove button.
class AttachmentCard : public QWidget {
 public:
  AttachmentCard(const ChatAttachment& a, const QString& removeTip, std::function<void()> onRemove, QWidget* parent)
      : QWidget(parent), attachment_(a) {
    setObjectName(QStringLiteral("chatAttachmentCard"));
    setFixedSize(220, 76);
    if (a.isImage() && a.bytes) {
      // Decoded at up to twice the 56 px box. When decoding gives nothing, thumb_ stays null and
      // paintEvent() draws an icon instead.
      if (auto image = ChatImageCache::decode(*a.bytes, QSize(112, 112))) thumb_ = QPixmap::fromImage(*image);
    }
    auto* row = new QHBoxLayout(this);
    // The left margin of 74 clears the painted thumbnail: 10 px inset, 56 px box and 8 px gap.
    row->setContentsMargins(74, 8, 4, 8);
    row->setSpacing(4);
    auto* col = new QVBoxLayout;
    col->setSpacing(2);
    auto* name = kitLabel(a.name, 9, QFont::Bold, ColorRole::textPrimary, this);
    name->setWordWrap(true);
    // Room for two lines of the name; a longer one is cut so the card keeps its fixed height.
    name->setMaximumHeight(name->fontMetrics().lineSpacing() * 2 + 2);
    col->addWidget(name);
    if (!a.sizeLabel().isEmpty()) col->addWidget(kitLabel(a.sizeLabel(), 8, QFont::Normal, ColorRole::textMuted, this));
    col->addStretch(1);
    row->addLayout(col, 1);
    auto* remove = new QToolButton(this);
    remove->setObjectName(QStringLiteral("chatRemoveAttachment"));
    remove->setAutoRaise(true);
    remove->setIcon(appIcon(QStringLiteral("close"), ColorRole::textMuted));
    remove->setIconSize(QSize(18, 18));
    remove->setToolTip(removeTip);
    remove->setAccessibleName(removeTip);
    connect(remove, &QToolButton::clicked, this, [onRemove] { onRemove(); });
    row->addWidget(remove, 0, Qt::AlignTop);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(AppColors::dividerOf(), 1));
    p.setBrush(AppColors::surfaceOf());
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
    const QRectF box(10, 10, 56, 56);
    QPainterPath clip;
    clip.addRoundedRect(box, 8, 8);
    if (!thumb_.isNull()) {
      p.save();
      p.setClipPath(clip);
      const QSizeF s = thumb_.size();
      // The larger factor fills the box and the clip cuts the excess. A 112x84 thumbnail gets
      // max(0.5, 0.667), is drawn about 75x56 and loses some 9 px on each side.
      const qreal k = std::max(box.width() / s.width(), box.height() / s.height());
      const QSizeF d = s * k;
      p.drawPixmap(QRectF(box.center().x() - d.width() / 2, box.center().y() - d.height() / 2, d.width(), d.height()), thumb_,
                   QRectF(QPointF(), s));
      p.restore();
    } else {
      p.fillPath(clip, AppColors::surfaceLightOf());
      paintAppIcon(p, box.adjusted(16, 16, -16, -16),
                   attachment_.isImage() ? QStringLiteral("image_outlined") : QStringLiteral("insert_drive_file_outlined"),
                   AppColors::textMutedOf());
    }
  }

 private:
  ChatAttachment attachment_;
  QPixmap thumb_;
};

// Sets no icon: the caller gives the attach button its own, while applyTexts() switches the emoji
// button's.
QToolButton* roundIconButton(const QString& name, QWidget* parent) {
  auto* b = new QToolButton(parent);
  b->setObjectName(name);
  b->setAutoRaise(true);
  b->setFixedSize(40, 40);
  b->setIconSize(QSize(22, 22));
  b->setCursor(Qt::PointingHandCursor);
  return b;
}

}  // namespace

namespace {

// The code point that ends at pos, and where it starts.
char32_t codePointBefore(const QString& text, int pos, int* start) {
  // Needs pos of at least 1. Characters beyond U+FFFF take two UTF-16 units: for a letter followed
  // by one such emoji, pos 3 gives start 1. An unpaired surrogate is returned as a single unit.
  if (pos >= 2 && text.at(pos - 1).isLowSurrogate() && text.at(pos - 2).isHighSurrogate()) {
    *start = pos - 2;
    return QChar::surrogateToUcs4(text.at(pos - 2), text.at(pos - 1));
  }
  *start = pos - 1;
  return text.at(pos - 1).unicode();
}

// The 26 letters that form flags in pairs; one alone is not a flag.
bool isRegionalIndicator(char32_t c) { return c >= 0x1F1E6 && c <= 0x1F1FF; }

// Parts that belong to the character before them: variation selectors, skin tones, joiners,
// combining marks, keycaps and tag characters.
bool extendsPrevious(char32_t c) {
  return c == 0xFE0F || c == 0xFE0E || c == 0x200D || c == 0x20E3 || (c >= 0x1F3FB && c <= 0x1F3FF) ||
         (c >= 0xE0020 && c <= 0xE007F) || QChar::isMark(c);
}

}  // namespace

// Works in UTF-16 indices, as QTextCursor does, so onBackspace() can use the result as a cursor
// position. pos must not exceed the text's length; zero or less gives 0.
int ChatComposer::previousGraphemeStart(const QString& text, int pos) {
  if (pos <= 0) return 0;
  int start = 0;
  char32_t c = codePointBefore(text, pos, &start);
  if (isRegionalIndicator(c)) {
    // Flags are pairs of regional indicators: count the run to know where this pair begins.
    int run = 1;
    int at = start;
    while (at > 0) {
      int before = 0;
      if (!isRegionalIndicator(codePointBefore(text, at, &before))) break;
      ++run;
      at = before;
    }
    // Pairs are counted from the left of the run. Two flags are four indicators in 8 units: from
    // pos 8 start is 6, the run is even, and start moves to 4. In an odd run the last indicator
    // has no partner and goes alone.
    if (run % 2 == 0) codePointBefore(text, start, &start);
    return start;
  }
  // Back over the extending parts; a joiner also takes the character before it.
  for (;;) {
    // A mark or joiner at the very beginning of the text has nothing before it to take in.
    if (start <= 0) break;
    int before = 0;
    const char32_t previous = codePointBefore(text, start, &before);
    // For man, joiner, woman (2 + 1 + 2 units) and pos 5, start goes from 3 to 2 because a joiner
    // precedes the woman, then to 0 because the joiner extends the man. The whole group is one
    // step.
    if (extendsPrevious(c) || previous == 0x200D) {
      start = before;
      c = previous;
      continue;
    }
    break;
  }
  return start;
}

// ---------------------------------------------------------------------------------------
// The field
// ---------------------------------------------------------------------------------------

ChatComposerEdit::ChatComposerEdit(QWidget* parent) : QPlainTextEdit(parent) {
  setObjectName(QStringLiteral("chatComposerField"));
  // Tab moves on to the next control instead of typing a tab character.
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
}

void ChatComposerEdit::setHint(const QString& hint) { setPlaceholderText(hint); }

void ChatComposerEdit::keyPressEvent(QKeyEvent* event) {
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  // Shift+Enter falls through to the base class and breaks the line. During a composition Enter
  // belongs to the input method, so it must not send a half-typed word.
  if (enter && !event->isAutoRepeat() && isEnabled() && !(event->modifiers() & Qt::ShiftModifier) && !composing_) {
    event->accept();
    Q_EMIT submitRequested();
    return;
  }
  if (enter && event->isAutoRepeat() && !(event->modifiers() & Qt::ShiftModifier)) {
    // Holding Enter sends once and adds no line breaks.
    event->accept();
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

void ChatComposerEdit::inputMethodEvent(QInputMethodEvent* event) {
  // A pre-edit text is a composition in progress; a commit (or an empty pre-edit) ends it.
  composing_ = !event->preeditString().isEmpty();
  QPlainTextEdit::inputMethodEvent(event);
}

void ChatComposerEdit::mousePressEvent(QMouseEvent* event) {
  // Emitted before the base class handles the click, so the composer has closed the emoji picker
  // by the time the caret is placed.
  Q_EMIT pressed();
  QPlainTextEdit::mousePressEvent(event);
}

// ---------------------------------------------------------------------------------------
// The composer
// ---------------------------------------------------------------------------------------

ChatComposer::ChatComposer(Options options, QWidget* parent) : QWidget(parent), options_(std::move(options)) {
  setObjectName(QStringLiteral("chatComposer"));
  auto* col = new QVBoxLayout(this);
  col->setContentsMargins(0, 0, 0, 0);
  col->setSpacing(8);

  strip_ = new QScrollArea(this);
  strip_->setObjectName(QStringLiteral("chatAttachmentStrip"));
  // A card is 76 px high and the row adds 4 px above and below, 84 in all, which fits with 8 px to
  // spare.
  strip_->setFixedHeight(92);
  strip_->setFrameShape(QFrame::NoFrame);
  strip_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  strip_->setWidgetResizable(true);
  stripBody_ = new QWidget(strip_);
  stripRow_ = new QHBoxLayout(stripBody_);
  stripRow_->setContentsMargins(0, 4, 0, 4);
  stripRow_->setSpacing(8);
  strip_->setWidget(stripBody_);
  strip_->viewport()->setAutoFillBackground(false);
  stripBody_->setAutoFillBackground(false);
  strip_->hide();
  col->addWidget(strip_);

  auto* row = new QHBoxLayout;
  row->setSpacing(8);
  attach_ = roundIconButton(QStringLiteral("chatAttachButton"), this);
  attach_->setIcon(appIcon(QStringLiteral("attach_file"), ColorRole::textMuted));
  emoji_ = roundIconButton(QStringLiteral("chatEmojiButton"), this);
  field_ = new ChatComposerEdit(this);
  send_ = new SendButton(this);
  send_->setObjectName(QStringLiteral("chatSendButton"));
  row->addWidget(attach_, 0, Qt::AlignBottom);
  row->addWidget(emoji_, 0, Qt::AlignBottom);
  // Bottom alignment keeps the buttons beside the last line while the field grows upwards.
  row->addWidget(field_, 1, Qt::AlignBottom);
  row->addWidget(send_, 0, Qt::AlignBottom);
  col->addLayout(row);

  picker_ = new ChatEmojiPicker(this);
  picker_->hide();
  col->addWidget(picker_);

  connect(attach_, &QToolButton::clicked, this, &ChatComposer::pickFiles);
  connect(emoji_, &QToolButton::clicked, this, &ChatComposer::toggleEmojiPicker);
  connect(send_, &QToolButton::clicked, this, &ChatComposer::send);
  connect(field_, &ChatComposerEdit::submitRequested, this, &ChatComposer::send);
  connect(field_, &ChatComposerEdit::pressed, this, [this] {
    if (picker_->isVisible()) {
      picker_->hide();
      applyTexts();
    }
  });
  connect(field_, &QPlainTextEdit::textChanged, this, [this] {
    // The limit counts UTF-16 units, so an emoji can use two or more.
    if (options_.maxLength && field_->toPlainText().size() > *options_.maxLength) {
      QTextCursor c = field_->textCursor();
      // setPlainText() puts the caret at the start, so its place is kept and capped: with a limit
      // of 10, a caret at 12 goes to 10 and one at 4 stays.
      const int pos = std::min(c.position(), *options_.maxLength);
      // Replacing the text would emit textChanged again and re-enter this handler.
      field_->blockSignals(true);
      field_->setPlainText(field_->toPlainText().left(*options_.maxLength));
      field_->blockSignals(false);
      c = field_->textCursor();
      c.setPosition(pos);
      field_->setTextCursor(c);
    }
    updateHeight();
    // Also reached by changes made in code, such as setText() and the clear() after a send.
    if (options_.onTyping) options_.onTyping();
  });
  connect(picker_, &ChatEmojiPicker::emojiSelected, this, &ChatComposer::onEmojiSelected);
  connect(picker_, &ChatEmojiPicker::backspacePressed, this, &ChatComposer::onBackspace);

  // The default file dialog, held as a function so it can be replaced. The extensions png and jpg
  // become the filter "*.png *.jpg"; no extensions means no filter.
  picker_fn_ = [](QWidget* parent, const QStringList& extensions, bool multiple) {
    QString filter;
    if (!extensions.isEmpty()) {
      QStringList globs;
      for (const QString& e : extensions) globs << QStringLiteral("*.") + e;
      filter = globs.join(QLatin1Char(' '));
    }
    if (multiple) return QFileDialog::getOpenFileNames(parent, QString(), QString(), filter);
    const QString one = QFileDialog::getOpenFileName(parent, QString(), QString(), filter);
    // A cancelled single pick returns an empty string. It becomes an empty list here, or
    // pickFiles() would pass an empty path on to addFiles().
    return one.isEmpty() ? QStringList() : QStringList{one};
  };
  // Comes after the child widgets are built, because applyTexts() touches nearly all of them.
  followLanguage(this, [this](const AppLocalizations&) { applyTexts(); });
  setEnabledState(options_.enabled);
  updateHeight();
  if (options_.autofocus) field_->setFocus();
}

void ChatComposer::applyTexts() {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  attach_->setToolTip(l10n.chatAttachTooltip());
  send_->setToolTip(l10n.chatSendTooltip());
  field_->setHint(options_.hintText.isEmpty() ? l10n.chatComposerHint() : options_.hintText);
  // isVisibleTo() tells whether the picker is open within the composer, even while the composer
  // itself is not on screen; isVisible() would be false then.
  const bool shown = picker_->isVisibleTo(this);
  emoji_->setIcon(appIcon(shown ? QStringLiteral("keyboard_outlined") : QStringLiteral("sentiment_satisfied_outlined"),
                          ColorRole::textMuted));
  emoji_->setToolTip(shown ? l10n.chatHideEmojis() : l10n.chatEmoji());
  strip_->setAccessibleName(l10n.chatAttachmentPreview());
  // The composer keeps no pointers to the cards, so their remove buttons are found by object name.
  // New cards get the text from rebuildStrip().
  for (auto* b : attach_->parentWidget()->findChildren<QToolButton*>(QStringLiteral("chatRemoveAttachment"))) {
    b->setToolTip(l10n.chatRemoveAttachment());
  }
}

void ChatComposer::setEnabledState(bool enabled) {
  options_.enabled = enabled;
  field_->setEnabled(enabled);
  attach_->setEnabled(enabled);
  emoji_->setEnabled(enabled);
  send_->setEnabled(enabled);
  // The emoji button is disabled too, so an open picker could no longer be closed with it.
  if (!enabled && picker_->isVisible()) {
    picker_->hide();
    applyTexts();
  }
}

bool ChatComposer::isEmojiPickerShown() const { return picker_->isVisibleTo(const_cast<ChatComposer*>(this)); }

QString ChatComposer::text() const { return field_->toPlainText(); }

void ChatComposer::setText(const QString& text) { field_->setPlainText(text); }

void ChatComposer::updateHeight() {
  // 1 to 4 visible lines, growing with the text.
  const QFontMetrics fm(field_->font());
  // For a plain text edit the document height is a number of lines, not pixels, and wrapped lines
  // count. Beyond kMaxLines the field scrolls.
  const int lines = std::clamp(int(field_->document()->documentLayout()->documentSize().height()), 1, kMaxLines);
  const int margins = int(field_->document()->documentMargin() * 2) + field_->frameWidth() * 2 + 8;
  // With a line spacing of 18 and margins of 18, one line needs 36 and is raised to 44, while
  // three lines give 72.
  field_->setFixedHeight(std::max(44, lines * fm.lineSpacing() + margins));
}

void ChatComposer::send() {
  if (!options_.enabled) return;
  const QString text = field_->toPlainText().trimmed();
  // White space alone is not a message, but files may go without text; onSend then receives an
  // empty string.
  if (text.isEmpty() && attachments_.isEmpty()) return;
  // Without an onSend callback nothing counts as taken, so the draft is kept.
  const bool taken = options_.onSend ? options_.onSend(text, attachments_) : false;
  // A refused message stays: the owner shows why, and the agent sends it again.
  if (!taken) return;
  field_->clear();
  attachments_.clear();
  rebuildStrip();
}

void ChatComposer::pickFiles() {
  if (!options_.enabled || !picker_fn_) return;
  // Only a limit of exactly one restricts the dialog to a single file; no limit or a higher one
  // allows several, and addFiles() trims the excess.
  const bool multiple = !(options_.maxAttachments && *options_.maxAttachments == 1);
  const QStringList paths = picker_fn_(this, options_.allowedExtensions, multiple);
  if (paths.isEmpty()) return;
  addFiles(paths);
}

// A file that cannot be used is skipped with a problem text while the others are still attached.
// The problems are reported together at the end.
void ChatComposer::addFiles(const QStringList& paths) {
  const AppLocalizations& l10n = AppLocalizations::of(this);
  QStringList problems;
  QList<ChatAttachment> added;
  for (const QString& path : paths) {
    const QFileInfo info(path);
    const QString name = info.fileName();
    // Tested on the reported size first, so an oversized file is not read into memory.
    if (options_.maxAttachmentBytes && info.size() > *options_.maxAttachmentBytes) {
      problems << l10n.chatFileTooLarge(name);
      continue;
    }
    QFile file(path);
    // Folders and missing paths are refused here as unreadable.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly)) {
      problems << l10n.chatFileUnreadable(name);
      continue;
    }
    QByteArray bytes = file.readAll();
    // The file can change between the size query and the read, so the bytes in hand are checked
    // again.
    if (file.error() != QFileDevice::NoError || bytes.size() != info.size() ||
        (options_.maxAttachmentBytes && bytes.size() > *options_.maxAttachmentBytes)) {
      // With a limit of 1000 and a reported size of 900, reading 1200 bytes is too large and
      // reading 700 is unreadable. Without a limit the size is compared with itself, which always
      // gives unreadable.
      problems << (bytes.size() > options_.maxAttachmentBytes.value_or(bytes.size()) ? l10n.chatFileTooLarge(name)
                                                                                    : l10n.chatFileUnreadable(name));
      continue;
    }
    ChatAttachment a;
    a.name = name;
    a.size = bytes.size();
    // Derived from the file name; the content is not examined.
    a.mimeType = ChatAttachment::mimeFromName(name);
    a.bytes = std::move(bytes);
    added << a;
  }
  attachments_ += added;
  if (options_.maxAttachments && attachments_.size() > *options_.maxAttachments) {
    // The newest files stay; with a limit of one a new pick replaces the file.
    const qsizetype drop = attachments_.size() - *options_.maxAttachments;
    // New files were appended, so the oldest are at the front. With a limit of 3, two files
    // present and two picked, the first one goes.
    attachments_.remove(0, drop);
    if (*options_.maxAttachments > 1) problems << l10n.chatFileTooMany();
  }
  if (!problems.isEmpty()) {
    log(QStringLiteral("%1 picked file(s) not attached").arg(problems.size()));
    // The owner receives the texts with the file names; the log line above holds just a count.
    if (options_.onAttachmentProblems) options_.onAttachmentProblems(problems);
  }
  rebuildStrip();
}

void ChatComposer::removeAttachment(int index) {
  if (index < 0 || index >= attachments_.size()) return;
  attachments_.removeAt(index);
  rebuildStrip();
}

void ChatComposer::rebuildStrip() {
  while (QLayoutItem* item = stripRow_->takeAt(0)) {
    // deleteLater() is needed because this can run inside the click of a remove button on one of
    // these cards. Deleting the card at once would destroy the button during its own signal.
    if (item->widget()) item->widget()->deleteLater();
    // takeAt() gives up ownership of the item. The trailing stretch is an item without a widget,
    // hence the test above.
    delete item;
  }
  const QString tip = AppLocalizations::of(this).chatRemoveAttachment();
  for (int i = 0; i < attachments_.size(); ++i) {
    // Each card captures its index by value. Removing a file shifts the later ones, so the strip
    // must be rebuilt after a change to attachments_ to keep the indices right.
    stripRow_->addWidget(new AttachmentCard(attachments_[i], tip, [this, i] { removeAttachment(i); }, stripBody_));
  }
  // Takes up the free width so that a few cards stay together at the left.
  stripRow_->addStretch(1);
  strip_->setVisible(!attachments_.isEmpty());
}

void ChatComposer::toggleEmojiPicker() {
  if (!options_.enabled) return;
  const bool show = !picker_->isVisibleTo(this);
  picker_->setVisible(show);
  if (show) {
    // The field gives up the focus while the picker is open and gets it back when this button
    // closes it.
    field_->clearFocus();
  } else {
    field_->setFocus();
  }
  applyTexts();
}

void ChatComposer::onEmojiSelected(const QString&, const QString& emoji) {
  // Replaces the selection (or goes in at the caret); the caret ends right after it.
  QTextCursor c = field_->textCursor();
  c.insertText(emoji);
  field_->setTextCursor(c);
}

void ChatComposer::onBackspace() {
  const QString text = field_->toPlainText();
  if (text.isEmpty()) return;
  QTextCursor c = field_->textCursor();
  if (c.hasSelection()) {
    c.removeSelectedText();
    field_->setTextCursor(c);
    return;
  }
  const int pos = c.position();
  if (pos <= 0) return;
  // One user-perceived character: a whole emoji with its modifiers, a flag, a family.
  const int start = previousGraphemeStart(text, pos);
  // The first call sets the anchor at the start of the character and the second extends the
  // selection to the caret, so one removal takes all of its units.
  c.setPosition(start);
  c.setPosition(pos, QTextCursor::KeepAnchor);
  c.removeSelectedText();
  field_->setTextCursor(c);
}

}  // namespace tesmo
