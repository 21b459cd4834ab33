// The chat panel's composer extras: files dropped or pasted into the meeting (their review, the
// note about refused files, the drop overlay, the upload) and the emoji tray.
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QScrollArea>
#include <QTextCursor>
#include <QToolButton>
#include <QVBoxLayout>

#include "tesmo_meet/src/views/meet_chat_panel.h"
#include "tesmo_meet/src/views/meet_plain_label.h"
#include "tesmo_meet/src/views/meet_texts.h"

namespace tesmo::meet {

// The list is split once, on the first call, and shared afterwards. Exactly one space must stand
// between entries: a doubled or trailing space would give an empty entry, and with it a blank
// button in the tray. Entries are strings, not characters, because an emoji can take several
// UTF-16 units.
const QStringList& MeetChatPanel::trayEmoji() {
  static const QStringList emoji = QString::fromUtf8(
      "👍 👏 🙌 🎉 ✅ ❤️ 🔥 😀 😄 😅 😂 🙂 😉 😊 😍 🤔 😐 😴 😭 😮 👀 🙏 💪 🤝 👋 🚀 ⭐ 💡 📌 📎 ⏰ ☕ ✔️ ❌ ❓ ❗ 💯 🥳 😎 🤩")
                                       .split(QLatin1Char(' '));
  return emoji;
}

// Builds the banner once; later calls return at once. It may come after an error was already set,
// so the text kept in transferError_ is copied into the new label at the end.
void MeetChatPanel::buildErrorBanner() {
  if (errorBanner_) return;
  // The note about the last transfer, tinted red, with a way to dismiss it.
  errorBanner_ = new QWidget(this);
  errorBanner_->setObjectName(QStringLiteral("meetChatTransferError"));
  errorBanner_->setAttribute(Qt::WA_StyledBackground);
  // The rule names the banner's object name so that the border and tint do not spread to the
  // labels and the button inside it.
  errorBanner_->setStyleSheet(QStringLiteral("#meetChatTransferError { background: rgba(229,57,53,31); border: 1px solid "
                                             "rgba(229,57,53,128); border-radius: 6px; }"));
  auto* row = new QHBoxLayout(errorBanner_);
  row->setContentsMargins(10, 6, 6, 6);
  auto* icon = meetPlainLabel(QStringLiteral("\u26A0"), errorBanner_);
  icon->setStyleSheet(QStringLiteral("color: #e53935;"));
  row->addWidget(icon);
  errorText_ = meetPlainLabel(QString(), errorBanner_, 12);
  errorText_->setObjectName(QStringLiteral("meetChatTransferErrorText"));
  errorText_->setWordWrap(true);
  row->addWidget(errorText_, 1);
  auto* dismiss = new QToolButton(errorBanner_);
  dismiss->setObjectName(QStringLiteral("meetChatTransferErrorDismiss"));
  dismiss->setText(QStringLiteral("\u2715"));
  followMeetTexts(dismiss, [dismiss] { dismiss->setToolTip(meetText("Dismiss")); });
  dismiss->setAutoRaise(true);
  // Dismissing is the same as setting an empty error, so the stored text, the label and the
  // composer change together.
  connect(dismiss, &QToolButton::clicked, this, [this] { setTransferError(QString()); });
  row->addWidget(dismiss);
  errorBanner_->hide();
  errorText_->setText(transferError_);
  placeBanner(errorBanner_);
}

void MeetChatPanel::ensureDropOverlay() {
  if (dropOverlay_) return;
  // The drop overlay over the list, made on the first drag: pointer input passes through it.
  dropOverlay_ = new QWidget(listArea_);
  dropOverlay_->setObjectName(QStringLiteral("meetChatDropOverlay"));
  dropOverlay_->setAttribute(Qt::WA_TransparentForMouseEvents);
  dropOverlay_->setAttribute(Qt::WA_StyledBackground);
  const QColor panel = QColor::fromRgba(colors_.surface);
  // An alpha of 240 out of 255 leaves the messages only faintly visible behind the overlay.
  dropOverlay_->setStyleSheet(QStringLiteral("#meetChatDropOverlay { background: rgba(%1,%2,%3,240); }")
                                  .arg(panel.red())
                                  .arg(panel.green())
                                  .arg(panel.blue()));
  auto* outer = new QVBoxLayout(dropOverlay_);
  outer->setContentsMargins(20, 20, 20, 20);
  auto* box = new QWidget(dropOverlay_);
  box->setObjectName(QStringLiteral("meetChatDropBox"));
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QStringLiteral("#meetChatDropBox { border: 2px solid %1; border-radius: 12px; }")
                         .arg(QColor::fromRgba(colors_.accent).name()));
  auto* inner = new QVBoxLayout(box);
  inner->addStretch();
  auto* arrow = meetPlainLabel(QStringLiteral("\u2B06"), box, 34);
  arrow->setAlignment(Qt::AlignCenter);
  arrow->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(colors_.accent).name()));
  inner->addWidget(arrow);
  auto* title = meetPlainLabel(QString(), box, 14, true);
  title->setAlignment(Qt::AlignCenter);
  inner->addWidget(title);
  auto* hint = meetPlainLabel(QString(), box, 12);
  followMeetTexts(box, [title, hint] {
    title->setText(meetText("Drop to attach to the chat"));
    hint->setText(meetText("One file per message. Zip a folder before sending it."));
  });
  hint->setAlignment(Qt::AlignCenter);
  hint->setWordWrap(true);
  inner->addWidget(hint);
  inner->addStretch();
  outer->addWidget(box);
  dropOverlay_->hide();
}

void MeetChatPanel::ensureEmojiTray() {
  if (emojiTray_) return;
  // The emoji tray, made when first opened (most chats never open it): the program's picker
  // when it gives one, else the panel's own row of emoji. It sits above the composer.
  auto insert = [this](const QString& emoji) { insertEmoji(emoji); };
  // The supplied picker gets the panel as parent and the insert callback. If there is no factory,
  // or it returns null, the built-in grid below takes over; the naming, hiding and placing after
  // it serve both.
  if (inputs_.emojiTray) emojiTray_ = inputs_.emojiTray(this, insert);
  if (!emojiTray_) {
    auto* scroll = new QScrollArea(this);
    scroll->setWidgetResizable(true);
    // The height is capped so that the tray cannot crowd out the list; further rows are reached by
    // scrolling.
    scroll->setMaximumHeight(132);
    scroll->setFrameShape(QFrame::NoFrame);
    auto* grid = new QWidget(scroll);
    auto* layout = new QGridLayout(grid);
    layout->setSpacing(2);
    int i = 0;
    for (const QString& emoji : trayEmoji()) {
      auto* b = new QToolButton(grid);
      b->setText(emoji);
      followMeetTexts(b, [b, emoji] { b->setToolTip(meetText("Insert %1").arg(emoji)); });
      b->setAutoRaise(true);
      QFont f = b->font();
      f.setPointSize(18);
      b->setFont(f);
      connect(b, &QToolButton::clicked, this, [insert, emoji] { insert(emoji); });
      // Eight buttons to a row, filled from the left: entry 10 lands in row 1, column 2, both
      // counted from zero.
      layout->addWidget(b, i / 8, i % 8);
      ++i;
    }
    scroll->setWidget(grid);
    emojiTray_ = scroll;
  }
  emojiTray_->setObjectName(QStringLiteral("meetChatEmojiTray"));
  followMeetTexts(emojiTray_, [tray = emojiTray_] { tray->setAccessibleName(meetText("Emoji")); });
  emojiTray_->hide();
  // layout() is the panel's own layout here, as the grid's local variable has gone out of scope.
  // Inserting at the composer row's index pushes that row down by one, which puts the tray
  // directly above it.
  if (auto* column = qobject_cast<QBoxLayout*>(layout())) column->insertWidget(column->indexOf(composerRow_), emojiTray_);
}

// Both the right to chat and an upload callback are needed. The drag overlay and acceptTransfer
// share this test, so the panel does not invite a drop that it would then ignore.
bool MeetChatPanel::acceptsFiles() const { return inputs_.canChat && bool(inputs_.onUploadFile); }

bool MeetChatPanel::dropOverlayShown() const { return dropOverlay_ && dropOverlay_->isVisible(); }

// A drag over a panel that takes no files counts as no drag. When nothing changes the method
// returns early, so repeated drag events cost little and a drag's end does not build an overlay
// that was never shown.
void MeetChatPanel::setDragging(bool dragging) {
  const bool show = dragging && acceptsFiles();
  if (show == dropOverlayShown()) return;
  ensureDropOverlay();
  // The overlay is not in a layout, so it is fitted to the list area each time its visibility
  // changes. The rectangle starts at 0,0, which suits a child of listArea_.
  dropOverlay_->setGeometry(listArea_->rect());
  dropOverlay_->setVisible(show);
  // Raised on each show, since widgets added to the list area later would otherwise lie on top of
  // it.
  if (show) dropOverlay_->raise();
}

// An empty text clears the error. The text is kept in transferError_ as well, because the label
// may not exist yet and buildErrorBanner reads it from there.
void MeetChatPanel::setTransferError(const QString& text) {
  transferError_ = text;
  if (errorText_) errorText_->setText(text);
  updateComposer();
}

void MeetChatPanel::acceptTransfer(const MeetFileTransfer& transfer) {
  if (!acceptsFiles()) return;
  // A paste belongs to the composer: it counts only while the composer has the focus.
  if (transfer.kind == MeetFileTransferKind::paste && !composer_->hasFocus()) return;
  // One upload at a time: a file that arrives meanwhile is refused with a note, not queued.
  if (uploading_) {
    if (dropOverlay_) dropOverlay_->hide();
    setTransferError(meetText("A file is still uploading. Wait for it to finish, then try again."));
    return;
  }
  const MeetFileTransferReview review = meetReviewFileTransfer(transfer.files);
  // Nothing to report and nothing to send: an earlier note stays as it is.
  if (review.isEmpty()) return;
  if (dropOverlay_) dropOverlay_->hide();
  // A review can carry a note and a file together, so both are handled. Without a note this clears
  // the old one. It comes before the upload starts, so that it cannot overwrite an error the
  // upload reports.
  setTransferError(review.message.value_or(QString()));
  if (review.file) uploadIncoming(*review.file);
}

// The callback must be set, which acceptTransfer has checked. Callback and file are captured by
// value: the file reference points into acceptTransfer's local review, and the task must not
// depend on that still existing.
void MeetChatPanel::uploadIncoming(const MeetIncomingFile& file) {
  const auto upload = inputs_.onUploadFile;
  runUpload([upload, file](std::function<void(std::optional<double>)> progress) { return upload(file, progress); });
}

// The button's checked state is the only record of whether the tray is open; without a button it
// counts as closed.
bool MeetChatPanel::emojiTrayOpen() const { return emojiButton_ && emojiButton_->isChecked(); }

void MeetChatPanel::setEmojiTrayOpen(bool open) {
  if (!emojiButton_) return;
  // The tray is made before the button is checked and the composer updated, so that it exists when
  // updateComposer runs.
  if (open) ensureEmojiTray();
  emojiButton_->setChecked(open);
  emojiButton_->setToolTip(open ? meetText("Hide emoji") : meetText("Insert emoji"));
  updateComposer();
}

// Replaces the selection, or inserts at the caret. Returns false and leaves text and selection
// untouched when the result would be too long; the tray's callback ignores that result.
bool MeetChatPanel::insertEmoji(const QString& emoji) {
  QTextCursor cursor = composer_->textCursor();
  const QString text = composer_->toPlainText();
  const int start = cursor.hasSelection() ? cursor.selectionStart() : cursor.position();
  const int end = cursor.hasSelection() ? cursor.selectionEnd() : cursor.position();
  // Selected characters are discounted as they will be replaced. Sizes are in UTF-16 units: in a
  // full composer, a two-unit emoji fits over two selected units but not over one.
  if (text.size() - (end - start) + emoji.size() > MeetChatComposer::kMaxChars) return false;
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  cursor.insertText(emoji);
  // textCursor() gave a copy, so the caret moves behind the emoji only once the cursor is set
  // back.
  composer_->setTextCursor(cursor);
  // Typing can go on at once, and acceptTransfer takes pastes only while the composer has the
  // focus.
  composer_->setFocus();
  return true;
}

}  // namespace tesmo::meet
